#!/usr/bin/env bash
# scripts/install-desktop-entry into a scratch home: the entry points at the given client where it is, the
# icon is the program's picture, a missing client is refused, and --remove takes both away.
set -euo pipefail
ROOT=$1
CLIENT=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_DATA_HOME=
unset XDG_DATA_HOME
fail() { echo "FAIL: $*" >&2; exit 1; }

if "$ROOT/scripts/install-desktop-entry" "$scratch/nothing" 2>/dev/null; then fail "a missing client was accepted"; fi

"$ROOT/scripts/install-desktop-entry" "$CLIENT"
entry=$HOME/.local/share/applications/quorvane.desktop
icon=$HOME/.local/share/icons/hicolor/256x256/apps/quorvane.png
[ -f "$entry" ] || fail "no desktop entry"
cmp -s "$icon" "$ROOT/client/resources/quorvane.png" || fail "the icon is not the program's"
abs=$(cd "$(dirname "$CLIENT")" && pwd)/$(basename "$CLIENT")
grep -qxF "Exec=\"$abs\"" "$entry" || fail "Exec does not start $abs: $(grep Exec "$entry")"
grep -qxF "Path=$(dirname "$abs")" "$entry" || fail "Path is not the client's folder"
grep -qx "Icon=quorvane" "$entry" || fail "no Icon"
grep -qx "Type=Application" "$entry" || fail "no Type"
head -1 "$entry" | grep -qx '\[Desktop Entry\]' || fail "no group header"

"$ROOT/scripts/install-desktop-entry" --remove >/dev/null
[ ! -e "$entry" ] && [ ! -e "$icon" ] || fail "--remove left files"
echo "ok"
