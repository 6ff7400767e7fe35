#!/usr/bin/env bash
# First keyword searches on one generated ledger, a baseline server (another build of quorvane-server, e.g. of
# main) against this build's, back to back: bench_scale's "first search" scenarios with 1 and with 8
# connections, each server in a process of its own on its own copy of the ledger. Before each server is
# measured, one short pass of the same scenarios warms it (the kept rows are read once per ledger after a start).
# Usage: bench/first_search.sh BASELINE_SERVER [BILLS (200000)] [SECONDS (3)]
#        LEDGER=FILE bench/first_search.sh ...: copies of a ledger made by bench_scale --generate instead of a new one
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BASELINE=$1
BILLS=${2:-200000}
EACH=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${LEDGER:-}" ]; then
    cp "$LEDGER" "$work/ledger.db"
else
    "$BUILD_DIR/bench/bench_scale" --generate "$work/ledger.db" --bills "$BILLS"
fi
cp "$work/ledger.db" "$work/baseline.db"
# The baseline knows no schema step past 15: the change logs of step 30 are taken out of its copy.
sqlite3 "$work/baseline.db" "DROP TRIGGER goods_changes_ins; DROP TRIGGER goods_changes_del;
  DROP TRIGGER goods_changes_upd; DROP TRIGGER stock_changes_ins; DROP TRIGGER stock_changes_del;
  DROP TRIGGER stock_changes_upd; DROP TABLE goods_changes; DROP TABLE stock_changes;
  DROP TABLE kept_search_identity; DELETE FROM schema_version WHERE version >= 30;"

measure() {
    local label=$1 server=$2 db=$3
    local port pid
    # A free port: another one when the one drawn is taken.
    for _ in $(seq 10); do
        port=$((20000 + RANDOM % 40000))
        "$server" --listen "127.0.0.1:$port" --db "$db" >"$work/$label.log" 2>&1 &
        pid=$!
        for _ in $(seq 100); do
            grep -q "serving\|cannot listen" "$work/$label.log" && break
            sleep 0.1
        done
        grep -q serving "$work/$label.log" && break
        wait "$pid" || true
    done
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "### $label: the server did not start:"
        cat "$work/$label.log"
        return 1
    fi
    "$BUILD_DIR/bench/bench_scale" --url "http://127.0.0.1:$port" --only "first search" --seconds 0.3 \
        --connections 1 >/dev/null 2>&1 || true
    for c in 1 8; do
        echo "### $label: $c connection(s); load average $(cut -d' ' -f1-3 /proc/loadavg)"
        "$BUILD_DIR/bench/bench_scale" --url "http://127.0.0.1:$port" --pid "$pid" --only "first search" \
            --seconds "$EACH" --connections "$c" 2>/dev/null | grep '^|' || true
    done
    if ! kill "$pid" 2>/dev/null; then
        echo "### $label: the server ended by itself:"
        cat "$work/$label.log"
    fi
    wait "$pid" || true
}
measure baseline "$BASELINE" "$work/baseline.db"
measure this "$BUILD_DIR/server/quorvane-server" "$work/ledger.db"
