#!/usr/bin/env bash
# The demo: a throwaway password database with demo employees, a temp HOME with demo
# connection settings and the demo deployment file, and the demo host showing the
# logon dialog. With a display the window is yours; without one it runs on a virtual
# display, signs an employee in by typing, and saves screenshots under demo-out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
shift
out=$root/demo-out
fixtures=$root/tests/fixtures
demo=$root/tools/demo

work=$(mktemp -d /tmp/ulmaro-demo.XXXXXX)
state=$work/pg.state
cleanup() {
    [ -n "${host_pid:-}" ] && kill "$host_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    "$fixtures/pg-cluster.sh" stop "$state" || true
    rm -rf "$work"
}
trap cleanup EXIT

export ULMARO_DEPLOYMENT=$demo/demo-deployment.ini
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$XDG_CONFIG_HOME/ULMARO"

echo "== starting the demo database"
"$fixtures/pg-cluster.sh" start "$state" "$fixtures/password-db-base.sql"
"$fixtures/password-db.sh" "$state" "$build/tools/ulmaro-crypt" "$demo/employees.tsv"
value() { sed -n "s/^$1=//p" "$state"; }

# The connection settings a workstation of this site would have; the login password
# is written as an earlier version wrote it, and the first sign-in stores it protected.
password=$(value LOGIN_PASSWORD)
cat >"$XDG_CONFIG_HOME/ULMARO/ULMARO Current User.ini" <<INI
[Connection]
Server=127.0.0.1,$(value PGPORT)
Database=password
User=$(value LOGIN)
Password="${password//\"/\\\"}"
DriverConnection=Driver={PostgreSQL Unicode}

[Fingerprint]
Enabled=0
INI

# The host finds the component through the class registry, as a workstation's would.
"$build/tools/ulmaro-regsvr" "$build/src/libCurrentUser.so" >/dev/null
# F11 starts a finger scan; the reader simulator stands in for a real reader.
"$build/tools/ulmaro-regsvr" "$build/src/libThumbGateSim.so" >/dev/null
logon=$build/tools/ulmaro-logon
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "== the logon dialog is open; demo employees (number / password):"
    awk -F'\t' '!/^#/ && NF { printf "   %s / %s   (%s %s, %s)\n", $1, $5, $3, $2, $12 }' "$demo/employees.tsv"
    echo "   The server panel opens when the password box holds the unlock phrase of"
    echo "   $ULMARO_DEPLOYMENT."
    "$logon" "$@"
    exit 0
fi

echo "== no display: running on a virtual one and typing for the employee"
mkdir -p "$out"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

"$logon" --rights AX --validate "$@" N100 >"$work/record.txt" &
host_pid=$!

window() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --name "$1" 2>/dev/null | tail -n 1) && [ -n "$id" ] && { echo "$id"; return; }
        sleep 0.1
    done
    import -window root "$out/failure.png" 2>/dev/null || true
    echo "demo: no window named '$1' appeared" >&2
    exit 1
}
shot() { sleep 0.4; import -window "$1" "$out/$2.png"; echo "   saved demo-out/$2.png"; }
type_text() { xdotool type --delay 30 -- "$1"; }
key() { xdotool key --delay 50 "$@"; }

main=$(window 'ULMARO Logon build')
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
shot "$main" compact

unlock=$(sed -n 's/^ServerPanelUnlockPhrase="\(.*\)"$/\1/p' "$ULMARO_DEPLOYMENT")
key alt+p
type_text "$(printf '%s' "$unlock" | tr 'A-Z' 'a-z')"
shot "$main" expanded
key alt+s            # the Server button collapses the panel again

key alt+e; type_text "N100"
key alt+p; key ctrl+a; type_text "wrong"; key Return
refused=$(window 'Login Error')
shot "$refused" refused
key Return

# The nurse signs in with her finger: F11 in the number box, and the simulated reader
# lists the employees; she is the last.
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
key alt+e; key F11
reader=$(window 'User Login')
xdotool windowactivate --sync "$reader" 2>/dev/null || xdotool windowfocus --sync "$reader"
shot "$reader" reader
key End Return

# The host then has the same nurse validate once more; her number is locked.
validate=$(window 'Ulmaro - Validate User')
xdotool windowactivate --sync "$validate" 2>/dev/null || xdotool windowfocus --sync "$validate"
shot "$validate" validate
type_text "ward3"; key Return
wait "$host_pid"
host_pid=
echo "== the record the host read:"
cat "$work/record.txt"

# Then the libfprint reader in the simulator's place: the demo employees' fingers enrolled
# from the fixture images, and the nurse's touch fed to libfprint's virtual image device.
echo "== the libfprint reader: the demo employees enrolled from the fixture images"
export FP_VIRTUAL_IMAGE=$work/reader ULMARO_HELPER_DIR=$build/src
"$build/tools/demo-finger" enrol "$state" N100=tented_arch D200=arch L300=whorl
rm -f "$FP_VIRTUAL_IMAGE" # the reader's own device listens there next
"$build/tools/ulmaro-regsvr" "$build/src/libThumbGateFprint.so" >/dev/null
"$logon" --rights AX "$@" >"$work/record-fprint.txt" &
host_pid=$!
main=$(window 'ULMARO Logon build')
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
key alt+e; key F11
reader=$(window 'User Login')
shot "$reader" reader-fprint
"$build/tools/demo-finger" touch tented_arch 6
wait "$host_pid"
host_pid=
echo "== the record the host read after the touch:"
cat "$work/record-fprint.txt"
