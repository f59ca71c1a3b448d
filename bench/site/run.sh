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
ip link set lo up
# Room for the idle connections: the server and the client each hold one descriptor apiece.
ulimit -n "$(ulimit -Hn)"
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $((IDLE + 1000)) ]; then
  echo "open files are limited to $(ulimit -n), too few for $IDLE idle connections" >&2
  exit 1
fi
work=$(mktemp -d /tmp/site-bench.XXXXXX)
chmod 755 "$work"
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
server_pid=
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then kill "$server_pid"; fi
  if [ -f "$work/pg/data/postmaster.pid" ]; then
    runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg/data" -m immediate stop >/dev/null || true
  fi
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

# A private cluster; its backends inherit the server cores from the postmaster.
mkdir -p "$work/pg" "$work/sock"
chown postgres: "$work/pg" "$work/sock"
runuser -u postgres -- "$pgbin/initdb" -D "$work/pg/data" -E UTF8 --locale=C.UTF-8 \
  --auth-local=trust --auth-host=scram-sha-256 >/dev/null
"${on_server[@]}" runuser -u postgres -- "$pgbin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w -o \
  "-c listen_addresses=127.0.0.1 -c port=5432 -c unix_socket_directories=$work/sock -c max_connections=200 -c shared_preload_libraries=pg_stat_statements" \
  start >/dev/null
runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 -h "$work/sock" -d postgres \
  -v pw="$PGPASSWORD" <<'SQL'
create role pelmora login password :'pw';
create database ziredizazo owner pelmora encoding 'UTF8' template template0;
SQL
db="host=127.0.0.1 port=5432 user=pelmora dbname=ziredizazo sslmode=disable"
for f in scripts/schema.sql bench/site/dataset.sql; do
  PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 "$db" -f "$f"
done
# Counts the statements the database runs, to show how many home pages one listing serves.
runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 -h "$work/sock" -d ziredizazo \
  -c "create extension pg_stat_statements"
home_statements() {
  runuser -u postgres -- psql -X -q -t -A -h "$work/sock" -d ziredizazo -c \
    "select coalesce(sum(calls), 0) from pg_stat_statements where query like '%where created_at%'"
}

# The ceiling runs the very statements the server sends, taken from its binary, with the same
# parameters: the local day's bounds written as the server writes them, a random article id.
strings "$WEB" >"$work/strings"
statement() { grep -m1 "from articles where $1" "$work/strings"; }
day_start=$(date -d 'today 00:00' '+%F %T%:z')
day_end=$(date -d 'tomorrow 00:00' '+%F %T%:z')
statement 'created_at' | sed 's/\$1/:lo/; s/\$2/:hi/' >"$work/home.sql"
{
  echo "\\set id random(1, $ARTICLES)"
  statement 'id =' | sed 's/\$1/:id/; s/\$2/:slug/'
} >"$work/article.sql"
[ -s "$work/home.sql" ] && grep -q :slug "$work/article.sql" ||
  { echo "the statements were not found in $WEB" >&2; exit 1; }

start_server() {
  "$@" "$WEB" >"$work/web.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 600); do
    curl -fs -o /dev/null http://127.0.0.1:8080/ && return 0
    sleep 0.1
  done
  echo "the server does not answer; its output:" >&2
  cat "$work/web.log" >&2
  exit 1
}
stop_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}
kib() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
# wrk's "812.00us", "1.20ms", "2.01s" in milliseconds.
ms() { awk -v v="$1" 'BEGIN {
  if (v ~ /us$/) printf "%.3f", v / 1000; else if (v ~ /ms$/) printf "%.3f", v + 0;
  else printf "%.3f", v * 1000 }'; }

# The pages serve what the data set holds.
start_server "${on_server[@]}"
articles_listed=$(curl -fs http://127.0.0.1:8080/ | grep -c '<li>' || true)
[ "$articles_listed" -eq 50 ] ||
  { echo "the home page lists $articles_listed articles, not 50" >&2; exit 1; }
curl -fs http://127.0.0.1:8080/77/vijest-dana | grep -q 'Arhivska vijest br. 27' ||
  { echo "the article page does not show article 77" >&2; exit 1; }

# Wake-ups of an idle server: its threads' context switches over 10 s, after a page of each
# kind (so that the pool, its connections and the statement deadline watch all exist) and the
# statement time-out's length (10 s), after which the deadline watch wakes one last time.
switches() {
  cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}'
}
curl -fs -o /dev/null http://127.0.0.1:8080/77/vijest-dana
sleep 11
switches_before=$(switches "$server_pid")
sleep 10
idle_wakeups=$(awk -v a="$switches_before" -v b="$(switches "$server_pid")" \
  'BEGIN {printf "%.1f", (b - a) / 10}')

