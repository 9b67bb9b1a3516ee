#!/usr/bin/env bash
# run-bench.sh BUILD_DIR: the benchmarks against a throwaway password database, in a
# temporary HOME with the test deployment file and the component registered there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
fixtures=$root/tests/fixtures
work=$(mktemp -d /tmp/ulmaro-bench.XXXXXX)
export ULMARO_PG_STATE=$work/pg.state
cleanup() {
    "$fixtures/pg-cluster.sh" stop "$ULMARO_PG_STATE" || true
    rm -rf "$work"
}
trap cleanup EXIT

export ULMARO_DEPLOYMENT=$fixtures/test-deployment.ini
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export ULMARO_HELPER_DIR=$build/src ULMARO_CLASS_REGISTRY=$work/classes.reg ULMARO_MACHINE_CLASS_REGISTRY=$work/machine-classes.reg QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

"$fixtures/pg-cluster.sh" start "$ULMARO_PG_STATE" "$fixtures/password-db-base.sql"
"$fixtures/password-db.sh" "$ULMARO_PG_STATE" "$build/tools/ulmaro-crypt"
"$build/tools/ulmaro-regsvr" "$build/src/libCurrentUser.so" >/dev/null
echo "Command: ./run bench   ($(nproc) CPUs, $(date -u +%Y-%m-%d))"
"$build/bench/ulmaro-bench" "$@"
# The reader's 1:N: on every core, then on two as a ward workstation has them.
"$build/bench/ulmaro-bench-reader" 2>/dev/null
echo "on 2 cores (taskset -c 0,1):"
taskset -c 0,1 "$build/bench/ulmaro-bench-reader" 2>/dev/null
