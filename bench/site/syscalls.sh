# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# System calls per reply: strace -f -c on every thread of the running server over 5 s of 8
# keep-alive clients on each page (articles 1 to 20), its counts divided by the replies wrk counted. strace slows
# the server down, so these runs give calls only, never a rate. Sourced by run.sh.

declare -A syscalls  # calls per reply, by label and page
traced_seconds=5

# "name calls" for each call in strace's summary, "total" last.
strace_counts() {
  awk '/^-/ {rules++; next} rules >= 1 && NF >= 5 {print $NF, $4}' "$1"
}

# On a running, warm server.
measure_syscalls() {
  local page path script k tracer
  for page in home article; do
    page_target $page
    k=$label$page
    echo "$label${label:+: }$page, system calls" >&2
    strace -f -c -o "$work/$k.strace" -p "$server_pid" 2>"$work/$k.attach" &
    tracer=$!
    for _ in $(seq 100); do grep -q attached "$work/$k.attach" && break; sleep 0.05; done
    grep -q attached "$work/$k.attach" ||
      { echo "strace does not attach to the server:" >&2; cat "$work/$k.attach" >&2; exit 1; }
    # Article pages over 20 articles, so that readers of one article sometimes meet.
    ARTICLES=20 DURATION=$traced_seconds wrk_run "$k-traced" 8 "$path" "$script" >"$work/row"
    kill -INT "$tracer"; wait "$tracer" || true
    read -r _ _ "replies[$k-traced]" <"$work/row"
    strace_counts "$work/$k.strace" |
      awk -v n="${replies[$k-traced]}" '{printf "%s %.2f\n", $1, $2 / n}' >"$work/$k.calls"
    syscalls[$k]=$(awk '$1 == "total" {print $2}' "$work/$k.calls")
  done
}
