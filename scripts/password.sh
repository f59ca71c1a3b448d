#!/usr/bin/env bash
# Prints the local database password: PGPASSWORD when it is set, otherwise a random one made once
# for this checkout and kept in .local/pgpassword (readable by its owner only).
set -euo pipefail
if [ -n "${PGPASSWORD:-}" ]; then
  printf '%s\n' "$PGPASSWORD"
  exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
file="$root/.local/pgpassword"
if [ ! -s "$file" ]; then
  mkdir -p "$root/.local"
  (umask 077 && head -c 18 /dev/urandom | base64 | tr '+/' '-_' > "$file")
fi
cat "$file"
