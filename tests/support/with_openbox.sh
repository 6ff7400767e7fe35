#!/usr/bin/env bash
# Runs a command on a virtual screen of SIZE (Xvfb) with the openbox window manager placing the windows, the
# way a desktop places them. Exit code 77 (a skipped test) when Xvfb or openbox is not installed.
# Usage: with_openbox.sh WIDTHxHEIGHT COMMAND [ARG...]
set -euo pipefail
size=$1
shift
for tool in xvfb-run Xvfb openbox; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/bootstrap installs it)"
    exit 77
  fi
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
rc=0
WITH_OPENBOX_DIR=$dir xvfb-run -a -s "-screen 0 ${size}x24" bash -c '
  openbox --startup "touch $WITH_OPENBOX_DIR/ready" >"$WITH_OPENBOX_DIR/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 200); do [ -e "$WITH_OPENBOX_DIR/ready" ] && break; sleep 0.05; done
  if [ ! -e "$WITH_OPENBOX_DIR/ready" ]; then
    echo "openbox did not start:"; cat "$WITH_OPENBOX_DIR/openbox.log"; kill $wm; exit 1
  fi
  rc=0
  QT_QPA_PLATFORM=xcb "$@" || rc=$?
  kill $wm 2>/dev/null; wait $wm 2>/dev/null || true
  exit $rc' with-openbox "$@" || rc=$?
exit $rc
