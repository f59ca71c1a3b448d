#!/usr/bin/env bash
# wrk against the HTTP server (a fixed 2 KB page) and against nginx serving the same file, one
# after the other with the same client settings, each server pinned to the same cores. Besides
# requests/s and p99 it reports each server's CPU time per request, which load from elsewhere on
# the machine disturbs much less than throughput.
#
#   bench/http/run.sh            (from the repository root; builds the release preset)
#
# Settings: SERVER_CORES, CLIENT_CORES, THREADS, CONNECTIONS, DURATION, ROUNDS, PORT,
# NGINX_PORT.
set -euo pipefail
cd "$(dirname "$0")/../.."

SERVER_CORES=${SERVER_CORES:-0-3}
CLIENT_CORES=${CLIENT_CORES:-8-11}
THREADS=${THREADS:-4}            # server threads and nginx workers
CONNECTIONS=${CONNECTIONS:-128}
DURATION=${DURATION:-15s}
PORT=${PORT:-18080}
NGINX_PORT=${NGINX_PORT:-18081}
ROUNDS=${ROUNDS:-3}

cmake --preset release >/dev/null
cmake --build --preset release --target http_bench_server >/dev/null

work=$(mktemp -d /tmp/http-bench.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A 2048-byte HTML page.
mkdir -p "$work/root"
awk 'BEGIN {
  head = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Pocetna</title></head><body>\n"
  line = "<p>Vijesti dana: kratak tekst clanka za mjerenje.</p>\n"
  tail = "</body></html>\n"
  page = head
  while (length(page) + length(line) + length(tail) <= 2048) page = page line
  while (length(page) + length(tail) < 2048) page = page " "
  printf "%s%s", page, tail
}' >"$work/root/index.html"
chmod 644 "$work/root/index.html"

mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes $THREADS;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile off;  # for a 2 KB file a plain write costs nginx less CPU than sendfile
  open_file_cache max=64;
  keepalive_requests 100000000;
  keepalive_timeout 15s;
  types { text/html html; }
  server {
    listen 127.0.0.1:$NGINX_PORT reuseport;
    root $work/root;
    index index.html;
  }
}
CONF

waitForPort() {
  for _ in $(seq 100); do
    if curl -fs -o /dev/null "http://127.0.0.1:$1/"; then return 0; fi
    sleep 0.1
  done
  echo "nothing answers on port $1" >&2
  exit 1
}

# CPU time (user + system, in clock ticks) of a process and its children so far.
cpuTicks() {
  local total=0 pid
  for pid in "$1" $(ps --ppid "$1" -o pid= || true); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat")))
  done
  echo "$total"
}

# Prints "requests/s p99 cpu-us-per-request" of one wrk run after a short warm-up.
measure() {
  local name=$1 port=$2 pid=$3 before after
  curl -fs -o "$work/$name.body" "http://127.0.0.1:$port/"
  taskset -c "$CLIENT_CORES" wrk -t4 -c"$CONNECTIONS" -d3s "http://127.0.0.1:$port/" >/dev/null
  before=$(cpuTicks "$pid")
  taskset -c "$CLIENT_CORES" wrk -t4 -c"$CONNECTIONS" -d"$DURATION" --latency \
    "http://127.0.0.1:$port/" >"$work/$name.wrk"
  after=$(cpuTicks "$pid")
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
    /Requests\/sec/ {rps = $2} /^ +99%/ {p99 = $2} / requests in / {n = $1}
    END {printf "%s %s %.1f\n", rps, p99, ticks * 1e6 / hz / n}' "$work/$name.wrk"
}

toMicros() {  # wrk's "812.00us", "1.20ms", "2.01s"
  awk -v v="$1" 'BEGIN {
    if (v ~ /us$/) print v + 0; else if (v ~ /ms$/) print v * 1000; else print v * 1000000 }'
}

# Both servers stay up (idle one at a time); the rounds alternate so that load from elsewhere
# on the machine hits both alike, and the best round of each counts.
taskset -c "$SERVER_CORES" build/release/bench/http/http_bench_server "$PORT" "$THREADS" \
  "$work/root/index.html" &
pids+=($!)
taskset -c "$SERVER_CORES" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" \
  -e "$work/nginx/logs/error.log" &
pids+=($!)
waitForPort "$PORT"
waitForPort "$NGINX_PORT"

best() {  # best "requests/s p99" of the given name's rounds
  sort -k1,1 -g -r "$work/$1.rounds" | head -1
}
for round in $(seq "$ROUNDS"); do
  measure server "$PORT" "${pids[0]}" >>"$work/server.rounds"
  measure nginx "$NGINX_PORT" "${pids[1]}" >>"$work/nginx.rounds"
  for name in server nginx; do
    echo "round $round $name: $(tail -1 "$work/$name.rounds") (requests/s, p99, CPU us/request)" >&2
  done
done
cmp "$work/server.body" "$work/nginx.body"  # both served the same page
read -r ours oursP99 oursCpu < <(best server)
read -r theirs theirsP99 theirsCpu < <(best nginx)
medianCpu() { awk '{print $3}' "$work/$1.rounds" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
echo
echo "server cores $SERVER_CORES, wrk cores $CLIENT_CORES, $THREADS threads/workers," \
  "$CONNECTIONS connections, $DURATION, best of $ROUNDS rounds"
printf '%-8s %12s req/s  p99 %-8s  median CPU %s us/request\n' \
  server "$ours" "$oursP99" "$(medianCpu server)" nginx "$theirs" "$theirsP99" "$(medianCpu nginx)"
echo "ratio (server/nginx requests/s): $ratio"
if (($(toMicros "$oursP99" | cut -d. -f1) <= $(toMicros "$theirsP99" | cut -d. -f1))); then
  echo "p99: server no worse than nginx"
else
  echo "p99: server worse than nginx"
fi
