# Sourced by the bench scripts. start_server SERVER DB LOG: starts quorvane-server SERVER on DB at a free loopback
# port, its output in LOG; sets server_pid, url and started (seconds until it said where it listens). Fails (1,
# the log on stderr) when it ends first or says nothing within 60 s.
start_server() {
    local server=$1 db=$2 log=$3 t0
    t0=$(date +%s.%N)
    "$server" --db "$db" --listen 127.0.0.1:0 >"$log" 2>&1 &
    server_pid=$!
    url=
    for _ in $(seq 6000); do
        url=$(sed -n 's/^quorvane-server: serving \(http[^ ]*\) .*/\1/p' "$log")
        [ -n "$url" ] && break
        if ! kill -0 "$server_pid" 2>/dev/null; then
            cat "$log" >&2
            echo "the server did not start" >&2
            return 1
        fi
        sleep 0.01
    done
    if [ -z "$url" ]; then
        echo "the server did not say where it listens within 60 s" >&2
        return 1
    fi
    started=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
}
