#!/usr/bin/env python3
# Draws the project's sample image, a colour chart for trying duotones: a hue wheel, saturated
# patches, skin-like tones and a grey ramp with steps. Writes data/sample.jpg through cjpeg.
#   data/make-sample.py [OUTPUT.jpg]
import colorsys
import math
import os
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 800, 600
BACKGROUND = (118, 118, 118)

SATURATED = [
    (230, 25, 30), (245, 130, 20), (250, 220, 30), (60, 180, 60),
    (30, 190, 200), (30, 70, 200), (200, 40, 170), (120, 50, 160),
]
SKIN = [
    (255, 224, 196), (241, 194, 160), (224, 172, 135), (198, 134, 98),
    (170, 110, 80), (141, 85, 60), (110, 65, 45), (80, 50, 35),
]


def hue_wheel(x, y):
    cx, cy, radius = 210, 215, 185
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r > radius:
        return None
    hue = (math.atan2(-dy, dx) / (2 * math.pi)) % 1.0
    # Saturation grows outwards; a soft edge keeps JPEG ringing low.
    sat = r / radius
    red, green, blue = colorsys.hsv_to_rgb(hue, sat, 1.0)
    edge = min(1.0, radius - r)
    return tuple(int(round(c * 255 * edge + b * (1 - edge)))
                 for c, b in zip((red, green, blue), BACKGROUND))


def patch(x, y):
    left, top, size, gap = 430, 30, 80, 10
    col, cx = divmod(x - left, size + gap)
    row, cy = divmod(y - top, size + gap)
    if x < left or y < top or col > 3 or row > 3 or cx >= size or cy >= size:
        return None
    colours = SATURATED + SKIN
    return colours[row * 4 + col]


def grey(x, y):
    left, right = 30, 770
    if x < left or x >= right:
        return None
    t = (x - left) / (right - left - 1)
    if 430 <= y < 500:  # continuous ramp, black to white
        v = int(round(t * 255))
        return (v, v, v)
    if 510 <= y < 570:  # eleven steps
        v = int(round(min(10, int(t * 11)) * 25.5))
        return (v, v, v)
    return None


def pixel(x, y):
    for draw in (hue_wheel, patch, grey):
        colour = draw(x, y)
        if colour is not None:
            return colour
    return BACKGROUND


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sample.jpg")
    data = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            data.extend(pixel(x, y))
    with tempfile.NamedTemporaryFile(suffix=".ppm") as ppm:
        ppm.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
        ppm.write(data)
        ppm.flush()
        subprocess.run(["cjpeg", "-quality", "92", "-optimize", "-outfile", output, ppm.name],
                       check=True)
    print(output)


if __name__ == "__main__":
    main()
