#!/usr/bin/env bash
# Two servers, each in a process of its own on its own copy of one generated ledger and from a fresh start: a
# baseline (e.g. quorvane-server built from main) and this build's. Per server, with bench_fresh_server:
#   start      seconds from launch until it says where it listens;
#   first      the first search of every list right after a start (RESTARTS starts, each list first in turn),
#              then EACH seconds of fresh keywords;
#   memory     one client saving 20-line bills back to back, six asking pages with fresh 1-3 character
#              keywords, for MEMORY_SECONDS; then a minute idle (VmRSS and VmHWM of the server);
#   reconcile  on a copy with WINDOW more bills over the last 30 days: the 30-day reconciliation right after a
#              save, 1 and 8 connections, beside a trivial server's p99.
# Usage: bench/fresh_server.sh BASELINE_SERVER [BILLS (200000)]
# Environment: BUILD_DIR (build), LEDGER (a ledger made by bench_scale --generate --bills BILLS; made when
# missing: ${TMPDIR:-/tmp}/quorvane-ledger-BILLS.db), ONLY (start first memory reconcile: the parts to run),
# RESTARTS (3), EACH (3: seconds per timed part), MEMORY_SECONDS (40), IDLE (60), WINDOW (50000).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BASELINE=$1
BILLS=${2:-200000}
LEDGER=${LEDGER:-${TMPDIR:-/tmp}/quorvane-ledger-$BILLS.db}
ONLY=${ONLY:-start first memory reconcile}
RESTARTS=${RESTARTS:-3}
SECONDS_EACH=${EACH:-3}
MEMORY_SECONDS=${MEMORY_SECONDS:-40}
IDLE=${IDLE:-60}
WINDOW=${WINDOW:-50000}
LOAD=$BUILD_DIR/bench/bench_fresh_server

if [ ! -s "$LEDGER" ]; then
    echo "generating the ledger of $BILLS bills into $LEDGER"
    "$BUILD_DIR/bench/bench_scale" --bills "$BILLS" --generate "$LEDGER.part"
    mv "$LEDGER.part" "$LEDGER"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qvfresh-XXXXXX")
server_pid=
stop_server() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    server_pid=
}
trap 'stop_server; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

. bench/serverproc.sh

lists=(iogpts ogptsi gptsio ptsiog tsiogp siogpt)
run() {
    local label=$1 server=$2
    echo "## $label ($server); load average $(cut -d' ' -f1-3 /proc/loadavg)"
    if [[ " $ONLY " == *" start "* || " $ONLY " == *" first "* ]]; then
        cp "$LEDGER" "$work/first.db"
        for r in $(seq "$RESTARTS"); do
            start_server "$server" "$work/first.db" "$work/server.log"
            echo "### start $r: listening after $started s"
            if [[ " $ONLY " == *" first "* ]]; then
                "$LOAD" --url "$url" --pid "$server_pid" --bills "$BILLS" --scenario first \
                    --order "${lists[$(((r - 1) % 6))]}" --seconds "$SECONDS_EACH"
            fi
            stop_server
        done
    fi
    if [[ " $ONLY " == *" memory "* ]]; then
        cp "$LEDGER" "$work/memory.db"
        start_server "$server" "$work/memory.db" "$work/server.log"
        echo "### memory: one saver, six searchers, ${MEMORY_SECONDS} s, then ${IDLE} s idle"
        "$LOAD" --url "$url" --pid "$server_pid" --bills "$BILLS" --scenario memory --seconds "$MEMORY_SECONDS" \
            --idle "$IDLE" || true
        stop_server
    fi
    if [[ " $ONLY " == *" reconcile "* ]]; then
        cp "$LEDGER" "$work/window.db"
        "$LOAD" --fill-window "$work/window.db" --count "$WINDOW" --days 30 >/dev/null
        start_server "$server" "$work/window.db" "$work/server.log"
        echo "### reconciliation with $WINDOW more bills in the last 30 days (listening after $started s)"
        "$LOAD" --url "$url" --pid "$server_pid" --bills "$BILLS" --scenario reconcile --seconds "$SECONDS_EACH" || true
        stop_server
    fi
    rm -f "$work"/*.db "$work"/*.db-wal "$work"/*.db-shm
}
run baseline "$BASELINE"
run this "$BUILD_DIR/server/quorvane-server"