# Memory per idle keep-alive connection, on a fresh server.
stop_server
start_server "${on_server[@]}"
python3 bench/site/client.py idle "$server_pid" "$IDLE" /1/vijest-dana >"$work/idle"
read -r per_idle idle_before idle_after <"$work/idle"
stop_server

# wrk: "requests/s p50(ms) p99(ms) maxRSS(KiB)"; fails on errors or statuses other than 200.
wrk_run() {
  local name=$1 conns=$2 path=$3 script=${4:-}
  local threads=$((conns < client_threads ? conns : client_threads))
  local rss=0 sampler
  (
    peak=0
    while kill -0 "$server_pid" 2>/dev/null; do
      now=$(kib "$server_pid" VmRSS); [ "${now:-0}" -gt "$peak" ] && peak=$now
      echo "$peak" >"$work/$name.rss"
      sleep 0.2
    done
  ) &
  sampler=$!
  "${on_client[@]}" wrk -t"$threads" -c"$conns" -d"${DURATION}s" --latency ${script:+-s "$script"} \
    "http://127.0.0.1:8080$path" >"$work/$name.wrk"
  kill "$sampler"; wait "$sampler" 2>/dev/null || true
  rss=$(cat "$work/$name.rss")
  if grep -qE 'Non-2xx|Socket errors' "$work/$name.wrk"; then
    echo "wrk $name: errors" >&2; cat "$work/$name.wrk" >&2; exit 1
  fi
  awk -v rss="$rss" '/Requests\/sec/ {rps = $2} $1 == "50%" {p50 = $2} $1 == "99%" {p99 = $2}
    END {print rps, p50, p99, rss}' "$work/$name.wrk"
}

# pgbench: "tps mean-latency(ms)".
pgbench_run() {
  local name=$1 clients=$2 file=$3
  local threads=$((clients < client_threads ? clients : client_threads))
  "${on_client[@]}" pgbench "$db" -n -M prepared -c "$clients" -j "$threads" -T "$DURATION" -f "$file" \
    -D "lo=$day_start" -D "hi=$day_end" -D slug=vijest-dana >"$work/$name.pgbench" 2>&1 ||
    { cat "$work/$name.pgbench" >&2; exit 1; }
  awk '/^tps =/ {tps = $3} /^latency average/ {lat = $4} END {print tps, lat}' "$work/$name.pgbench"
}

declare -A rps p50 p99 rss tps mean statements
start_server "${on_server[@]}"
for page in home article; do
  if [ $page = home ]; then path=/; script=; else path=/1/vijest-dana; script=bench/site/article.lua; fi
  # Warm the caches, the pool and the prepared statements.
  DURATION=2 wrk_run warm 8 "$path" "$script" >/dev/null
  DURATION=2 pgbench_run warm 8 "$work/$page.sql" >/dev/null
  for c in $CONNECTIONS; do
    echo "$page, $c connections" >&2
    # The profile: where the server's cores spend their time under the heaviest load.
    if [ "$PROFILE" = 1 ] && [ "$c" = "${CONNECTIONS##* }" ] && [ -n "${server_cores:-}" ]; then
      perf record -q -e cpu-clock -a -C "$server_cores" -g -o "$work/$page.perf" -- \
        sleep "$((DURATION > 2 ? DURATION - 1 : DURATION))" >/dev/null 2>&1 &
      perf_pid=$!
    fi
    ran_before=$(home_statements)
    wrk_run "$page$c" "$c" "$path" "$script" >"$work/row"
    statements[$page$c]=$(awk -v a="$ran_before" -v b="$(home_statements)" -v d="$DURATION" \
      'BEGIN {printf "%.0f", (b - a) / d}')
    if [ -f "$work/$page.perf" ]; then
      wait "$perf_pid"
      for sort in comm,dso sym; do
        perf report -i "$work/$page.perf" --no-children -g none --sort "$sort" --stdio 2>/dev/null |
          awk '/%/ && !/^#/ && ++n <= 40'
      done | cut -c1-200 >"bench/results/perf-$page.txt"
    fi
    read -r rps[$page$c] p50[$page$c] p99[$page$c] rss[$page$c] <"$work/row"
    pgbench_run "$page$c" "$c" "$work/$page.sql" >"$work/row"
    read -r tps[$page$c] mean[$page$c] <"$work/row"
  done
done
peak_rss=$(kib "$server_pid" VmHWM)
stop_server

