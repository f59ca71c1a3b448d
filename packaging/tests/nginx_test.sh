#!/usr/bin/env bash
# Runs a private nginx with the example site (moved to a loopback port) in front of the web
# binary on 127.0.0.1:8080 and checks a page, a redirect, a 404, gzip and upstream keep-alive
# through it. Ends only the processes it started.
# Usage: nginx_test.sh SITE_CONF WEB_BINARY SOURCE_DIR (the server runs there, with its web/tpl)
set -euo pipefail
site=$1
binary=$2
workdir=$3
# As under `make test`; run alone, the checkout's local database password.
PGPASSWORD=${PGPASSWORD-$("$workdir/scripts/password.sh")}
export PGPASSWORD
port=18080
host=news.example.org

if ! command -v nginx >/dev/null; then
  echo "SKIP: nginx is not installed (apt-get install nginx)"
  exit 77
fi

tmp=$(mktemp -d)
started=()
cleanup() {
  for pid in "${started[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# CTest's RESOURCE_LOCK orders the tests of one run; this lock, the one the end-to-end tests take,
# keeps other checkouts on this machine off the port and the database while it is held.
exec 9>>"${TMPDIR:-/tmp}/newsfront-e2e.lock"
flock 9
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Waits until the process $2 listens on port $1; fails if it exits first.
await_port() {
  for _ in $(seq 100); do
    ss -Hltnp "sport = :$1" | grep -q "pid=$2," && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

if listening 8080; then
  echo "FAIL: something already listens on 127.0.0.1:8080" >&2
  exit 1
fi
# nginx's port: the first free one from 18080.
port=18080
while listening $port; do port=$((port + 1)); done

(cd "$workdir" && exec "$binary") >"$tmp/web.out" 2>"$tmp/web.err" &
started+=($!)
if ! await_port 8080 $!; then
  echo "FAIL: $binary did not start listening on 127.0.0.1:8080" >&2
  cat "$tmp/web.out" "$tmp/web.err" >&2
  exit 1
fi

# The example site, listening on the test's loopback port instead of port 80.
mkdir -p "$tmp/nginx/logs"
sed -e "s/^\([[:space:]]*\)listen 80;/\1listen 127.0.0.1:$port;/" -e '/listen \[::\]:80;/d' \
  "$site" >"$tmp/nginx/site.conf"
grep -q "listen 127.0.0.1:$port;" "$tmp/nginx/site.conf" ||
  { echo "FAIL: the example site has no 'listen 80;' to move" >&2; exit 1; }
cat >"$tmp/nginx/nginx.conf" <<EOF
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log;
worker_processes 1;
events { worker_connections 64; }
http {
    access_log $tmp/nginx/logs/access.log;
    client_body_temp_path $tmp/nginx/body;
    proxy_temp_path $tmp/nginx/proxy;
    fastcgi_temp_path $tmp/nginx/fastcgi;
    uwsgi_temp_path $tmp/nginx/uwsgi;
    scgi_temp_path $tmp/nginx/scgi;
    include $tmp/nginx/site.conf;
}
EOF
nginx -t -q -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf"
nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -g 'daemon off;' &
started+=($!)
if ! await_port $port $!; then
  echo "FAIL: nginx did not start" >&2
  cat "$tmp/nginx/logs/error.log" >&2
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# get PATH [curl options...]: leaves the head in $tmp/head and the body in $tmp/body.
get() {
  local path=$1
  shift
  curl -sS --path-as-is --max-time 20 -H "Host: $host" -D "$tmp/head" -o "$tmp/body" "$@" \
    "http://127.0.0.1:$port$path"
}
status() { head -n 1 "$tmp/head" | cut -d ' ' -f 2; }
header() { sed -n "s/^$1: *//Ip" "$tmp/head" | tr -d '\r'; }

get /
[ "$(status)" = 200 ] || fail "/ answered $(status): $(head -c 300 "$tmp/body")"
[ "$(header Content-Type)" = "text/html; charset=utf-8" ] ||
  fail "/ has Content-Type '$(header Content-Type)'"
grep -qi '<html' "$tmp/body" || fail "/ is not an HTML page"
plain_size=$(wc -c <"$tmp/body")

get / -H 'Accept-Encoding: gzip'
if [ "$plain_size" -ge 512 ]; then
  [ "$(header Content-Encoding)" = gzip ] || fail "/ was not gzipped"
  gunzip -c "$tmp/body" | grep -qi '<html' || fail "the gzipped page does not unpack to HTML"
fi
[[ $(header Vary) == *Accept-Encoding* ]] || fail "/ lacks Vary: Accept-Encoding"

while read -r path location; do
  get "$path"
  [ "$(status)" = 301 ] || fail "$path answered $(status), want 301"
  [ "$(header Location)" = "$location" ] ||
    fail "$path redirects to '$(header Location)', want '$location'"
done <<'EOF'
// /
//?page=2 /?page=2
/a/../ /
EOF

for path in /index.html /5/ /abc/x; do
  get "$path"
  [ "$(status)" = 404 ] || fail "$path answered $(status), want 404"
  printf '404 page not found\n' | cmp -s - "$tmp/body" || fail "$path has the body '$(cat "$tmp/body")'"
  [ "$(header Content-Type)" = "text/plain; charset=utf-8" ] ||
    fail "$path has Content-Type '$(header Content-Type)'"
done

# After the requests nginx keeps its upstream connection open for the next one.
kept=$(ss -Htn state established "( dport = :8080 and dst 127.0.0.1 )" | wc -l)
[ "$kept" -ge 1 ] || fail "nginx keeps no idle connection to the backend"

[ $failures -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "nginx checks passed"
