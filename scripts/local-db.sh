#!/usr/bin/env bash
# Makes a local PostgreSQL serve on 127.0.0.1:5432 with the role pelmora (password PGPASSWORD),
# the database ziredizazo with its articles table and demo articles, and the test database
# ziredizazo_test, which the tests fill themselves. Safe to run again: it only adds what is
# missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
: "${PGPASSWORD:?PGPASSWORD must be set (the Makefile sets it)}"

# psql as the cluster's superuser, over its local socket.
if [ "$(id -u)" -eq 0 ]; then
  if ! command -v pg_lsclusters >/dev/null; then
    echo "PostgreSQL is not installed; run scripts/install-deps.sh" >&2
    exit 1
  fi
  version=$(find /usr/lib/postgresql -mindepth 1 -maxdepth 1 -printf '%f\n' | sort -V | tail -n 1)
  if ! pg_lsclusters -h | awk -v v="$version" '$1 == v && $2 == "main"' | grep -q .; then
    pg_createcluster "$version" main --port 5432 >/dev/null
  fi
  if ! pg_lsclusters -h | awk -v v="$version" '$1 == v && $2 == "main" && $4 == "online"' | grep -q .; then
    pg_ctlcluster "$version" main start
  fi
  superuser() { runuser -u postgres -- psql -X -q -v ON_ERROR_STOP=1 "$@"; }
else
  # Without root: a private cluster under .local/db, owned by this user, kept between runs; made
  # and started as the tests make theirs.
  python3 "$root/tests/private_db.py" up "$root/.local/db"
  superuser() { psql -X -q -v ON_ERROR_STOP=1 -h "$root/.local/db" -p 5432 -U postgres "$@"; }
fi

for _ in $(seq 50); do
  superuser -d postgres -c 'select 1' >/dev/null 2>&1 && break
  sleep 0.2
done

# On standard input: the postgres user may not read this checkout.
superuser -d postgres <"$root/scripts/site-role.sql"
superuser -d postgres <<'SQL'
select 'create database ziredizazo_test owner pelmora encoding ''UTF8'' template template0'
 where not exists (select from pg_database where datname = 'ziredizazo_test')
\gexec
SQL

as_pelmora() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 "host=127.0.0.1 port=5432 user=pelmora sslmode=disable dbname=$1" "${@:2}"; }
as_pelmora ziredizazo -f "$root/scripts/schema.sql"
as_pelmora ziredizazo -f "$root/scripts/demo-articles.sql"
echo "PostgreSQL serves ziredizazo on 127.0.0.1:5432"
