#!/usr/bin/env bash
# run-fuzzers.sh BUILD_DIR SECONDS: each fuzz target for SECONDS from its committed seeds,
# in a temporary HOME with the test deployment file. A crash stops the run; its input is
# left in BUILD_DIR/artifacts/ to become a test.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
work=$(mktemp -d /tmp/ulmaro-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share
export ULMARO_DEPLOYMENT=$root/tests/fixtures/test-deployment.ini ULMARO_CLASS_REGISTRY=$work/classes.reg
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
mkdir -p "$build/artifacts"
for target in decipher connection-string class-registry settings invoke; do
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    echo "== fuzz-$target"
    status=0
    "$build/tests/fuzz/fuzz-$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" "$corpus" "$root/tests/fuzz/corpus/$target" \
        >"$work/$target.log" 2>&1 || status=$?
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' "$work/$target.log" || true
    if [ "$status" -ne 0 ]; then
        grep -E -A25 '==[0-9]+== ?ERROR' "$work/$target.log" | head -40 || true
        echo "fuzz-$target found a failure; its input is in $build/artifacts/"
        exit 1
    fi
done
