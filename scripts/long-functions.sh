#!/usr/bin/env bash
# Lists the functions (lambdas included) longer than a limit, longest first:
#   scripts/long-functions.sh [folder...]     (default: src; LIMIT=80 lines by default)
# Each line: length in lines, file:first line, the function's scoped name. Needs universal-ctags.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=${LIMIT:-80}
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(src)
ctags -R -x --languages=C++ --kinds-c++=f --fields=+neZ --_xformat='%n %e %F %{scope}::%N' "${folders[@]}" |
  awk -v limit="$limit" '$2 != "-" { length_ = $2 - $1 + 1; if (length_ > limit) printf "%4d %s:%d %s\n", length_, $3, $1, $4 }' |
  sed 's/ ::/ /; s/__anon[0-9a-f]*::\?//g' | sort -rn
