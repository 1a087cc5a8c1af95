#!/usr/bin/env bash
# Makes the sample clips in Samples/ with the ffmpeg tool: a Motion JPEG AVI,
# an uncompressed AVI and an SWF movie of JPEG frames, all with moving content.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p Samples
ff() { ffmpeg -v error -y "$@"; }
ff -f lavfi -i "testsrc2=size=160x120:rate=10" -frames:v 20 -c:v mjpeg -q:v 4 Samples/test_pattern_mjpeg.avi
ff -f lavfi -i "life=size=64x48:mold=10:rate=8:ratio=0.25:death_color=#102040:life_color=#ffd166" \
  -frames:v 16 -c:v rawvideo -pix_fmt bgr24 Samples/game_of_life_uncompressed.avi
ff -f lavfi -i "gradients=size=160x120:speed=0.08:rate=5:seed=7" -frames:v 8 -c:v mjpeg -q:v 5 -f swf \
  Samples/gradients_slideshow.swf
du -ch Samples/* | tail -1
