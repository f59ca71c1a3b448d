#!/usr/bin/env bash
# What counting costs: the site's req/s with its metrics listener off and on (NEWSFRONT_METRICS,
# scraped every second meanwhile), in alternating runs of the same sitting (each round swaps which
# goes first), on the data set and pinning of run.sh; then the instructions per request of each
# page, off and on. Prints a Markdown table: the median of each page's runs at each connection
# count and the change with metrics on, and the instructions.
#
#   bench/site/metrics.sh     (as root, from anywhere)
#
# Settings: DURATION (seconds per run, 10), CONNECTIONS ("8 64"), ROUNDS (off/on pairs, 4),
# COUNTED (requests of the instruction count, 200), SERVER_CORES, CLIENT_CORES and WEB as for
# run.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

DURATION=${DURATION:-10}
CONNECTIONS=${CONNECTIONS:-8 64}
ROUNDS=${ROUNDS:-4}
COUNTED=${COUNTED:-200}
PROFILE=0
ARTICLES=100050
WEB=${WEB:-build/release/web}
export DURATION CONNECTIONS ROUNDS COUNTED PROFILE ARTICLES WEB
: "${PGPASSWORD:=$(scripts/password.sh)}"
export PGPASSWORD

if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/site/metrics.sh needs root: it makes a network namespace" >&2
    exit 1
  fi
  cmake --preset release >/dev/null
  cmake --build --preset release --target web >/dev/null
  exec unshare --net -- "$0" --inside
fi

# shellcheck source-path=SCRIPTDIR/../..
. bench/site/cluster.sh
. bench/site/data.sh
. bench/site/server.sh
. bench/site/load.sh
. bench/site/profile.sh

ip link set lo up
work=$(mktemp -d /tmp/site-bench.XXXXXX)
chmod 755 "$work"
scraper=
cleanup() {
  [ -n "$scraper" ] && kill "$scraper" 2>/dev/null
  end_server
  stop_cluster
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

pin_cores

start_cluster
load_data

metrics_listener() {
  if [ "$1" = on ]; then export NEWSFRONT_METRICS=127.0.0.1:9464; else unset NEWSFRONT_METRICS; fi
}

declare -A runs
for round in $(seq "$ROUNDS"); do
  order="off on"
  if [ $((round % 2)) = 0 ]; then order="on off"; fi
  for metrics in $order; do
    metrics_listener $metrics
    start_server "${on_server[@]}"
    if [ $metrics = on ]; then
      # As a Prometheus scraping every second would, from the client cores.
      ("${on_client[@]}" bash -c \
        'while curl -fs -o /dev/null http://127.0.0.1:9464/metrics; do sleep 1; done') &
      scraper=$!
    fi
    for page in home article; do
      page_target $page
      DURATION=2 wrk_run warm 8 "$path" "$script" >/dev/null
      for c in $CONNECTIONS; do
        echo "round $round, metrics $metrics: $page, $c connections" >&2
        read -r rps _ <<<"$(wrk_run "$page$c$metrics" "$c" "$path" "$script")"
        runs[$page$c$metrics]="${runs[$page$c$metrics]:-} $rps"
      done
    done
    if [ -n "$scraper" ]; then kill "$scraper"; wait "$scraper" 2>/dev/null || true; scraper=; fi
    stop_server
  done
done

declare -A counted
for metrics in off on; do
  metrics_listener $metrics
  count_instructions
  for page in home article; do counted[$page$metrics]=${instructions[$page]}; done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "| page | conns | req/s off (runs) | req/s on (runs) | on vs off (medians) |"
echo "|---|---:|---|---|---:|"
for page in home article; do
  for c in $CONNECTIONS; do
    off=$(median <<<"${runs[${page}${c}off]}")
    on=$(median <<<"${runs[${page}${c}on]}")
    echo "| $page | $c | $off (${runs[${page}${c}off]# }) | $on (${runs[${page}${c}on]# }) |" \
      "$(awk -v a="$on" -v b="$off" 'BEGIN {printf "%+.1f %%", (a / b - 1) * 100}') |"
  done
done
echo
echo "| page | instructions/request off | on | on vs off |"
echo "|---|---:|---:|---:|"
for page in home article; do
  echo "| $page | ${counted[${page}off]} | ${counted[${page}on]} |" \
    "$(awk -v a="${counted[${page}on]}" -v b="${counted[${page}off]}" 'BEGIN {printf "%+.2f %%", (a / b - 1) * 100}') |"
done
