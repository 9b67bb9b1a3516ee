#!/usr/bin/env bash
# run-each-alone.sh BUILD_DIR: runs every test function of every test on its own, in the
# environment CTest gives that test, with the throwaway database started once for all:
# a test that passes only after another has run fails here.
set -euo pipefail
build=$(cd "$1" && pwd)
tests=$(ctest --test-dir "$build" --show-only=json-v1)

# The database fixture's own commands, as CTest would run them.
fixture() {
    jq -r --arg name "$1" '.tests[] | select(.name == $name) | .command | @sh' <<<"$tests"
}
fixture_env() {
    jq -r --arg name "$1" '.tests[] | select(.name == $name) |
        (.properties[] | select(.name == "ENVIRONMENT") | .value[]) // empty' <<<"$tests"
}
mapfile -t start_env < <(fixture_env database_start)
eval "env ${start_env[*]@Q} $(fixture database_start)" >/dev/null
trap 'eval "$(fixture database_stop)" >/dev/null' EXIT

failed=() count=0
while IFS=$'\t' read -r name; do
    mapfile -t command < <(jq -r --arg name "$name" \
        '.tests[] | select(.name == $name) | .command[]' <<<"$tests")
    mapfile -t environment < <(fixture_env "$name")
    functions=$(env "${environment[@]}" "${command[@]}" -functions 2>/dev/null | sed 's/()$//')
    for function in $functions; do
        count=$((count + 1))
        if ! env "${environment[@]}" timeout 120 "${command[@]}" "$function" >"$build/alone.log" 2>&1; then
            failed+=("$name::$function")
            sed -n '/FAIL!\|QFATAL\|Loc:/p' "$build/alone.log" | head -n 5
        fi
    done
done < <(jq -r '.tests[] | select(.name | startswith("Test")) | .name' <<<"$tests")

echo "$count test functions run alone, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ] || { printf '  %s\n' "${failed[@]}"; exit 1; }
