#!/usr/bin/env bash
# Makes talvora's icons from their one source, apps/talvora/windows/talvora.svg:
# talvora.ico (16, 24, 32, 48, 64 and 256 pixels) for talvora.exe, and the
# 512-pixel talvora.png that the MCP bundle shows. Both are committed, so the
# build needs no image tools; run this after changing the drawing, and commit
# what it writes. It needs rsvg-convert and icotool (Debian: librsvg2-bin,
# icoutils), which nothing else uses.
#
#   scripts/make-icons.sh
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in rsvg-convert icotool; do
  command -v "$tool" >/dev/null || { echo "$tool not found: sudo apt-get install librsvg2-bin icoutils" >&2; exit 1; }
done

folder=apps/talvora/windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sizes=(16 24 32 48 64 256)
for size in "${sizes[@]}" 512; do
  rsvg-convert --width "$size" --height "$size" "$folder/talvora.svg" -o "$work/$size.png"
done
# The sizes below 256 as bitmaps, which every Windows reads; the largest as
# PNG, as Windows stores it itself, at a tenth of the size.
small=()
for size in "${sizes[@]:0:5}"; do small+=("$work/$size.png"); done
icotool --create --output="$folder/talvora.ico" "${small[@]}" --raw="$work/256.png"
cp "$work/512.png" "$folder/talvora.png"
echo "wrote $folder/talvora.ico and $folder/talvora.png"
