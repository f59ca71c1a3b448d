# shellcheck shell=bash disable=SC2034,SC2154 # variables shared with run.sh and the other jobs
# The data set: 50 articles of today and 100,000 over two years (bench/site/dataset.sql), and a
# check that the pages serve it. Sourced by run.sh.

load_data() {
  PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 "$db" \
    -f bench/site/dataset.sql
}

# On a running server.
check_pages() {
  local articles_listed
  articles_listed=$(curl -fs http://127.0.0.1:8080/ | grep -c '<li>' || true)
  [ "$articles_listed" -eq 50 ] ||
    { echo "the home page lists $articles_listed articles, not 50" >&2; exit 1; }
  curl -fs http://127.0.0.1:8080/77/vijest-dana | grep -q 'Arhivska vijest br. 27' ||
    { echo "the article page does not show article 77" >&2; exit 1; }
}
