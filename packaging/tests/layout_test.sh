#!/usr/bin/env bash
# Installs the project into a staging root as the package lays it out and runs the installed
# binary the way the unit does (its WorkingDirectory, the password from the environment), to
# check what the operator documentation promises: overriding templates from web/data, and the
# texts shown when the password is wrong, a template is broken or the port is taken.
# Usage: layout_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
# As under `make test`; run alone, the checkout's local database password.
PGPASSWORD=${PGPASSWORD-$("$source/scripts/password.sh")}
export PGPASSWORD
tmp=$(mktemp -d)
server=
cleanup() {
  stop_server
  rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >"$tmp/install.log" ||
  { cat "$tmp/install.log" >&2; exit 1; }
root=$tmp/root
unit=$root/lib/systemd/system/newsfront-web.service
setting() { sed -n "s/^$1=//p" "$unit"; }
binary=$root$(setting ExecStart)
home=$root$(setting WorkingDirectory)
overrides=$root/etc/newsfront/templates
# web/data points at the host's /etc/newsfront/templates; here it is the staging root's.
ln -sfn "$overrides" "$home/web/data"

# CTest's RESOURCE_LOCK orders the tests of one run; this lock, the one the end-to-end tests take,
# keeps other checkouts on this machine off the port and the database while it is held.
exec 9>>"${TMPDIR:-/tmp}/newsfront-e2e.lock"
flock 9
listening() { (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; }
if listening; then
  echo "FAIL: something already listens on 127.0.0.1:8080" >&2
  exit 1
fi

# start_server NAME [env assignments...]: runs the installed binary in the background.
start_server() {
  local name=$1
  shift
  (cd "$home" && exec env "$@" "$binary") >"$tmp/$name.out" 2>"$tmp/$name.err" &
  server=$!
  for _ in $(seq 100); do
    ss -Hltnp 'sport = :8080' | grep -q "pid=$server," && return 0
    kill -0 $server 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: the server ($name) did not start" >&2
  cat "$tmp/$name.out" "$tmp/$name.err" >&2
  exit 1
}
stop_server() {
  [ -n "$server" ] || return 0
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
}
get_home() {
  curl -sS --max-time 20 -o "$tmp/body" -w '%{http_code}' http://127.0.0.1:8080/
}

# An override in web/data replaces the packaged homeHTML; the packaged files are still read.
cat >"$overrides/home.html" <<'EOF'
{{define "homeHTML"}}<!DOCTYPE html>
<html><head><title>{{.title}}</title></head>
<body><p id="local-home">{{.title}}: {{len .articles}}</p></body></html>{{end}}
EOF
chmod 0644 "$overrides/home.html"
start_server overridden
code=$(get_home)
[ "$code" = 200 ] || fail "/ answered $code: $(head -c 300 "$tmp/body")"
grep -q '<p id="local-home">Pocetna: [0-9]*</p>' "$tmp/body" ||
  fail "/ is not the overriding homeHTML: $(head -c 300 "$tmp/body")"
expected=$(cd "$home" && for d in web/tpl web/data; do LC_ALL=C ls -d "$d"/*.html; done |
  sed 's/^/Template found:  /')
[ "$(cat "$tmp/overridden.out")" = "$expected" ] ||
  fail "start printed '$(cat "$tmp/overridden.out")', want '$expected'"

# A second instance finds the port taken: one fatal line and status 1.
status=0
(cd "$home" && exec timeout 10 "$binary") >/dev/null 2>"$tmp/second.err" || status=$?
[ $status -eq 1 ] || fail "a second instance exited with $status, want 1"
grep -qxE '[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} listen tcp 127\.0\.0\.1:8080: bind: Address already in use' \
  "$tmp/second.err" || fail "the second instance wrote '$(cat "$tmp/second.err")'"
stop_server

# A wrong password: the page shows libpq's own text.
start_server wrong-password PGPASSWORD="not-${PGPASSWORD:-}-the-password"
code=$(get_home)
[ "$code" = 500 ] || fail "/ with a wrong password answered $code"
grep -qF 'password authentication failed for user "pelmora"' "$tmp/body" ||
  fail "/ with a wrong password shows '$(head -c 300 "$tmp/body")'"
stop_server

# A template that does not parse: every page says which file and line.
printf '{{define "homeHTML"}}\n{{if}}\n{{end}}\n' >"$overrides/home.html"
start_server broken
code=$(get_home)
[ "$code" = 500 ] || fail "/ with a broken template answered $code"
grep -qE '^the page templates failed to load: web/data/home\.html:[0-9]+: ' "$tmp/body" ||
  fail "/ with a broken template shows '$(head -c 300 "$tmp/body")'"
stop_server

[ $failures -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "layout checks passed"
