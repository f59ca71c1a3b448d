# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# The ceiling: pgbench -M prepared running the very statements the server sends, taken from its
# binary, with the same parameters: the local day's bounds written as the server writes them, a
# random article id. Sourced by run.sh.

statement() { grep -m1 "from articles where $1" "$work/strings"; }

write_ceiling_statements() {
  strings "$WEB" >"$work/strings"
  day_start=$(date -d 'today 00:00' '+%F %T%:z')
  day_end=$(date -d 'tomorrow 00:00' '+%F %T%:z')
  # shellcheck disable=SC2016 # $1 and $2 are the statement's placeholders
  statement 'created_at' | sed 's/\$1/:lo/; s/\$2/:hi/' >"$work/home.sql"
  {
    echo "\\set id random(1, $ARTICLES)"
    # shellcheck disable=SC2016
    statement 'id =' | sed 's/\$1/:id/; s/\$2/:slug/'
  } >"$work/article.sql"
  if [ ! -s "$work/home.sql" ] || ! grep -q :slug "$work/article.sql"; then
    echo "the statements were not found in $WEB" >&2
    exit 1
  fi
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
