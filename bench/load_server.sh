#!/usr/bin/env bash
# Builds and runs the server benchmarks in one go: the loopback load of the request path (4 scenarios of
# SECONDS each), the server at scale (one generated ledger of BILLS bills: the raw ceiling, saves and every list;
# see bench/README.md), the 1000-line bill rendered to every page at 300 dpi, and with BEFORE_SERVER=PROGRAM
# what one client can take from everyone else, against that earlier server program.
# Usage: [BEFORE_SERVER=PROGRAM] bench/load_server.sh [SECONDS] [CONNECTIONS] [BILLS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j4 --target bench_server_load bench_scale bench_render >/dev/null
timeout 300 "$BUILD_DIR/bench/bench_server_load" --seconds "${1:-5}" --connections "${2:-16}"
echo
timeout 1800 "$BUILD_DIR/bench/bench_scale" --seconds "${1:-5}" --connections "${2:-8}" --bills "${3:-20000}"
echo
QT_QPA_PLATFORM=offscreen timeout 300 "$BUILD_DIR/bench/bench_render" --benchmark_filter='BlankPage|BillToImages'
# One client against everyone else (connections of one address, memory), this build against an earlier one.
if [ -n "${BEFORE_SERVER:-}" ]; then
  echo
  cmake --build "$BUILD_DIR" -j4 --target bench_server_limits quorvane-server >/dev/null
  timeout 900 "$BUILD_DIR/bench/bench_server_limits" --before "$BEFORE_SERVER" --after "$BUILD_DIR/server/quorvane-server"
fi
