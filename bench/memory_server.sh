#!/usr/bin/env bash
# The server's memory under the scale load, on a server process of its own: generates the ledger of BILLS bills
# once (kept in LEDGER_CACHE and reused), starts build/server/quorvane-server on a copy of it on a free
# loopback port, runs every bench_scale scenario (lists, searches, saves) round after round for MINUTES with
# CONNECTIONS keep-alive clients, and samples the server's /proc/PID/status every INTERVAL seconds. Prints the
# load's table, then the memory: a row per minute, first/last/max, and the slope over the last five minutes.
# Usage: bench/memory_server.sh [MINUTES (10)] [BILLS (200000)] [CONNECTIONS (8)]
#        bench/memory_server.sh --report SAMPLES: the memory table of samples kept by an earlier run.
# Environment: BUILD_DIR (build), LEDGER_CACHE (${TMPDIR:-/tmp}/quorvane-ledger-BILLS.db), INTERVAL (10),
# SECONDS_EACH (3, per scenario and round), SAMPLES (where the samples are kept; $BUILD_DIR/memory_server.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES=${1:-10}
BILLS=${2:-200000}
CONNECTIONS=${3:-8}
BUILD_DIR=${BUILD_DIR:-build}
INTERVAL=${INTERVAL:-10}
SECONDS_EACH=${SECONDS_EACH:-3}
LEDGER_CACHE=${LEDGER_CACHE:-${TMPDIR:-/tmp}/quorvane-ledger-$BILLS.db}
SAMPLES=${SAMPLES:-$BUILD_DIR/memory_server.txt}

# The memory table of a samples file (lines of: seconds since the load began, VmRSS, RssAnon, VmHWM in kB): per
# minute of load the mean and largest RSS and heap (RssAnon), then first/last/max, and the least-squares slope
# of the last five minutes.
report() {
    awk '
        { t[NR] = $1; r[NR] = $2 / 1024; a[NR] = $3 / 1024; h[NR] = $4 / 1024
          m = int($1 / 60); ++n[m]; sr[m] += r[NR]; sa[m] += a[NR]
          if (r[NR] > xr[m]) xr[m] = r[NR]; if (a[NR] > xa[m]) xa[m] = a[NR]; if (m > last) last = m }
        END {
            if (NR == 0) { print "no samples"; exit 1 }
            print "| minute | RSS, mean | RSS, max | heap (RssAnon), mean | heap, max | samples |"
            print "|---|---|---|---|---|---|"
            for (m = 0; m <= last; ++m)
                if (n[m])
                    printf "| %d-%d | %.0f MB | %.0f MB | %.0f MB | %.0f MB | %d |\n", m, m + 1, sr[m] / n[m], xr[m], sa[m] / n[m], xa[m], n[m]
            max = 0
            for (i = 1; i <= NR; ++i) if (r[i] > max) { max = r[i]; at = t[i] }
            printf "first %.0f MB (before the load), last %.0f MB, max %.0f MB at %.1f min, peak (VmHWM) %.0f MB\n", r[1], r[NR], max, at / 60, h[NR]
            from = t[NR] - 300; k = 0; sx = sy = sz = sxx = sxy = sxz = 0
            for (i = 1; i <= NR; ++i)
                if (t[i] >= from) { x = t[i] / 60; ++k; sx += x; sy += r[i]; sz += a[i]; sxx += x * x; sxy += x * r[i]; sxz += x * a[i] }
            d = k * sxx - sx * sx
            if (k >= 2 && d > 0)
                printf "slope over the last 5 minutes: RSS %+.2f MB per minute, heap %+.2f MB per minute (%d samples)\n", (k * sxy - sx * sy) / d, (k * sxz - sx * sz) / d, k
        }' "$1"
}
if [ "${1:-}" = "--report" ]; then
    report "$2"
    exit
fi

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j4 --target quorvane-server bench_scale >/dev/null
SERVER=$BUILD_DIR/server/quorvane-server
LOAD=$BUILD_DIR/bench/bench_scale

if [ ! -s "$LEDGER_CACHE" ]; then
    echo "generating the ledger of $BILLS bills into $LEDGER_CACHE"
    rm -f "$LEDGER_CACHE.part"
    "$LOAD" --bills "$BILLS" --generate "$LEDGER_CACHE.part"
    mv "$LEDGER_CACHE.part" "$LEDGER_CACHE"
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/qvmemory-XXXXXX")
server_pid=
sampler_pid=
cleanup() {
    if [ -n "$sampler_pid" ]; then
        kill "$sampler_pid" 2>/dev/null || true
        wait "$sampler_pid" 2>/dev/null || true
    fi
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$server_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The saves write into the copy; the cached ledger stays as generated.
cp "$LEDGER_CACHE" "$WORK/ledger.db"
. bench/serverproc.sh
start_server "$SERVER" "$WORK/ledger.db" "$WORK/server.log" || exit 1
echo "server: pid $server_pid at $url, database a copy of $LEDGER_CACHE"

# seconds since the load began, VmRSS, RssAnon, VmHWM (kB)
sample() {
    awk -v t="$1" '/^VmRSS:/ { r = $2 } /^RssAnon:/ { a = $2 } /^VmHWM:/ { h = $2 }
        END { if (r != "") print t, r, a, h }' "/proc/$server_pid/status" 2>/dev/null || true
}
began=$(date +%s)
(
    while kill -0 "$server_pid" 2>/dev/null; do
        sample $(($(date +%s) - began))
        sleep "$INTERVAL"
    done
) >"$WORK/samples" &
sampler_pid=$!

status=0
"$LOAD" --url "$url" --pid "$server_pid" --minutes "$MINUTES" --seconds "$SECONDS_EACH" \
    --connections "$CONNECTIONS" || status=$?
kill "$sampler_pid" 2>/dev/null || true
wait "$sampler_pid" 2>/dev/null || true
sampler_pid=
sample $(($(date +%s) - began)) >>"$WORK/samples"
mkdir -p "$(dirname "$SAMPLES")"
cp "$WORK/samples" "$SAMPLES"

echo
echo "server memory (sampled every $INTERVAL s; the samples are in $SAMPLES)"
report "$WORK/samples"
exit "$status"
