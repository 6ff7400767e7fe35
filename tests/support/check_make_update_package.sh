#!/usr/bin/env bash
# scripts/make-update-package called from another folder with relative paths: the program, the static
# folder and the key folder are read from the caller's folder, not from the checkout's.
set -euo pipefail
ROOT=$1 CLIENT=$2 SERVER=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/caller/bin"
cp "$CLIENT" "$scratch/caller/bin/quorvane"
VER=$(env -u DISPLAY -u WAYLAND_DISPLAY "$CLIENT" --version | awk '{print $NF}')
cd "$scratch/caller"
"$ROOT/scripts/make-update-package" --program bin/quorvane --static web --keys keys --server "$SERVER" --no-offer "$VER" \
  > "$scratch/out.txt" 2>&1 || { cat "$scratch/out.txt" >&2; echo "FAIL (it refused)" >&2; exit 1; }
for f in "keys/update-key.pem" "keys/update-key.pub" "web/update/quorvane-$VER.zip" "web/update/quorvane-$VER.zip.sig"; do
  [ -s "$scratch/caller/$f" ] || { cat "$scratch/out.txt" >&2; echo "FAIL ($f missing in the caller's folder)" >&2; exit 1; }
done
# Nothing went to the checkout's own folders.
[ ! -e "$ROOT/web" ] && [ ! -e "$ROOT/keys" ] && [ ! -e "$ROOT/bin/quorvane" ] || { echo "FAIL (written into the checkout)" >&2; exit 1; }
echo ok
