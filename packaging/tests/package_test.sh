#!/usr/bin/env bash
# Builds the Debian package from a configured build tree and checks what an operator gets: the
# control data, every file with its owner and mode, the dependencies, an unpacked tree that
# matches the unit's paths, and the unit itself under systemd-analyze.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one .deb, got: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
echo "built $(basename "$deb")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
while read -r name want; do
  got=$(field "$name")
  # shellcheck disable=SC2053 # $want is a pattern
  [[ $got == $want ]] || fail "control field $name is '$got', want '$want'"
done <<EOF
Package newsfront-web
Version 0.1.0-1
Architecture $(dpkg --print-architecture)
Section web
Priority optional
Maintainer ?*<*@*>
Description web\ front*
EOF

# Every shared library the binary loads comes from a package named in Depends.
dpkg-deb -x "$deb" "$tmp/root"
binary=$tmp/root/usr/bin/newsfront-web
readelf -S "$binary" | grep -q '\.debug_info' && fail "the binary is not stripped"
depends=$(field Depends)
echo "Depends: $depends"
for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path=$(ldconfig -p | awk -v s="$soname" '$1 == s && /x86-64/ && !found { print $NF; found = 1 }')
  [ -n "$path" ] || { fail "$soname is not on this system"; continue; }
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null) ||
    { fail "no package owns $path"; continue; }
  owner=${owner%%:*}
  [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
    fail "$soname comes from $owner, which Depends does not list"
done
if command -v apt-get >/dev/null; then
  apt-get -s install "$deb" >"$tmp/apt.log" 2>&1 ||
    { cat "$tmp/apt.log" >&2; fail "apt cannot install the package with its dependencies"; }
fi

# Files: type, mode, owner and path as dpkg-deb lists them, plus the link target.
dpkg-deb -c "$deb" | awk '{ $3 = $4 = $5 = ""; print }' | tr -s ' ' >"$tmp/contents"
expect() {
  grep -qxF -e "$1" "$tmp/contents" || fail "package lacks '$1'"
}
expect "-rwxr-xr-x root/root ./usr/bin/newsfront-web"
expect "-rw------- root/root ./etc/newsfront/web.env"
expect "drwxr-xr-x root/root ./etc/newsfront/templates/"
expect "-rw-r--r-- root/root ./lib/systemd/system/newsfront-web.service"
expect "lrwxrwxrwx root/root ./usr/share/newsfront/web/data -> /etc/newsfront/templates"
expect "-rw-r--r-- root/root ./usr/share/doc/newsfront-web/README.md"
expect "-rw-r--r-- root/root ./usr/share/doc/newsfront-web/examples/nginx/newsfront.conf"
expect "-rw-r--r-- root/root ./usr/share/doc/newsfront-web/examples/prometheus/newsfront.rules.yml"
for f in pgbouncer.ini userlist.txt; do
  expect "-rw-r--r-- root/root ./usr/share/doc/newsfront-web/examples/pgbouncer/$f"
done

# The packaged templates are exactly the source's web/tpl/*.html.
shipped=$(cd "$tmp/root/usr/share/newsfront/web/tpl" && ls)
wanted=$(cd "$source/web/tpl" && ls -- *.html)
[ "$shipped" = "$wanted" ] || fail "templates shipped: [$shipped], in the source: [$wanted]"
for f in $wanted; do
  cmp -s "$source/web/tpl/$f" "$tmp/root/usr/share/newsfront/web/tpl/$f" ||
    fail "web/tpl/$f differs from the source"
  expect "-rw-r--r-- root/root ./usr/share/newsfront/web/tpl/$f"
done

# The environment file is a conffile and carries no password.
dpkg-deb -e "$deb" "$tmp/control"
[ "$(cat "$tmp/control/conffiles")" = /etc/newsfront/web.env ] ||
  fail "conffiles is '$(cat "$tmp/control/conffiles")'"
settings=$(grep -v '^[[:space:]]*\(#\|$\)' "$tmp/root/etc/newsfront/web.env")
[ "$settings" = "PGPASSWORD=" ] || fail "web.env sets '$settings', want only an empty PGPASSWORD="
for script in postinst prerm postrm; do
  if ! [ -x "$tmp/control/$script" ] || ! sh -n "$tmp/control/$script"; then
    fail "$script is not an executable sh script"
  fi
done

# The unit's paths exist in the unpacked tree.
unit=$tmp/root/lib/systemd/system/newsfront-web.service
setting() { sed -n "s/^$1=//p" "$unit"; }
[ -x "$tmp/root$(setting ExecStart)" ] || fail "ExecStart $(setting ExecStart) is not in the package"
home=$tmp/root$(setting WorkingDirectory)
[ -d "$home/web/tpl" ] || fail "WorkingDirectory $(setting WorkingDirectory) has no web/tpl"
[ "$(readlink "$home/web/data")" = /etc/newsfront/templates ] ||
  fail "web/data in WorkingDirectory is not the link to /etc/newsfront/templates"
[ "$(setting EnvironmentFile)" = /etc/newsfront/web.env ] || fail "EnvironmentFile is not web.env"

if command -v systemd-analyze >/dev/null; then
  # Offline check inside the unpacked tree; systemd's own units are copied in beside it so that
  # the default dependencies resolve.
  cp -an /lib/systemd/system/. "$tmp/root/lib/systemd/system/"
  if ! systemd-analyze verify --root="$tmp/root" /lib/systemd/system/newsfront-web.service \
    >"$tmp/verify.log" 2>&1 || [ -s "$tmp/verify.log" ]; then
    cat "$tmp/verify.log" >&2
    fail "systemd-analyze verify"
  else
    echo "systemd-analyze verify: clean"
    systemd-analyze security --offline=yes --root="$tmp/root" \
      /lib/systemd/system/newsfront-web.service 2>/dev/null | grep 'Overall exposure' || true
  fi
else
  echo "SKIP: systemd-analyze is not installed (apt-get install systemd); the unit was not verified"
fi

[ $failures -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "package checks passed"
