# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# The binary under measurement, started with a prefix (taskset, valgrind) from the repository
# root, and its memory as /proc shows it. Sourced by run.sh.

server_pid=
# The binary start_server runs, and the label its results are kept under (with BEFORE= in run.sh,
# "before" and "after"; empty otherwise).
web=$WEB
label=

start_server() {
  "$@" "$web" >"$work/web.log" 2>&1 &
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

# On the way out, whatever state the run stopped in.
end_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then kill "$server_pid"; fi
}

# A field of /proc/PID/status in KiB (VmRSS, VmHWM).
kib() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
