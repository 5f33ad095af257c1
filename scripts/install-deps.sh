#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages/*.txt that are missing, then
# fetches the sources the build needs beside them (scripts/fetch-sqlite.sh).
# Usage: scripts/install-deps.sh [--no-test]
#   Every list is installed; --no-test leaves out test.txt (tests and benchmarks only).
#   A line "PACKAGE if-no-command=NAME" installs PACKAGE only when NAME is not on PATH.
# A second run with nothing missing returns at once without touching apt or the network.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
with_tests=1
[ "${1:-}" = "--no-test" ] && with_tests=0

wanted=()
for file in "$here"/packages/*.txt; do
    [ $with_tests -eq 0 ] && [ "$(basename "$file")" = test.txt ] && continue
    while read -r pkg condition _; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        [[ "$condition" == if-no-command=* ]] && command -v "${condition#if-no-command=}" >/dev/null && continue
        wanted+=("$pkg")
    done < "$file"
done

missing=()
for pkg in $(printf '%s\n' "${wanted[@]}" | sort -u); do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
"$here/fetch-sqlite.sh"
