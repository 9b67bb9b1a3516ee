#!/usr/bin/env bash
# package.sh: the Debian packages of the component, built the Debian way (debhelper over
# CMake) from a clean copy of the committed sources, checked with lintian, left in dist/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/ulmaro-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/ulmaro-currentuser"
git -C "$root" archive HEAD | tar -x -C "$work/ulmaro-currentuser"
(
    cd "$work/ulmaro-currentuser"
    DEB_BUILD_OPTIONS="parallel=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1 \
        || { tail -n 40 "$work/build.log" >&2; exit 1; }
)
mkdir -p "$root/dist"
rm -f "$root"/dist/*.deb
cp "$work"/*.deb "$root/dist/"
echo "packages in dist/:"
ls -1 "$root/dist"
# Every remaining tag is explained in debian/*.lintian-overrides.
lintian --fail-on error,warning "$work"/*.changes
echo "lintian: clean"
