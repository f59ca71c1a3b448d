# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# The idle server: how often it wakes, and what an idle keep-alive connection costs it. Sourced
# by run.sh. Results are kept under the binary's label.

declare -A wakeups per_idle idle_growth

switches() {
  cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}'
}

# Wake-ups of an idle server: its threads' context switches over 10 s, after a page of each
# kind (so that the pool, its connections and the statement deadline watch all exist) and the
# statement time-out's length (10 s), after which the deadline watch wakes one last time.
measure_wakeups() {
  local switches_before
  curl -fs -o /dev/null http://127.0.0.1:8080/77/vijest-dana
  sleep 11
  switches_before=$(switches "$server_pid")
  sleep 10
  wakeups[$label]=$(awk -v a="$switches_before" -v b="$(switches "$server_pid")" \
    'BEGIN {printf "%.1f", (b - a) / 10}')
}

# Memory per idle keep-alive connection, on a fresh server.
measure_idle_connections() {
  local before after
  python3 bench/site/client.py idle "$server_pid" "$IDLE" /1/vijest-dana >"$work/idle"
  read -r "per_idle[$label]" before after <"$work/idle"
  idle_growth[$label]=$((after - before))
}
