# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# Which backends the server keeps busy under load: one session samples pg_stat_activity every
# 10 ms (clearing its snapshot each time, which a transaction would otherwise keep) and counts,
# for each backend of the site's role, the samples that found it active. Sourced by run.sh.

backends_sql() {
  local seconds=$1
  cat <<SQL
create temp table seen (pid int);
do \$\$
declare
  stop timestamptz := clock_timestamp() + interval '$seconds s';
  samples int := 0;
begin
  while clock_timestamp() < stop loop
    perform pg_stat_clear_snapshot();
    insert into seen select pid from pg_stat_activity
      where usename = 'pelmora' and state = 'active';
    samples := samples + 1;
    perform pg_sleep(0.01);
  end loop;
  perform set_config('bench.samples', samples::text, false);
end \$\$;
select count(*), coalesce(max(n), 0), coalesce(min(n), 0), coalesce(sum(n), 0),
  current_setting('bench.samples')
  from (select count(*) as n from seen group by pid) per_backend;
SQL
}

# Alongside a wrk run of DURATION seconds: skips its first half second, while wrk connects, and
# its last, while it winds down.
backends_start() {
  local name=$1
  (
    sleep 0.5
    backends_sql "$((DURATION > 2 ? DURATION - 1 : 1))" | admin_sql -F ' ' >"$work/$name.backends"
  ) &
  backends_pid=$!
}

# "distinct busiest-share% fewest-samples most-samples mean-active samples".
backends_finish() {
  local name=$1
  wait "$backends_pid"
  awk '{printf "%d %.0f %d %d %.1f %d\n", $1, $4 ? 100 * $2 / $4 : 0, $3, $2,
    $5 ? $4 / $5 : 0, $5}' "$work/$name.backends"
}
