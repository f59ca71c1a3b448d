# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# Where the server's time goes: with PROFILE=1, perf samples of the server cores under the
# heaviest load of each page; and the instructions per request, by perf's counter where the
# machine has one, else by callgrind (with PROFILE=1 also its counts by function). Profiles go to
# bench/results/perf-<page>.txt and profile-<page>.txt. Sourced by run.sh.

# Committed profiles name files relative to the repository, never by this machine's paths.
strip_paths() { sed -e "s|$root/||g" -e "s|$work/||g"; }

# Before the wrk run of a page at a connection count: samples it when it is the heaviest.
profile_start() {
  local page=$1 c=$2
  if [ "$PROFILE" = 1 ] && [ "$c" = "${CONNECTIONS##* }" ] && [ -n "${server_cores:-}" ]; then
    perf record -q -e cpu-clock -a -C "$server_cores" -g -o "$work/$page.perf" -- \
      sleep "$((DURATION > 2 ? DURATION - 1 : DURATION))" >/dev/null 2>&1 &
    perf_pid=$!
  fi
}

# After it: the samples by program and library, then by function.
profile_finish() {
  local page=$1 sort
  if [ -f "$work/$page.perf" ]; then
    wait "$perf_pid"
    for sort in comm,dso sym; do
      perf report -i "$work/$page.perf" --no-children -g none --sort "$sort" --stdio 2>/dev/null |
        awk '/%/ && !/^#/ && ++n <= 40'
    done | strip_paths | cut -c1-200 >"bench/results/perf-$page.txt"
  fi
}

# Instructions per request over COUNTED sequential requests after a warm-up, on a server of its
# own for each page, kept under the binary's label.
declare -A instructions
count_instructions() {
  local page path total dump inclusive
  counter=callgrind
  if perf stat -x, -e instructions true 2>&1 | grep -q '^[0-9]'; then counter=perf; fi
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
      # Under callgrind's slowness the pool may log a connection in meanwhile (a stall, an idle
      # one let go): that is not the requests' own work.
      login=$(callgrind_annotate --inclusive=yes "$dump" 2>/dev/null |
        awk '/:PQconnectPoll / {gsub(",", "", $1); print $1; exit}')
      total=$((total - ${login:-0}))
      if [ "$PROFILE" = 1 ]; then
        for inclusive in no yes; do
          callgrind_annotate --inclusive=$inclusive "$dump" >"$work/annotated"
          sed -n '/file:function/,+40p' "$work/annotated"
        done | strip_paths >"bench/results/profile-$page.txt"
      fi
    fi
    stop_server
    instructions[$label$page]=$((total / COUNTED))
  done
}
