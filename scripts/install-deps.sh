#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, and Lighthouse for the
# browser tests. Idempotent: when everything is present it only checks and returns.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libboost-url1.81-dev libre2-dev libpq-dev libfmt-dev libgumbo-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev clang-tidy-16
  postgresql postgresql-contrib pgbouncer
  curl openssl python3 python3-selenium chromium chromium-driver
  nginx libnss3-tools iproute2 systemd wrk linux-perf valgrind strace
  haproxy prometheus
)
# Lighthouse runs on Node. A node and npm already on the PATH, from wherever, are kept: Debian's
# npm would conflict with a nodejs package that bundles its own.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}; run as root or install them" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
  # Debian starts Prometheus as a service listening on every address; the tests start their own,
  # so one this run installed is stopped and kept off.
  if [[ " ${missing[*]} " == *" prometheus "* ]] && [ -d /run/systemd/system ]; then
    systemctl disable --now prometheus >/dev/null 2>&1 || true
  fi
fi

# Lighthouse audits the default pages (tests/seo_test.py) with Debian's Chromium. It comes from the
# npm registry at a pinned version, one that runs on Debian 12's Node 18, into this checkout's
# .local, which the tests look in.
lighthouse_version=12.8.2
lighthouse_dir="$root/.local/lighthouse"
installed=$(node -p 'require(process.argv[1]).version' \
  "$lighthouse_dir/node_modules/lighthouse/package.json" 2>/dev/null || true)
if [ "$installed" != "$lighthouse_version" ]; then
  echo "installing: lighthouse@$lighthouse_version"
  mkdir -p "$lighthouse_dir"
  npm install --prefix "$lighthouse_dir" --no-save --no-audit --no-fund --omit=dev \
    --loglevel=error "lighthouse@$lighthouse_version" >/dev/null
fi
