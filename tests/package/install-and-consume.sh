#!/usr/bin/env bash
# install-and-consume.sh: installs the packages from dist/ (as root), the libfprint reader
# among them; shows the component and the reader registered for the machine and no
# simulator, virtual finger or other test or demo code in the packages; builds an outside
# host project against the installed files with CMake and with pkg-config, creates the
# class as a user with no class registry of their own (the machine's registration), runs
# ulmaro-check as that user (a reader the user registers is ignored while the machine's
# reader is used), signs an employee in against a throwaway PostgreSQL with the
# machine-wide connection settings, rotates the SQL password there and signs in again,
# upgrades unattended over the hospital's changed deployment file, then purges the
# packages and shows both registrations gone. The machine's own deployment file and class
# registry are put back as they were.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ "$(id -u)" = 0 ] || { echo "install-and-consume: needs root (it installs packages)" >&2; exit 1; }
work=$(mktemp -d /tmp/ulmaro-consume.XXXXXX)
chmod 755 "$work"
packages=(ulmaro-currentuser libulmarocom1 libulmarocom-dev ulmaro-reader-fprint)
deployment=/etc/ulmaro/currentuser.ini machine_registry=/etc/ulmaro/classes.reg
mkdir -p "$work/saved"
for file in "$deployment" "$machine_registry"; do
    [ -e "$file" ] && cp -a "$file" "$work/saved/"
done
cleanup() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >/dev/null 2>&1 || true
    [ -n "${cluster_state:-}" ] && "$root/tests/fixtures/pg-cluster.sh" stop "$cluster_state" || true
    rm -f "$deployment"
    for file in "$deployment" "$machine_registry"; do
        [ -e "$work/saved/${file##*/}" ] && cp -a "$work/saved/${file##*/}" "$file"
    done
    rm -rf "$work" "${home:-}"
}
trap cleanup EXIT
fail() { echo "install-and-consume: $*" >&2; exit 1; }

step() { printf '\n== %s\n' "$*"; }
step "installing the packages"
debs=()
for package in "${packages[@]}"; do debs+=("$root"/dist/"$package"_*.deb); done
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${debs[@]}" >/dev/null
reader=$(dpkg -L ulmaro-reader-fprint | grep '/libThumbGateFprint\.so$')
registered() { # the component and the reader in the machine's registry (ulmaro-check links them)
    grep -q 'Ulmaro_User.clsCurrentUser' "$machine_registry" &&
        grep -qFx '[HKEY_CLASSES_ROOT\ThumbGate.Reader\CLSID]' "$machine_registry" &&
        grep -qFx "@=\"$reader\"" "$machine_registry"
}
registered || fail "the component or ThumbGate.Reader ($reader) is not registered for the machine"
echo "registered for the machine in $machine_registry: the component and ThumbGate.Reader"

step "no reader simulator, virtual finger or other test or demo code in the packages"
if dpkg -L "${packages[@]}" | grep -iE 'ThumbGateSim|simulator|scripted|virtual|fixture|demo|test|\.(png|pgm|wsq)$'; then
    fail "a package ships test or demo files"
fi
# Names that only the simulator, the tests' virtual finger, the demo and Qt's test library carry.
while read -r file; do
    [ -f "$file" ] && [ "$(head -c 4 "$file" | tr -d '\0')" = $'\x7fELF' ] || continue
    if grep -aqE 'ThumbGateSim|VirtualFinger|demo-finger|libQt6Test|tests/fixtures' "$file"; then
        fail "$file holds test or demo code"
    fi
done < <(dpkg -L "${packages[@]}")
[ -f /usr/share/doc/ulmaro-currentuser/examples/currentuser.ini ] || fail "no example deployment file"
if dpkg -S "$deployment" >/dev/null 2>&1; then fail "a package owns $deployment"; fi
echo "none; the deployment file is no file of the package's"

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
chmod 700 "$home"
as_nobody() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
        env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/.local/share" \
        XDG_CONFIG_HOME="$home/.config" "$@"
}
as_nobody "$work/cmake/consumer"
as_nobody "$work/pc-consumer"
as_nobody "$work/cmake/sql-consumer"

step "a throwaway password database, and the hospital's deployment file with machine-wide connection settings"
cluster_state=$work/cluster.state
"$root/tests/fixtures/pg-cluster.sh" start "$cluster_state" "$root/tests/fixtures/password-db-base.sql" >/dev/null
ULMARO_DEPLOYMENT=$root/tests/fixtures/test-deployment.ini \
    "$root/tests/fixtures/password-db.sh" "$cluster_state" /usr/bin/ulmaro-crypt >/dev/null
