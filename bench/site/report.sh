# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# The table of the run and the targets it meets, in Markdown. Sourced by run.sh.

# wrk's "812.00us", "1.20ms", "2.01s" in milliseconds.
ms() { awk -v v="$1" 'BEGIN {
  if (v ~ /us$/) printf "%.3f", v / 1000; else if (v ~ /ms$/) printf "%.3f", v + 0;
  else printf "%.3f", v * 1000 }'; }
met() { awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN {
  ok = (op == ">=") ? a >= b : a <= b; print ok ? "met" : "missed" }'; }

target() {  # page, connections, least ratio
  local k=$1$2 ratio
  ratio=$(awk -v a="${rps[$k]}" -v b="${tps[$k]}" 'BEGIN {printf "%.2f", a / b}')
  echo "- $1 at $2: ratio $ratio ≥ $3: $(met "$ratio" '>=' "$3")"
}

report() {
  local page c k ratio latency ran p99ms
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
}
