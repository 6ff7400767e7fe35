#!/usr/bin/env bash
# How the searches and pages grow from a 20 000-bill ledger to a 200 000-bill one: bench_scale's "first search"
# scenarios (fresh keywords; a save before each bill list and stock search) and its "page as the client asks"
# scenarios, on one connection, on each ledger in turn, with the bills saved as the client sends them. Prints per
# build and scenario the p50 on each ledger, their ratio and whether it is at most 3.
# Usage: bench/growth.sh [BUILD_DIR ...]   (build): several builds (e.g. one of main and this one) are run one
#        right after the other on each ledger, each with a table of its own.
# Environment: LEDGER20K, LEDGER200K (ledgers made by bench_scale --generate without planner statistics; made
# under ${TMPDIR:-/tmp} when missing: bench_scale never writes to them, it works on a copy), EACH (2: seconds per
# scenario), ROUNDS (1: every run repeated; the p50 is the median of the rounds), ONLY ("first search|page as
# the client asks": the scenario groups, as bench_scale --only takes each).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILDS=("$@")
[ ${#BUILDS[@]} -gt 0 ] || BUILDS=(build)
EACH=${EACH:-2}
ROUNDS=${ROUNDS:-1}
ONLY=${ONLY:-first search|page as the client asks}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ledger() { # BILLS VARIABLE
    local bills=$1 file=${!2:-${TMPDIR:-/tmp}/quorvane-growth-$1.db}
    if [ ! -s "$file" ]; then
        echo "generating $bills bills into $file" >&2
        "${BUILDS[0]}/bench/bench_scale" --generate "$file" --bills "$bills" >&2
    fi
    echo "$file"
}
L20=$(ledger 20000 LEDGER20K)
L200=$(ledger 200000 LEDGER200K)

echo "EACH=$EACH s per scenario, 1 connection, ROUNDS=$ROUNDS; $(nproc) hardware threads"
IFS='|' read -r -a GROUPS_ <<<"$ONLY"
for round in $(seq "$ROUNDS"); do
    for group in "${GROUPS_[@]}"; do
        for size in 20000 200000; do
            file=$L20
            [ "$size" = 200000 ] && file=$L200
            for b in "${!BUILDS[@]}"; do
                echo "round $round, $group, $size bills, ${BUILDS[$b]}: load average $(cut -d' ' -f1-3 /proc/loadavg)"
                out=$work/run.txt
                "${BUILDS[$b]}/bench/bench_scale" --ledger "$file" --bills "$size" --connections 1 --seconds "$EACH" \
                    --only "$group" >"$out" 2>/dev/null || true
                echo "  trivial server's p99: $(awk -F'|' '/^\| trivial server/ { gsub(/ /, "", $7); print $7 }' "$out")"
                # name <TAB> p50 in ms, of the scenarios of the group (the ceilings and the trivial server left out)
                awk -F'|' -v g="$group" '{ n = $2; gsub(/^ +| +$/, "", n); p = $6; gsub(/ ms|^ +| +$/, "", p) }
                    index(n, g) == 1 { print n "\t" p }' "$out" >>"$work/$b-$size-$round"
            done
        done
    done
done

for b in "${!BUILDS[@]}"; do
    echo
    echo "### ${BUILDS[$b]} ($(git -C "${BUILDS[$b]}/.." rev-parse --short HEAD 2>/dev/null || echo '?'))"
    echo
    echo "| scenario | p50, 20 000 bills | p50, 200 000 bills | ratio | <= 3 |"
    echo "|---|---|---|---|---|"
    # The median over the rounds of each scenario's p50 on each ledger, in the order bench_scale runs them.
    awk -F'\t' '
        FNR == 1 { size = FILENAME ~ /-200000-[0-9]+$/ ? 2 : 1 }
        { key = $1; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
          k = key SUBSEP size; c = ++count[k]; v[k, c] = $2 + 0 }
        function median(k,   i, j, t, m, a) {
            m = count[k]; if (!m) return -1
            for (i = 1; i <= m; i++) a[i] = v[k, i]
            for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
            return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2 }
        END {
            for (i = 1; i <= n; i++) {
                small = median(order[i] SUBSEP 1); large = median(order[i] SUBSEP 2)
                if (small <= 0 || large < 0) { printf "| %s | - | - | - | - |\n", order[i]; continue }
                r = large / small
                printf "| %s | %.2f ms | %.2f ms | %.1f | %s |\n", order[i], small, large, r, r <= 3 ? "yes" : "NO"
            }
        }' "$work/$b-20000-"* "$work/$b-200000-"*
done
