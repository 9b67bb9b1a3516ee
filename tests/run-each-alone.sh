#!/usr/bin/env bash
# run-each-alone.sh BUILD_DIR: runs every test function of every test on its own, in the
# environment CTest gives that test, with the throwaway database started once for all:
# a test that passes only after another has run fails here.
# The functions of one test run one after another (they share the test's HOME), and so do
# the tests that hold one CTest resource lock (the database); the rest run side by side,
# as many at a time as there are processors, as CTest runs them.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/ulmaro-alone.XXXXXX)
export work
ctest --test-dir "$build" --show-only=json-v1 >"$work/tests.json"

query() { jq -r --arg name "$1" ".tests[] | select(.name == \$name) | $2" "$work/tests.json"; }
environment_of() { query "$1" '(.properties[] | select(.name == "ENVIRONMENT") | .value[]) // empty'; }

# The database fixture's own commands, as CTest would run them.
mapfile -t start_env < <(environment_of database_start)
eval "env ${start_env[*]@Q} $(query database_start '.command | @sh')" >/dev/null
trap 'eval "$(query database_stop ".command | @sh")" >/dev/null; rm -rf "$work"' EXIT

# Every function of one test alone; its failures and its count in files of its own.
run_test() {
    local name=$1 functions function count=0 command environment
    mapfile -t command < <(query "$name" '.command[]')
    mapfile -t environment < <(environment_of "$name")
    if ! functions=$(env "${environment[@]}" "${command[@]}" -functions 2>"$work/$name.log"); then
        echo "$name (no list of its functions)" >>"$work/$name.failed"
        head -n 5 "$work/$name.log"
    fi
    for function in ${functions//()/}; do
        count=$((count + 1))
        if ! env "${environment[@]}" timeout 120 "${command[@]}" "$function" >"$work/$name.log" 2>&1; then
            echo "$name::$function" >>"$work/$name.failed"
            sed -n '/FAIL!\|QFATAL\|Loc:/p' "$work/$name.log" | head -n 5
        fi
    done
    echo "$count" >"$work/$name.count"
}
# A queue: the tests of one lock in turn, or one test.
run_queue() {
    local name
    for name in $1; do run_test "$name"; done
}
export -f query environment_of run_test run_queue

jq -r '[.tests[] | select(.name | startswith("Test"))
        | {name, lock: ((.properties[] | select(.name == "RESOURCE_LOCK") | .value | join(",")) // "")}]
    | (group_by(.lock)[] | select(.[0].lock != "") | map(.name) | join(" ")),
      (.[] | select(.lock == "") | .name)' "$work/tests.json" |
    xargs -d '\n' -n 1 -P "$(nproc)" bash -c 'run_queue "$1"' run_queue

count=$(awk '{ n += $1 } END { print n }' "$work"/*.count)
failed=$(cat "$work"/*.failed 2>/dev/null | sort || true)
echo "$count test functions run alone, $(grep -c . <<<"$failed" || true) failed"
[ -z "$failed" ] || { sed 's/^/  /' <<<"$failed"; exit 1; }
