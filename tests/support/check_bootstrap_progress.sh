#!/usr/bin/env bash
# scripts/bootstrap with stand-ins for dpkg-query, apt-get and sudo: with packages missing it says which, and
# the package manager runs without -qq so its steps show one line each; with nothing missing it is silent.
set -euo pipefail
ROOT=$1
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
cat > "$bin/dpkg-query" <<'STUB'
#!/bin/sh
# Two packages are missing, the rest installed.
for last; do :; done
case "$last" in cmake|xvfb) exit 1 ;; esac
printf 'install ok installed'
STUB
cat > "$bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >> "$APT_LOG"
echo "Setting up something ..."
STUB
printf '#!/bin/sh\nexec "$@"\n' > "$bin/sudo"
chmod +x "$bin"/*
export APT_LOG=$bin/apt.log
out=$(PATH="$bin:$PATH" "$ROOT/scripts/bootstrap")
fail() { echo "FAIL: $*" >&2; echo "$out" >&2; exit 1; }
echo "$out" | grep -q "2 Debian package" || fail "does not say how many"
echo "$out" | grep -qx "  cmake" || fail "does not name cmake"
echo "$out" | grep -qx "  xvfb" || fail "does not name xvfb"
echo "$out" | grep -q "Setting up something" || fail "apt's steps are not shown"
grep -q -- "-qq" "$APT_LOG" && fail "apt-get runs with -qq: $(cat "$APT_LOG")"
grep -q "install -y --no-install-recommends cmake xvfb" "$APT_LOG" || fail "wrong install line: $(cat "$APT_LOG")"

cat > "$bin/dpkg-query" <<'STUB'
#!/bin/sh
printf 'install ok installed'
STUB
out=$(PATH="$bin:$PATH" "$ROOT/scripts/bootstrap")
[ -z "$out" ] || fail "talks when nothing is missing"
echo ok