value() { sed -n "s/^$1=//p" "$cluster_state"; }
write_deployment() { # the SQL login's password
    {
        grep -v AllowUserReader "$root/tests/fixtures/test-deployment.ini"
        printf '\n[Connection]\nServer="127.0.0.1,%s"\nDatabase=password\nUser=%s\n' \
            "$(value PGPORT)" "$(value LOGIN)"
        printf 'Password="%s"\nDriverConnection="Driver={PostgreSQL Unicode}"\n' "$1"
    } >"$deployment"
    chown root:nogroup "$deployment"
    chmod 0640 "$deployment"
}
write_deployment "$(value LOGIN_PASSWORD)"

step "ulmaro-check as that user; a reader the user registers is ignored, the machine's used"
mkdir -p "$home/.local/share/ulmaro"
{
    printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\ThumbGate.Reader\\CLSID]\n'
    printf '@="{6A1F0C2E-2222-4B7E-9A55-00000000A002}"\n\n'
    printf '[HKEY_CLASSES_ROOT\\CLSID\\{6A1F0C2E-2222-4B7E-9A55-00000000A002}\\InprocServer32]\n'
    printf '@="%s"\n' "$home/user-reader.so"
} >"$home/.local/share/ulmaro/classes.reg"
chown -R nobody: "$home/.local"
chmod 700 "$home/.local/share/ulmaro"
as_nobody ulmaro-check >"$work/check.out" || { cat "$work/check.out"; fail "ulmaro-check failed"; }
cat "$work/check.out"
grep -qFx "ok    reader     ThumbGate.Reader registered: $reader" "$work/check.out"
grep -q "^note  reader     the user's registration of ThumbGate.Reader" "$work/check.out"
rm "$home/.local/share/ulmaro/classes.reg"

step "a sign-in with the machine's settings; a rotated SQL password reaches that user"
as_nobody env QT_QPA_PLATFORM=offscreen "$work/cmake/signin" E1001 nurse1
settings="$home/.config/ULMARO/ULMARO Current User.ini"
[ -f "$settings" ] || fail "the sign-in saved no settings"
if grep -qE '^(Password|Server|User|DriverConnection)=' "$settings"; then
    fail "a machine-wide value was copied into the user's file"
fi
rotated="Rot;}=$(head -c 9 /dev/urandom | base64 | tr -d '/+=')"
PGPASSWORD=$(value LOGIN_PASSWORD) "$(. "$root/tests/fixtures/pg-bin.sh"; echo "$pg_bin")/psql" -X -q \
    -h 127.0.0.1 -p "$(value PGPORT)" -U "$(value LOGIN)" -d password \
    -c "ALTER ROLE $(value LOGIN) PASSWORD '$rotated'" >/dev/null
write_deployment "$rotated"
as_nobody env QT_QPA_PLATFORM=offscreen "$work/cmake/signin" E1001 nurse1
echo "signed in again with the rotated password"

step "an unattended upgrade over the hospital's changed deployment file"
echo '; set here by the hospital' >>"$deployment"
before=$(sha256sum "$deployment")
newer=$work/newer
mkdir -p "$newer"
for deb in "${debs[@]}"; do
    unpacked=$work/unpacked
    rm -rf "$unpacked"
    dpkg-deb -R "$deb" "$unpacked"
    version=$(sed -n 's/^Version: //p' "$unpacked/DEBIAN/control")
    sed -i "s/$version/$version+upgrade1/g" "$unpacked/DEBIAN/control"
    example=$unpacked/usr/share/doc/ulmaro-currentuser/examples/currentuser.ini
    [ -f "$example" ] && echo '; a newer example' >>"$example"
    dpkg-deb -b "$unpacked" "$newer/" >/dev/null
done
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$newer"/*.deb </dev/null >/dev/null \
    || fail "the upgrade did not run unattended"
[ "$(dpkg-query -W -f='${Version}' ulmaro-currentuser)" = "$version+upgrade1" ] || fail "not upgraded"
[ "$(sha256sum "$deployment")" = "$before" ] || fail "the upgrade changed the hospital's file"
registered || fail "the upgrade lost a registration"
echo "upgraded without a question; the deployment file as the hospital left it; both still registered"

step "purging"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "${packages[@]}" >/dev/null
if [ -f "$machine_registry" ] && grep -qE 'Ulmaro_User|ThumbGate\.Reader' "$machine_registry"; then
    fail "a registration outlived the purge"
fi
echo "the registrations are gone"
