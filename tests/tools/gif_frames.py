#!/usr/bin/python3
"""Decodes a GIF with Pillow and prints its composited frames.

Output on stdout: one text line "WIDTH HEIGHT FRAMES DELAY1 ... DELAYn LOOP"
(delays in milliseconds, LOOP the loop count or -1 when absent), then for every
frame WIDTH x HEIGHT pixels of red, green, blue bytes: the screen as shown
after that frame.
"""
import sys

from PIL import GifImagePlugin, Image

GifImagePlugin.LOADING_STRATEGY = GifImagePlugin.LoadingStrategy.RGB_ALWAYS


def main():
    im = Image.open(sys.argv[1])
    frames, delays = [], []
    for index in range(getattr(im, "n_frames", 1)):
        im.seek(index)
        frames.append(im.convert("RGB").tobytes())
        delays.append(str(im.info.get("duration", 0)))
    loop = im.info.get("loop", -1)
    header = f"{im.size[0]} {im.size[1]} {len(frames)} {' '.join(delays)} {loop}\n"
    sys.stdout.buffer.write(header.encode())
    for frame in frames:
        sys.stdout.buffer.write(frame)


if __name__ == "__main__":
    main()
