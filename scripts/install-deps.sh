#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages/*.txt that are missing.
# Usage: scripts/install-deps.sh [--no-test]
#   Every list is installed; --no-test leaves out test.txt (tests and benchmarks only).
# A second run with nothing missing returns at once without touching apt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
with_tests=1
[ "${1:-}" = "--no-test" ] && with_tests=0

wanted=()
for file in "$here"/packages/*.txt; do
    [ $with_tests -eq 0 ] && [ "$(basename "$file")" = test.txt ] && continue
    while read -r pkg _; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        wanted+=("$pkg")
    done < "$file"
done

missing=()
for pkg in $(printf '%s\n' "${wanted[@]}" | sort -u); do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
