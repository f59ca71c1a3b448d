#!/usr/bin/env bash
# The site under load against the ceiling of its own queries: wrk on the home page and on random
# article pages, pgbench -M prepared on the two statements the server sends, at the same client
# counts on the same cores; the statements the database runs per reply and the backends it keeps
# busy; the server's memory under load and per idle keep-alive connection, its system calls and
# its instructions per request. With BEFORE=<binary> all of it for that binary too, in the same
# sitting, side by side. Writes Markdown tables to the terminal and to
# bench/results/<date>-<cores>cores.md.
#
#   bench/site/run.sh      (as root, from anywhere; `make bench` calls it)
#
# Everything runs in a network namespace of its own, with a private PostgreSQL cluster on its
# 127.0.0.1:5432 and the release binary on its 127.0.0.1:8080, so the shared database and any
# server on the host's loopback are never touched.
#
# Settings: DURATION (seconds per run, 10), CONNECTIONS ("1 8 64"), IDLE (10000 connections),
# SERVER_CORES (two cores for the server and PostgreSQL, 0-1), CLIENT_CORES (the others),
# WEB (the binary to measure, started from the repository root; build/release/web, built here),
# BEFORE (a binary to measure first, the same way, as "before"; the ceiling's statements are
# WEB's), COUNTED (requests of the instruction count, 200), PROFILE=1 (profiles of each page in
# bench/results/: perf samples of the server cores under the heaviest load, and callgrind's
# instruction counts by function; WEB's, when BEFORE is set), BENCH_TRACE=1 (trace the script).
#
# This file is the driver; each job is a file beside it: cluster.sh, data.sh, server.sh,
# idle.sh, ceiling.sh (pgbench), load.sh (wrk), backends.sh (pg_stat_activity), syscalls.sh
# (strace), profile.sh and report.sh.
set -euo pipefail
[ -n "${BENCH_TRACE:-}" ] && set -x
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

DURATION=${DURATION:-10}
CONNECTIONS=${CONNECTIONS:-1 8 64}
IDLE=${IDLE:-10000}
COUNTED=${COUNTED:-200}
PROFILE=${PROFILE:-0}
ARTICLES=100050 # rows of bench/site/dataset.sql
WEB=${WEB:-build/release/web}
BEFORE=${BEFORE:-}
export DURATION CONNECTIONS IDLE COUNTED PROFILE ARTICLES WEB BEFORE
: "${PGPASSWORD:=$(scripts/password.sh)}"
export PGPASSWORD

if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/site/run.sh needs root: it makes a network namespace and runs PostgreSQL as the" \
      "postgres user in it" >&2
    exit 1
  fi
  missing=()
  packages=(wrk postgresql-contrib valgrind python3 strace)
  if [ "$PROFILE" = 1 ]; then packages+=(linux-perf); fi
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  cmake --preset release >/dev/null
  cmake --build --preset release --target web >/dev/null
  for b in "$WEB" ${BEFORE:+"$BEFORE"}; do
    [ -x "$b" ] || { echo "$b is not an executable" >&2; exit 1; }
  done
  exec unshare --net -- "$0" --inside
fi

# --- inside the namespace ---------------------------------------------------------------------
# shellcheck source-path=SCRIPTDIR/../..
. bench/site/cluster.sh
. bench/site/data.sh
. bench/site/server.sh
. bench/site/idle.sh
. bench/site/ceiling.sh
. bench/site/load.sh
. bench/site/backends.sh
. bench/site/syscalls.sh
. bench/site/profile.sh
. bench/site/report.sh

ip link set lo up
# Room for the idle connections: the server and the client each hold one descriptor apiece.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $((IDLE + 1000)) ]; then
  echo "open files are limited to $(ulimit -n), too few for $IDLE idle connections" >&2
  exit 1
fi
work=$(mktemp -d /tmp/site-bench.XXXXXX)
chmod 755 "$work"  # the cluster in it runs as postgres
cleanup() {
  end_server
  stop_cluster
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

pin_cores
echo "$cores cores; $pinning" >&2

start_cluster
load_data
write_ceiling_statements

declare -A binary=([after]=$WEB [before]=$BEFORE) peak_rss
labels=(after)
[ -n "$BEFORE" ] && labels=(before after)

# Everything but the ceiling, for one binary: the pages serve what the data set holds; the idle
# server's wake-ups, and on a fresh server the memory of idle keep-alive connections; the load,
# then the system calls on the same warm server; the instructions.
measure_binary() {
  label=$1 web=${binary[$1]}
  start_server "${on_server[@]}"
  check_pages
  measure_wakeups
  stop_server
  start_server "${on_server[@]}"
  measure_idle_connections
  stop_server
  start_server "${on_server[@]}"
  measure_pages
  peak_rss[$label]=$(kib "$server_pid" VmHWM)
  measure_syscalls
  stop_server
  count_instructions
}

mkdir -p bench/results
for l in "${labels[@]}"; do measure_binary "$l"; done
measure_ceiling

file=bench/results/$(date +%F)-${cores}cores.md
report | tee "$file"
echo "written to $file" >&2
