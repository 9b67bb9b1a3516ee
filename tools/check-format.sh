#!/usr/bin/env bash
# check-format.sh: every C++ source follows the project's .clang-format; names the ones
# that do not (clang-format -i FILE mends one).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${files[@]}"
echo "clang-format: ${#files[@]} files as the style says"
