#!/usr/bin/env bash
# A library's headers in internal/ are its own: only its folder (sources, tests, fuzzer) and its
# benchmark in bench/<lib>/ include them, and none of its entry headers does, so that what
# another target sees is the entry headers alone. Prints each include that breaks this.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS=: read -r file line text; do
  lib=$(sed -E 's|.*"([a-z_]+)/internal/.*|\1|' <<<"$text")
  case "$file" in
    lib/"$lib"/internal/* | lib/"$lib"/*.cpp | lib/"$lib"/bench/* | bench/"$lib"/*) ;;
    *)
      echo "$file:$line: $text: $lib's internal headers are for $lib itself" >&2
      status=1
      ;;
  esac
done < <(git grep -nE '^#include "[a-z_]+/internal/' -- '*.cpp' '*.h')
exit "$status"
