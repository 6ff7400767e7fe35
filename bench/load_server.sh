#!/usr/bin/env bash
# Builds and runs the loopback load test of the API server (bounded: 4 scenarios of SECONDS each).
# Usage: bench/load_server.sh [SECONDS] [CONNECTIONS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j4 --target bench_server_load >/dev/null
exec timeout 300 "$BUILD_DIR/bench/bench_server_load" --seconds "${1:-5}" --connections "${2:-16}"
