#!/usr/bin/env bash
# scripts/run-client (the client part of scripts/run): Ctrl+C stops the copy of the client that an update
# restarted, which is no child of the script; an updater still at work is let finish first, and the program
# it started is stopped then. The "client" here: a program that starts the real updater (a stand-in of the
# client, PROBE_V7) and ends; the updater puts the new program (PROBE_V8, which stays up) in its place.
set -euo pipefail
ROOT=$1
V7=$2
V8=$3
scratch=$(mktemp -d)

# The pids of processes running the program file $1 now.
running() {
  local p
  for p in /proc/[0-9]*; do
    [ "$p/exe" -ef "$1" ] && echo "${p#/proc/}"
  done
  return 0
}
cleanup() {
  local d pid
  for d in "$scratch"/*/; do
    for pid in $(running "$d/quorvane") $(running "$d/updater"); do kill -KILL "$pid" 2>/dev/null || true; done
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($1): $2" >&2
  echo "--- scripts/run-client said:" >&2
  cat "$scratch/$1/out" >&2
  exit 1
}
# Waits at most 30 s for the command to succeed.
wait_for() {
  local i
  for i in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# name, when Ctrl+C comes: "started" (the new program runs) or "updating" (the updater is at work)
one_case() {
  local name=$1 when=$2 dir=$scratch/$1 rc=0
  mkdir -p "$dir"
  cp /bin/bash "$dir/quorvane"
  cp "$V7" "$dir/updater"
  cp "$V8" "$dir/new"
  : >"$dir/log"
  # As the client does: the updater in a session of its own, told the program file, the new program and the
  # pid to wait for; its first line says it has taken over.
  # shellcheck disable=SC2016
  local first='read -r _ < <(setsid "$1" --apply-update "$2" "$3" $$ 8 </dev/null 2>/dev/null)'
  # Started as from a terminal: a process group of its own, and Ctrl+C not ignored (a command started in the
  # background of a script would ignore it).
  QV_PROBE_LOG=$dir/log QV_PROBE_STAY=1 setsid env --default-signal=INT "$ROOT/scripts/run-client" \
    "$dir/quorvane" -c "$first" fake \
    "$dir/updater" "$dir/quorvane" "$dir/new" >"$dir/out" 2>&1 &
  local script=$!
  wait_for grep -q "restarting after an update" "$dir/out" || fail "$name" "no restart seen"
  if [ "$when" = started ]; then
    wait_for grep -q "started 8" "$dir/log" || fail "$name" "the new program did not start"
    [ -n "$(running "$dir/quorvane")" ] || fail "$name" "the new program is not running"
  fi
  # Ctrl+C: the terminal signals the script's process group, which the restarted program is not in.
  kill -INT -- "-$script"
  wait "$script" || rc=$?
  [ "$rc" -eq 130 ] || fail "$name" "exit code $rc, wanted 130"
  [ -z "$(running "$dir/quorvane")" ] || fail "$name" "the restarted client still runs"
  [ -z "$(running "$dir/updater")" ] || fail "$name" "the updater still runs"
  [ "$("$dir/quorvane" --version)" = "quorvane 8" ] || fail "$name" "the update was not finished"
  ! grep -q "No such file" "$dir/out" || fail "$name" "complained about a process that ended"
}

one_case started started
one_case updating updating
echo ok
