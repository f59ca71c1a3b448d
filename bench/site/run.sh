#!/usr/bin/env bash
# The site under load against the ceiling of its own queries: wrk on the home page and on random
# article pages, pgbench -M prepared on the two statements the server sends, at the same client
# counts on the same cores; the server's memory under load and per idle keep-alive connection,
# and its instructions per request. Writes one Markdown table to the terminal and to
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
# COUNTED (requests of the instruction count, 200), PROFILE=1 (profiles of each page in
# bench/results/: perf samples of the server cores under the heaviest load, and callgrind's
# instruction counts by function), BENCH_TRACE=1 (trace the script).
#
# This file is the driver; each job is a file beside it: cluster.sh, data.sh, server.sh,
# idle.sh, ceiling.sh (pgbench), load.sh (wrk), profile.sh and report.sh.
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
export DURATION CONNECTIONS IDLE COUNTED PROFILE ARTICLES WEB
: "${PGPASSWORD:=$(scripts/password.sh)}"
export PGPASSWORD

if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/site/run.sh needs root: it makes a network namespace and runs PostgreSQL as the" \
      "postgres user in it" >&2
    exit 1
  fi
  missing=()
  packages=(wrk postgresql-contrib valgrind python3)
  if [ "$PROFILE" = 1 ]; then packages+=(linux-perf); fi
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  cmake --preset release >/dev/null
  cmake --build --preset release --target web >/dev/null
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

cores=$(nproc)
if [ "$cores" -ge 4 ]; then
  server_cores=${SERVER_CORES:-0-1}
  client_cores=${CLIENT_CORES:-2-$((cores - 1))}
  client_count=$(taskset -c "$client_cores" nproc)
  client_threads=$((client_count < 4 ? client_count : 4))
  pinning="server and PostgreSQL on cores $server_cores, wrk and pgbench on cores $client_cores"
  on_server=(taskset -c "$server_cores")
  on_client=(taskset -c "$client_cores")
else
  client_threads=1
  pinning="unpinned: fewer than 4 cores, so server, PostgreSQL, wrk and pgbench share them"
  on_server=()
  on_client=()
fi
echo "$cores cores; $pinning" >&2

start_cluster
load_data
write_ceiling_statements

# The pages serve what the data set holds; then the idle server's wake-ups, and on a fresh
# server the memory of idle keep-alive connections.
start_server "${on_server[@]}"
check_pages
measure_wakeups
stop_server
start_server "${on_server[@]}"
measure_idle_connections
stop_server

mkdir -p bench/results
start_server "${on_server[@]}"
measure_pages
peak_rss=$(kib "$server_pid" VmHWM)
stop_server
count_instructions

file=bench/results/$(date +%F)-${cores}cores.md
report | tee "$file"
echo "written to $file" >&2