# Instructions per request: perf's counter where the machine has one, else callgrind on a run
# of COUNTED sequential requests after a warm-up.
counter=callgrind
if perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]'; then counter=perf; fi
declare -A instructions
mkdir -p bench/results
for page in home article; do
  if [ $page = home ]; then path=/; else path="/{id}/vijest-dana"; fi
  if [ $counter = perf ]; then
    start_server "${on_server[@]}"
    python3 bench/site/client.py sequential 50 "$path"
    perf stat -x, -e instructions -p "$server_pid" -o "$work/$page.perf" &
    perf_pid=$!
    sleep 0.5
    python3 bench/site/client.py sequential "$COUNTED" "$path"
    kill -INT "$perf_pid"; wait "$perf_pid" || true
    total=$(awk -F, '$3 ~ /instructions/ {print $1}' "$work/$page.perf")
  else
    start_server "${on_server[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/$page.callgrind" \
      --instr-atstart=no
    python3 bench/site/client.py sequential 20 "$path"
    callgrind_control -i on "$server_pid" >/dev/null 2>&1
    python3 bench/site/client.py sequential "$COUNTED" "$path"
    callgrind_control -i off "$server_pid" >/dev/null 2>&1
    callgrind_control -d "$server_pid" >/dev/null 2>&1
    dump=$work/$page.callgrind.1
    total=$(awk '/^totals:/ {print $2; exit}' "$dump")
    if [ "$PROFILE" = 1 ]; then
      for inclusive in no yes; do
        callgrind_annotate --inclusive=$inclusive "$dump" >"$work/annotated"
        sed -n '/file:function/,+40p' "$work/annotated"
      done | sed "s|$root/||g" >"bench/results/profile-$page.txt"  # no paths of this machine
    fi
  fi
  stop_server
  instructions[$page]=$((total / COUNTED))
done

# --- the table --------------------------------------------------------------------------------
met() { awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN {
  ok = (op == ">=") ? a >= b : a <= b; print ok ? "met" : "missed" }'; }
file=bench/results/$(date +%F)-${cores}cores.md
{
  echo "## Site benchmark, $(date '+%F %H:%M %Z'), $cores cores"
  echo
  echo "$pinning; ${DURATION} s per run; data: 50 articles today (2-6 KB), 100,000 over two years;"
  echo "ceiling: pgbench -M prepared running the server's own statement with the same parameters."
  echo "Instructions per request by $counter over $COUNTED sequential requests."
  echo
  echo "| page | conns | req/s | p50 ms | p99 ms | ceiling tps | ceiling mean ms | req/s ÷ tps | p99 ÷ mean | home statements/s | server RSS MB | instr/request |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for page in home article; do
    for c in $CONNECTIONS; do
      k=$page$c
      ratio=$(awk -v a="${rps[$k]}" -v b="${tps[$k]}" 'BEGIN {printf "%.2f", a / b}')
      latency=$(awk -v a="$(ms "${p99[$k]}")" -v b="${mean[$k]}" 'BEGIN {printf "%.2f", a / b}')
      ran=; [ $page = home ] && ran=${statements[$k]}
      printf '| %s | %s | %.0f | %s | %s | %.0f | %s | %s | %s | %s | %s | %s |\n' "$page" "$c" \
        "${rps[$k]}" "$(ms "${p50[$k]}")" "$(ms "${p99[$k]}")" "${tps[$k]}" "${mean[$k]}" \
        "$ratio" "$latency" "$ran" "$(mib "${rss[$k]}")" "${instructions[$page]}"
    done
  done
  printf '| idle keep-alive | %s | | | | | | | | | +%s (%s B each) | |\n' "$IDLE" \
    "$(mib $((idle_after - idle_before)))" "$per_idle"
  echo
  echo "An idle server wakes $idle_wakeups times a second (context switches of its threads over 10 s)."
  echo
  echo "Targets:"
  target() {  # page, connections, least ratio
    local k=$1$2 ratio
    ratio=$(awk -v a="${rps[$k]}" -v b="${tps[$k]}" 'BEGIN {printf "%.2f", a / b}')
    echo "- $1 at $2: ratio $ratio ≥ $3: $(met "$ratio" '>=' "$3")"
  }
  for c in $CONNECTIONS; do
    case $c in
      8) target home 8 2; target article 8 0.8 ;;
      64) target home 64 5; target article 64 1.0
        for page in home article; do
          k=$page$c p99ms=$(ms "${p99[$page$c]}")
          echo "- $page at $c: p99 $p99ms ms ≤ 2 × ${mean[$k]} ms: $(met "$p99ms" '<=' "$(awk -v m="${mean[$k]}" 'BEGIN {print 2 * m}')")"
        done ;;
    esac
  done
  echo "- idle wake-ups $idle_wakeups per second = 0: $(met "$idle_wakeups" '<=' 0)"
  echo "- per idle connection $per_idle B < 8192 B: $(met "$per_idle" '<=' 8191)"
  echo "- peak RSS under load (VmHWM) $(mib "$peak_rss") MB < 64 MB: $(met "$peak_rss" '<=' 65535)"
} | tee "$file"
echo "written to $file" >&2
