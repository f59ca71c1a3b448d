#!/usr/bin/env bash
# A library's headers in internal/ are its own: only its folder (sources, tests, fuzzer) and its
# benchmark in bench/<lib>/ include them, and none of its entry headers does, so that what
# another target sees is the entry headers alone. A library may sit in a sub-folder of another
# (lib/template/print): its internal headers are its own, not the outer one's. The template
# language and its printing and time units sit below the HTML escaping: nothing in
# lib/template includes an html header. Prints each include that breaks this.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS=: read -r file line text; do
  lib=$(sed -E 's|.*"([a-z_/]+)/internal/.*|\1|' <<<"$text")
  dir=$(dirname "$file")
  if [[ "$dir" == lib/"$lib"/internal || "$dir" == lib/"$lib"/bench || "$dir" == bench/"$lib" ||
    ("$dir" == lib/"$lib" && "$file" == *.cpp) ]]; then
    continue
  fi
  echo "$file:$line: $text: $lib's internal headers are for $lib itself" >&2
  status=1
done < <(git grep -nE '^#include "[a-z_/]+/internal/' -- '*.cpp' '*.h')
while IFS=: read -r file line text; do
  echo "$file:$line: $text: the template language knows nothing of HTML" >&2
  status=1
done < <(git grep -nE '^#include "html/' -- 'lib/template/*.cpp' 'lib/template/*.h')
exit "$status"
