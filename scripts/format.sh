#!/usr/bin/env bash
# Formats the C++ sources of the tree with .clang-format (Debian's clang-format 14).
#   scripts/format.sh           rewrites the files that differ
#   scripts/format.sh --check   lists them and fails instead (run by .ci/run)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if ! command -v clang-format >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: clang-format"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-format
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    differing=()
    for file in "${files[@]}"; do
        clang-format --style=file "$file" | cmp -s - "$file" || differing+=("$file")
    done
    if [ ${#differing[@]} -gt 0 ]; then
        printf 'not formatted: %s\n' "${differing[@]}" >&2
        echo "run scripts/format.sh to format them" >&2
        exit 1
    fi
    exit 0
fi
clang-format --style=file -i "${files[@]}"
