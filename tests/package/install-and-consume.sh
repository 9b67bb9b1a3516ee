#!/usr/bin/env bash
# install-and-consume.sh: installs the packages from dist/ (as root), builds an outside
# host project against the installed files with CMake and with pkg-config, creates the
# class as a user with no class registry of their own (the machine's registration), then
# purges the packages and shows the registration gone.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" = 0 ] || { echo "install-and-consume: needs root (it installs packages)" >&2; exit 1; }
work=$(mktemp -d /tmp/ulmaro-consume.XXXXXX)
chmod 755 "$work"
packages=(ulmaro-currentuser libulmarocom1 libulmarocom-dev)
cleanup() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }
step "installing the packages"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "$root"/dist/ulmaro-currentuser_*.deb "$root"/dist/libulmarocom1_*.deb \
    "$root"/dist/libulmarocom-dev_*.deb >/dev/null
grep -q 'Ulmaro_User.clsCurrentUser' /etc/ulmaro/classes.reg
echo "registered for the machine in /etc/ulmaro/classes.reg"

step "an upgrade keeps the registration and the deployment file"
echo '; set here by the hospital' >>/etc/ulmaro/currentuser.ini
DEBIAN_FRONTEND=noninteractive dpkg -i --force-confold \
    "$root"/dist/libulmarocom1_*.deb "$root"/dist/ulmaro-currentuser_*.deb >/dev/null
grep -q 'Ulmaro_User.clsCurrentUser' /etc/ulmaro/classes.reg
grep -q 'set here by the hospital' /etc/ulmaro/currentuser.ini
echo "still registered; the deployment file as the hospital left it"

step "an outside host project: CMake"
cmake -S "$root/tests/package/consumer" -B "$work/cmake" -G Ninja >/dev/null
cmake --build "$work/cmake" >/dev/null
step "an outside host project: pkg-config"
# shellcheck disable=SC2046
g++ -std=c++20 -fPIC "$root/tests/package/consumer/main.cpp" -o "$work/pc-consumer" \
    $(pkg-config --cflags --libs ulmaro-currentuser)

step "the class made by a user with no registry of their own"
home=$(mktemp -d /tmp/ulmaro-nobody.XXXXXX)
chown nobody: "$home"
as_nobody() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
        env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/.local/share" "$@"
}
as_nobody "$work/cmake/consumer"
as_nobody "$work/pc-consumer"
as_nobody "$work/cmake/sql-consumer"
rm -rf "$home"

step "purging"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >/dev/null
if [ -f /etc/ulmaro/classes.reg ] && grep -q 'Ulmaro_User' /etc/ulmaro/classes.reg; then
    echo "install-and-consume: the registration outlived the purge" >&2
    exit 1
fi
echo "the registration is gone"
