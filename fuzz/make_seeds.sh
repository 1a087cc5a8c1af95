#!/usr/bin/env bash
# Makes the seed inputs of the fuzz corpora with independent tools (ffmpeg,
# ImageMagick, gifsicle, Python). Run once; the seeds are committed.
set -euo pipefail
cd "$(dirname "$0")/corpus"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff() { ffmpeg -v error -y "$@"; }

# GIF files
ff -f lavfi -i testsrc2=size=12x9:rate=5 -frames:v 3 gif_load_fuzz/ffmpeg.gif
convert -size 7x5 gradient:red-blue -interlace GIF -comment "seed" gif_load_fuzz/magick_interlaced.gif
convert -size 6x4 xc:white -size 3x3 xc:black -loop 2 gif_load_fuzz/magick_two_frames.gif
gifsicle --colors 4 -O2 gif_load_fuzz/ffmpeg.gif -o gif_load_fuzz/gifsicle.gif
printf 'GIF89a' > gif_load_fuzz/header_only.gif
mkdir -p gif_stream_fuzz
cp gif_load_fuzz/*.gif gif_stream_fuzz/

# Bitmap files of every depth
convert -size 5x3 gradient:green-yellow bmp3:bmp_read_fuzz/rgb24.bmp
convert -size 5x3 gradient:green-yellow -type palette bmp3:bmp_read_fuzz/pal8.bmp
convert -size 9x2 gradient:black-white -monochrome bmp3:bmp_read_fuzz/mono.bmp
convert -size 3x3 xc:red -alpha on bmp:bmp_read_fuzz/rgba32.bmp

# AVI files: a few codecs, with and without sound
ff -f lavfi -i testsrc2=size=8x8:rate=5 -frames:v 2 -c:v mjpeg avi_import_fuzz/mjpeg.avi
ff -f lavfi -i testsrc2=size=4x4:rate=5 -frames:v 2 -c:v rawvideo -pix_fmt bgr24 avi_import_fuzz/raw24.avi
ff -f lavfi -i testsrc2=size=8x8:rate=5 -frames:v 2 -c:v msvideo1 avi_import_fuzz/msvideo1.avi
ff -f lavfi -i testsrc2=size=8x8:rate=5 -f lavfi -i sine=duration=0.4 -frames:v 2 -c:v mpeg4 -c:a pcm_u8 \
  -shortest avi_import_fuzz/mpeg4_audio.avi

# SWF movies: JPEG frames in FWS, CWS and ZWS bodies, and DefineBits with tables
ff -f lavfi -i testsrc2=size=16x16:rate=5 -frames:v 2 -c:v mjpeg -f swf swf_fuzz/ffmpeg_fws.swf
python3 - swf_fuzz <<'PY'
import lzma, struct, sys, zlib
folder = sys.argv[1]
fws = open(f"{folder}/ffmpeg_fws.swf", "rb").read()
body = fws[8:]
open(f"{folder}/cws.swf", "wb").write(b"CWS" + fws[3:8] + zlib.compress(body))
packed = lzma.compress(body, format=lzma.FORMAT_ALONE)  # 5 property bytes, 8 size bytes, data
data = packed[13:]
open(f"{folder}/zws.swf", "wb").write(b"ZWS" + fws[3:8] + struct.pack("<I", len(data)) + packed[:5] + data)
PY

# LZW data: size, code size and flags, then the first image's data of a GIF
python3 - gif_load_fuzz/magick_interlaced.gif lzw_decode_fuzz/seed1 gif_load_fuzz/gifsicle.gif lzw_decode_fuzz/seed2 <<'PY'
import sys
def first_image(path):
    d = open(path, "rb").read()
    p = 13 + (3 << ((d[10] & 7) + 1) if d[10] & 0x80 else 0)
    while p < len(d):
        if d[p] == 0x21:
            p += 2
            while d[p]: p += d[p] + 1
            p += 1
        elif d[p] == 0x2C:
            w, h, packed = d[p+5] | d[p+6] << 8, d[p+7] | d[p+8] << 8, d[p+9]
            p += 10
            if packed & 0x80: p += 3 << ((packed & 7) + 1)
            k = d[p]; p += 1
            data = b""
            while d[p]:
                data += d[p+1:p+1+d[p]]; p += d[p] + 1
            return bytes([w - 1, h - 1, k, (packed >> 6) & 1]) + data
        else:
            p += 1
args = sys.argv[1:]
for src, dst in zip(args[::2], args[1::2]):
    open(dst, "wb").write(first_image(src))
PY
ls -l */ | awk '{s+=$5} END {print "seed bytes:", s}'

# Movies drawn as they play: ffmpeg's JPEG movie, and shapes, gradients,
# lines, bitmaps, a sprite and a mask written once with the tests' SWF
# writer (tests/support/SwfWriter.h) into swf_render_fuzz/.
cp swf_fuzz/ffmpeg_fws.swf swf_render_fuzz/
