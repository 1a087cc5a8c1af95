#!/usr/bin/env bash
# Draws the program's companion pictures with ImageMagick: the application
# icon, the hand cursor HAND-M.CUR and the list's drag cursor drag.ico.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Application icon: a film frame turning into coloured tiles on a blue tile.
convert -size 256x256 xc:none \
  -fill '#2f6fde' -draw 'roundrectangle 8,8 248,248 44,44' \
  -fill '#ffffff' -draw 'roundrectangle 44,60 212,196 14,14' \
  -fill '#1f2933' -draw 'rectangle 56,72 200,184' \
  -fill '#ff6b5a' -draw 'rectangle 68,84 124,128' \
  -fill '#ffd166' -draw 'rectangle 132,84 188,128' \
  -fill '#06d6a0' -draw 'rectangle 68,136 124,172' \
  -fill '#7fb0ff' -draw 'rectangle 132,136 188,172' \
  -fill '#ffffff' -draw 'rectangle 50,64 54,68' -draw 'rectangle 50,188 54,192' \
  velmora.png

# Hand cursor: a pointing hand, 32 x 32, tip of the finger at (6, 1).
convert -size 32x32 xc:none -stroke black -strokewidth 1 -fill white \
  -draw 'roundrectangle 4,0 9,16 2,2' \
  -draw 'roundrectangle 4,11 22,29 4,4' \
  -draw 'line 10,12 10,19' -draw 'line 14,12 14,19' -draw 'line 18,12 18,19' \
  "$tmp/hand.png"
convert "$tmp/hand.png" "$tmp/hand.ico"
# An icon file becomes a cursor file: type 2, and the hot spot in place of
# the planes and bit-count fields of its one directory entry.
python3 - "$tmp/hand.ico" HAND-M.CUR <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
struct.pack_into("<H", data, 2, 2)
struct.pack_into("<HH", data, 6 + 4, 6, 1)
open(sys.argv[2], "wb").write(data)
PY

# Drag cursor: a small page with a double arrow.
convert -size 32x32 xc:none -stroke black -strokewidth 1 -fill white \
  -draw 'rectangle 6,4 22,24' -draw 'line 9,9 19,9' -draw 'line 9,13 19,13' -draw 'line 9,17 16,17' \
  -fill '#2f6fde' -stroke '#2f6fde' -draw 'polygon 25,14 30,20 27,20 27,27 23,27 23,20 20,20' \
  drag.ico
