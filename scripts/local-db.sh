#!/usr/bin/env bash
# Makes a local PostgreSQL serve on 127.0.0.1:5432 with the role pelmora (password PGPASSWORD),
# the database ziredizazo with its articles table and demo articles, and the test database ziredizazo_test,
# which the tests fill themselves. Safe to run again: it only adds what is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
: "${PGPASSWORD:?PGPASSWORD must be set (the Makefile sets it)}"

# psql as the cluster's superuser, over its local socket.
if [ "$(id -u)" -eq 0 ]; then
  if ! command -v pg_lsclusters >/dev/null; then
    echo "PostgreSQL is not installed; run scripts/install-deps.sh" >&2
    exit 1
  fi
  version=$(ls /usr/lib/postgresql | sort -V | tail -n 1)
  if ! pg_lsclusters -h | awk -v v="$version" '$1 == v && $2 == "main"' | grep -q .; then
    pg_createcluster "$version" main --port 5432 >/dev/null
  fi
  if ! pg_lsclusters -h | awk -v v="$version" '$1 == v && $2 == "main" && $4 == "online"' | grep -q .; then
    pg_ctlcluster "$version" main start
  fi
  superuser() { runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 "$@"; }
else
  # Without root: a private cluster under .local/pg, owned by this user.
  pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  data="$root/.local/pg"
  if [ ! -f "$data/PG_VERSION" ]; then
    mkdir -p "$data"
    "$pgbin/initdb" -D "$data" -E UTF8 --locale=C.UTF-8 --auth-local=peer --auth-host=scram-sha-256 >/dev/null
  fi
  if ! "$pgbin/pg_ctl" -D "$data" status >/dev/null 2>&1; then
    "$pgbin/pg_ctl" -D "$data" -l "$root/.local/pg.log" -w \
      -o "-c listen_addresses=127.0.0.1 -c port=5432 -c unix_socket_directories=$root/.local" start >/dev/null
  fi
  superuser() { psql -X -q -v ON_ERROR_STOP=1 -h "$root/.local" -p 5432 "$@"; }
fi

for _ in $(seq 50); do
  superuser -d postgres -c 'select 1' >/dev/null 2>&1 && break
  sleep 0.2
done

superuser -d postgres -v pw="$PGPASSWORD" <<'SQL'
select 'create role pelmora login' where not exists (select from pg_roles where rolname = 'pelmora')
\gexec
alter role pelmora password :'pw';
select 'create database ziredizazo owner pelmora encoding ''UTF8'' template template0'
 where not exists (select from pg_database where datname = 'ziredizazo')
\gexec
select 'create database ziredizazo_test owner pelmora encoding ''UTF8'' template template0'
 where not exists (select from pg_database where datname = 'ziredizazo_test')
\gexec
SQL

as_pelmora() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 "host=127.0.0.1 port=5432 user=pelmora sslmode=disable dbname=$1" "${@:2}"; }
as_pelmora ziredizazo -f "$root/scripts/schema.sql"
as_pelmora ziredizazo -f "$root/scripts/demo-articles.sql"
echo "PostgreSQL serves ziredizazo on 127.0.0.1:5432"
