#!/usr/bin/env bash
# scripts/set-client-apiurl: the client follows the server scripts/run started, whatever address the
# settings file held before, and nothing else in the file changes.
set -euo pipefail
ROOT=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL ($1)" >&2; echo "--- got:" >&2; cat "$2" >&2; echo "--- wanted:" >&2; printf '%b' "$3" >&2; exit 1; }
check() { # name, file text before (printf format), wanted after
  local ini=$scratch/$1/zorvexset.ini
  if [ -n "$2" ]; then mkdir -p "$(dirname "$ini")"; printf '%b' "$2" > "$ini"; fi
  "$ROOT/scripts/set-client-apiurl" "$ini" http://127.0.0.1:9001
  [ "$(cat "$ini")" = "$(printf '%b' "$3")" ] || fail "$1" "$ini" "$3"
}
check none "" "[api]\napiurl=http://127.0.0.1:9001"
check old "[api]\napiurl=http://127.0.0.1:8848\n" "[api]\napiurl=http://127.0.0.1:9001"
check others "[login]\nu=abc\n[api]\nApiUrl = http://old:1\nx=1\n[upd]\nver=3\n" \
  "[login]\nu=abc\n[api]\napiurl=http://127.0.0.1:9001\nx=1\n[upd]\nver=3"
check noapikey "[api]\nx=1\n[myset]\napiurl=keep\n" "[api]\nx=1\napiurl=http://127.0.0.1:9001\n[myset]\napiurl=keep"
check nosection "[myset]\nqtydec=2\n" "[myset]\nqtydec=2\n[api]\napiurl=http://127.0.0.1:9001"
# scripts/run uses it on every start, with the address it starts the server on.
grep -q 'scripts/set-client-apiurl "$INI" "http://$LISTEN"' "$ROOT/scripts/run" || { echo "FAIL (scripts/run)" >&2; exit 1; }
echo ok
