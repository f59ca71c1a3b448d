# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# The tables of the run and the targets the last binary meets, in Markdown; with BEFORE= every
# figure of the two binaries side by side. Sourced by run.sh.

# wrk's "812.00us", "1.20ms", "2.01s" in milliseconds.
ms() { awk -v v="$1" 'BEGIN {
  if (v ~ /us$/) printf "%.3f", v / 1000; else if (v ~ /ms$/) printf "%.3f", v + 0;
  else printf "%.3f", v * 1000 }'; }
met() { awk -v a="$1" -v op="$2" -v b="$3" 'BEGIN {
  ok = (op == ">=") ? a >= b : a <= b; print ok ? "met" : "missed" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# A header cell per label for each figure: "req/s before | req/s after".
heads() {
  local figure l
  for figure in "$@"; do
    for l in "${labels[@]}"; do
      if [ ${#labels[@]} -gt 1 ]; then printf ' %s %s |' "$figure" "$l"; else printf ' %s |' "$figure"; fi
    done
  done
}
# The alignment row: the first column text, the other N - 1 figures.
rule() { printf '|---|%s\n' "$(printf -- '---:|%.0s' $(seq $(($1 - 1))))"; }

# "16, busiest 9 %" from backends_finish's line.
busy() { [ -n "$1" ] && awk '{printf "%d, busiest %d %%", $1, $2}' <<<"$1"; }

# The figures each row of the main table gives, for one label: req/s, its ratio to the ceiling
# and p99 at every count; statements per reply; backends under the heaviest load, system calls
# at 8 clients and instructions of sequential requests on the rows of those counts.
cells() {
  local page=$1 c=$2 l k figure
  for figure in rps ratio p99 per_reply backends syscalls instructions; do
    for l in "${labels[@]}"; do
      k=$l$page$c
      case $figure in
        rps) printf ' %.0f |' "${rps[$k]}" ;;
        ratio) printf ' %s |' "$(ratio "${rps[$k]}" "${tps[$page$c]}")" ;;
        p99) printf ' %s |' "$(ms "${p99[$k]}")" ;;
        per_reply) printf ' %s |' "${per_reply[$k]}" ;;
        backends) printf ' %s |' "$(busy "${backends[$k]:-}")" ;;
        syscalls) printf ' %s |' "$([ "$c" = 8 ] && echo "${syscalls[$l$page]}")" ;;
        instructions) printf ' %s |' "$([ "$c" = 1 ] && echo "${instructions[$l$page]}")" ;;
      esac
    done
  done
}

main_table() {
  local page c
  echo "| page | conns | ceiling tps | ceiling mean ms |$(heads 'req/s' '÷ ceiling' 'p99 ms' \
    'statements/reply' 'backends busy' 'syscalls/request' 'instr/request')"
  rule $((4 + 7 * ${#labels[@]}))
  for page in home article; do
    for c in $CONNECTIONS; do
      printf '| %s | %s | %.0f | %s |%s\n' "$page" "$c" "${tps[$page$c]}" "${mean[$page$c]}" \
        "$(cells "$page" "$c")"
    done
  done
}

memory_table() {
  local l
  echo "| binary | idle wake-ups/s | $IDLE idle keep-alive MB | B each | peak RSS under load MB |"
  rule 5
  for l in "${labels[@]}"; do
    printf '| %s | %s | +%s | %s | %s |\n' "$l: $(basename "${binary[$l]}")" "${wakeups[$l]}" \
      "$(mib "${idle_growth[$l]}")" "${per_idle[$l]}" "$(mib "${peak_rss[$l]}")"
  done
}

# Each backend's count of samples that found it active.
backends_table() {
  local page l k
  echo "| page | binary | backends seen active | busiest's share | samples per backend (fewest-most) | active at once (mean) | samples |"
  rule 7
  for page in home article; do
    for l in "${labels[@]}"; do
      k=$l$page${CONNECTIONS##* }
      awk -v p="$page" -v l="$l" '{printf "| %s | %s | %d | %d %% | %d-%d | %.1f | %d |\n",
        p, l, $1, $2, $3, $4, $5, $6}' <<<"${backends[$k]}"
    done
  done
}

# The calls most made per request in any run, then the total.
syscalls_table() {
  local page l names name
  names=$(cat "$work"/*.calls | awk '$1 != "total" && $2 > m[$1] {m[$1] = $2}
    END {for (n in m) print m[n], n}' | sort -rn | head -8 | awk '{print $2}')
  echo "| call |$(for page in home article; do for l in "${labels[@]}"; do printf ' %s %s |' "$page" "$l"; done; done)"
  rule $((1 + 2 * ${#labels[@]}))
  for name in $names total; do
    printf '| %s |' "$name"
    for page in home article; do
      for l in "${labels[@]}"; do
        printf ' %s |' "$(awk -v n="$name" '$1 == n {c = $2} END {print c == "" ? "0.00" : c}' "$work/$l$page.calls")"
      done
    done
    echo
  done
}

target() {  # page, connections, least ratio
  local r
  r=$(ratio "${rps[$last$1$2]}" "${tps[$1$2]}")
  echo "- $1 at $2: ratio $r ≥ $3: $(met "$r" '>=' "$3")"
}

report() {
  local c page p99ms k last=${labels[-1]} l
  echo "## Site benchmark, $(date '+%F %H:%M %Z'), $cores cores"
  echo
  for l in "${labels[@]}"; do echo "- $l: \`${binary[$l]}\`"; done
  echo
  echo "$pinning; ${DURATION} s per run; data: 50 articles today (2-6 KB), 100,000 over two years;"
  echo "ceiling: pgbench -M prepared running the server's own statement with the same parameters"
  echo "(once for all binaries). Statements per reply: the calls of the two statements in"
  echo "pg_stat_statements, reset before each run, over the replies wrk counted. Backends busy: the"
  echo "site's backends found active by samples of pg_stat_activity every 10 ms under ${CONNECTIONS##* }"
  echo "connections. System calls per request: strace -f -c over ${traced_seconds} s of 8 keep-alive clients (article pages over 20 articles)."
  echo "Instructions per request by $counter over $COUNTED sequential requests."
  echo
  main_table
  echo
  memory_table
  echo
  echo "Backends under ${CONNECTIONS##* } connections:"
  echo
  backends_table
  echo
  echo "System calls per request under strace, 8 connections (the 8 most made, then all):"
  echo
  syscalls_table
  echo
  echo "Targets ($last):"
  for c in $CONNECTIONS; do
    case $c in
      8) target home 8 2; target article 8 0.8 ;;
      64) target home 64 5; target article 64 1.0
        for page in home article; do
          k=$page$c p99ms=$(ms "${p99[$last$page$c]}")
          echo "- $page at $c: p99 $p99ms ms ≤ 2 × ${mean[$k]} ms: $(met "$p99ms" '<=' "$(awk -v m="${mean[$k]}" 'BEGIN {print 2 * m}')")"
        done ;;
    esac
  done
  echo "- idle wake-ups ${wakeups[$last]} per second = 0: $(met "${wakeups[$last]}" '<=' 0)"
  echo "- per idle connection ${per_idle[$last]} B < 8192 B: $(met "${per_idle[$last]}" '<=' 8191)"
  echo "- peak RSS under load (VmHWM) $(mib "${peak_rss[$last]}") MB < 64 MB: $(met "${peak_rss[$last]}" '<=' 65535)"
}
