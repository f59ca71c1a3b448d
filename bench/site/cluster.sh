# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# The private PostgreSQL cluster the site reads, made in $work/pg by the tests' cluster helper,
# which gives it the role pelmora, the database ziredizazo and its table. Sourced by run.sh.

db="host=127.0.0.1 port=5432 user=pelmora dbname=ziredizazo sslmode=disable"

# Started on the server cores: its backends inherit them from the postmaster. pg_stat_statements
# counts the statements the database runs, to show how many replies one statement serves.
start_cluster() {
  "${on_server[@]}" python3 tests/private_db.py up "$work/pg" \
    --set max_connections=200 --set shared_preload_libraries=pg_stat_statements \
    --site --extension pg_stat_statements >/dev/null
}

stop_cluster() {
  python3 tests/private_db.py down "$work/pg" || true
}

# As the superuser over the cluster's socket: it sees every session, and it is not the site's role.
admin_sql() {
  runuser -u postgres -- psql -X -q -t -A -h "$work/pg" -d ziredizazo "$@"
}

reset_statements() { admin_sql -c "select pg_stat_statements_reset()" >/dev/null; }

# The site's two statements (the day listing and the article lookup) run since the last reset.
page_statements() {
  admin_sql -c "select coalesce(sum(calls), 0) from pg_stat_statements
    where userid = 'pelmora'::regrole and query like '%from articles where%'"
}
