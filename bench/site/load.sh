# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# The load: wrk on each page at each connection count, the statements the database ran for it
# counted, the backends it kept busy sampled and the server profiled under the heaviest; then
# the ceiling, pgbench at the same counts. Results are keyed by the binary's label, the page and
# the count. Sourced by run.sh.

declare -A rps p99 replies per_reply backends tps mean

# The cores of the server and PostgreSQL (SERVER_CORES, 0-1) and of the load (CLIENT_CORES, the
# others), the prefixes that pin each there and wrk's threads; unpinned below 4 cores.
pin_cores() {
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
}

# The wrk target of a page: its path, and the script choosing the article.
page_target() {
  if [ "$1" = home ]; then path=/; script=; else path=/1/vijest-dana; script=bench/site/article.lua; fi
}

# wrk: "requests/s p99 replies"; fails on errors or statuses other than 200.
wrk_run() {
  local name=$1 conns=$2 path=$3 script=${4:-}
  local threads=$((conns < client_threads ? conns : client_threads))
  "${on_client[@]}" wrk -t"$threads" -c"$conns" -d"${DURATION}s" --latency ${script:+-s "$script"} \
    "http://127.0.0.1:8080$path" >"$work/$name.wrk"
  if grep -qE 'Non-2xx|Socket errors' "$work/$name.wrk"; then
    echo "wrk $name: errors" >&2; cat "$work/$name.wrk" >&2; exit 1
  fi
  awk '/Requests\/sec/ {rps = $2} $1 == "99%" {p99 = $2} / requests in / {n = $1}
    END {print rps, p99, n}' "$work/$name.wrk"
}

# On a running server.
measure_pages() {
  local page path script c k heaviest=${CONNECTIONS##* }
  for page in home article; do
    page_target $page
    # Warm the caches, the pool and the prepared statements.
    DURATION=2 wrk_run warm 8 "$path" "$script" >/dev/null
    for c in $CONNECTIONS; do
      echo "$label${label:+: }$page, $c connections" >&2
      k=$label$page$c
      profile_start "$page" "$c"
      [ "$c" = "$heaviest" ] && backends_start "$k"
      reset_statements
      wrk_run "$k" "$c" "$path" "$script" >"$work/row"
      read -r "rps[$k]" "p99[$k]" "replies[$k]" <"$work/row"
      per_reply[$k]=$(awk -v s="$(page_statements)" -v n="${replies[$k]}" 'BEGIN {printf "%.2f", s / n}')
      [ "$c" = "$heaviest" ] && backends[$k]=$(backends_finish "$k")
      profile_finish "$page"
    done
  done
}

# The ceiling, once for every binary measured: the same statements at the same counts.
measure_ceiling() {
  local page c
  for page in home article; do
    DURATION=2 pgbench_run warm 8 "$work/$page.sql" >/dev/null
    for c in $CONNECTIONS; do
      echo "ceiling: $page, $c clients" >&2
      pgbench_run "$page$c" "$c" "$work/$page.sql" >"$work/row"
      read -r "tps[$page$c]" "mean[$page$c]" <"$work/row"
    done
  done
}
