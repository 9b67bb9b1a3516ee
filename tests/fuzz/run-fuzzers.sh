#!/usr/bin/env bash
# run-fuzzers.sh BUILD_DIR SECONDS: each fuzz target for SECONDS from its committed seeds,
# each in a temporary HOME with the test deployment file, as many targets at a time as
# there are processors (a fuzzer is one process, on one of them). A crash fails the run;
# its input is left in BUILD_DIR/artifacts/ to become a test.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
work=$(mktemp -d /tmp/ulmaro-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ULMARO_DEPLOYMENT=$root/tests/fixtures/test-deployment.ini
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
mkdir -p "$build/artifacts"
export build root seconds work

# One target for SECONDS on a processor and in a HOME of its own; its log and its exit
# status in $work.
fuzz() {
    local target=$1 status=0 home=$work/home-$1
    mkdir -p "$build/corpus/$target" "$home"
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
        ULMARO_CLASS_REGISTRY=$home/classes.reg "$build/tests/fuzz/fuzz-$target" \
        -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" \
        "$root/tests/fuzz/corpus/$target" >"$work/$target.log" 2>&1 || status=$?
    echo "$status" >"$work/$target.status"
}
export -f fuzz
targets=(decipher connection-string class-registry settings invoke)
printf '%s\n' "${targets[@]}" | xargs -n 1 -P "$(nproc)" bash -c 'fuzz "$1"' fuzz

failed=0
for target in "${targets[@]}"; do
    echo "== fuzz-$target"
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' "$work/$target.log" || true
    if [ "$(cat "$work/$target.status")" -ne 0 ]; then
        grep -E -A25 '==[0-9]+== ?ERROR' "$work/$target.log" | head -40 || true
        echo "fuzz-$target found a failure; its input is in $build/artifacts/"
        failed=1
    fi
done
exit "$failed"
