# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# The load: wrk on each page at each connection count, each run followed by the ceiling's at the
# same count, the home page's statements counted meanwhile, the heaviest run profiled when asked.
# Sourced by run.sh.

declare -A rps p50 p99 rss tps mean statements

# wrk: "requests/s p50(ms) p99(ms) maxRSS(KiB)"; fails on errors or statuses other than 200.
wrk_run() {
  local name=$1 conns=$2 path=$3 script=${4:-}
  local threads=$((conns < client_threads ? conns : client_threads))
  local peak_kib=0 sampler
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
  peak_kib=$(cat "$work/$name.rss")
  if grep -qE 'Non-2xx|Socket errors' "$work/$name.wrk"; then
    echo "wrk $name: errors" >&2; cat "$work/$name.wrk" >&2; exit 1
  fi
  awk -v rss="$peak_kib" '/Requests\/sec/ {rps = $2} $1 == "50%" {p50 = $2} $1 == "99%" {p99 = $2}
    END {print rps, p50, p99, rss}' "$work/$name.wrk"
}

# On a running server.
measure_pages() {
  local page path script c ran_before k
  for page in home article; do
    if [ $page = home ]; then path=/; script=; else path=/1/vijest-dana; script=bench/site/article.lua; fi
    # Warm the caches, the pool and the prepared statements.
    DURATION=2 wrk_run warm 8 "$path" "$script" >/dev/null
    DURATION=2 pgbench_run warm 8 "$work/$page.sql" >/dev/null
    for c in $CONNECTIONS; do
      echo "$page, $c connections" >&2
      k=$page$c
      profile_start "$page" "$c"
      ran_before=$(home_statements)
      wrk_run "$k" "$c" "$path" "$script" >"$work/row"
      statements[$k]=$(awk -v a="$ran_before" -v b="$(home_statements)" -v d="$DURATION" \
        'BEGIN {printf "%.0f", (b - a) / d}')
      profile_finish "$page"
      read -r "rps[$k]" "p50[$k]" "p99[$k]" "rss[$k]" <"$work/row"
      pgbench_run "$k" "$c" "$work/$page.sql" >"$work/row"
      read -r "tps[$k]" "mean[$k]" <"$work/row"
    done
  done
}
