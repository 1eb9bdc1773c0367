#!/bin/bash
# Files of src/ and sim/ over 500 lines and functions over 80 lines, which are
# to be split by what they do. Prints each one and exits 1 when there is any.
# Usage: scripts/code-sizes.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
readonly MaxFileLines=500 MaxFunctionLines=80
Ctags=$(command -v ctags-universal || command -v ctags)
status=0
while read -r lines file; do
    [ "$file" = total ] && continue
    if [ "$lines" -gt "$MaxFileLines" ]; then
        echo "file over $MaxFileLines lines: $file ($lines)"
        status=1
    fi
done < <(find src sim \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 wc -l)
long=$("$Ctags" -x --_xformat="%{end} %n %N %F" --languages=C++ --kinds-c++=f --fields=+ne -R src sim |
    awk -v max="$MaxFunctionLines" '$1 - $2 + 1 > max { print "function over " max " lines: " $3 " in " $4 " (" $1 - $2 + 1 ")" }')
if [ -n "$long" ]; then
    echo "$long"
    status=1
fi
exit $status
