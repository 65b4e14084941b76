#!/usr/bin/env python3
"""Draws the builder's program icon and writes it as a Windows icon file.

    python3 apps/res/make_morvane_icon.py            # writes morvane.ico beside this script
    python3 apps/res/make_morvane_icon.py --png DIR  # also writes enlarged PNGs to look at

The picture: a program window whose body holds a zip's band and the arrow
that turns it into the program. 16x16 is pixel art; 32x32 and 48x48 are drawn
from shapes with the engine icon's renderer (make_images.py), so both icons
share one look.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_images import PALETTE, from_art, ico, png, render, rounded_rect  # noqa: E402

PALETTE.update(
    {
        "t": (40, 70, 150),  # title bar
        "T": (90, 130, 210),  # title bar, lit edge
        "z": (150, 180, 240),  # the band's teeth
    }
)

PROGRAM_16 = [
    "................",
    ".kkkkkkkkkkkkkk.",
    ".kTTTTTTTTTTTTk.",
    ".kttttttttttttk.",
    ".kkkkkkkkkkkkkk.",
    ".kwwwwwwwwwwwwk.",
    ".kwBzBwwwwRwwwk.",
    ".kwBBzwwwwRRwwk.",
    ".kwBzBRRRRrrRwk.",
    ".kwBBzRrrrrrrRk.",
    ".kwBzBRRRRrrRwk.",
    ".kwBBzwwwwRRwwk.",
    ".kwBzBwwwwRwwwk.",
    ".kwwwwwwwwwwwwk.",
    ".kkkkkkkkkkkkkk.",
    "................",
]


def program_shapes():
    """The icon on a 48-unit square, painted in order."""
    outline = (60, 60, 60)
    shapes = [
        (rounded_rect(2, 5, 46, 43, 3), outline, 0),
        (rounded_rect(3.5, 6.5, 44.5, 15, 2), (40, 70, 150), 0),
        ([(3.5, 7), (44.5, 7), (44.5, 9), (3.5, 9)], (90, 130, 210), 0),
        ([(3.5, 15), (44.5, 15), (44.5, 41.5), (3.5, 41.5)], (255, 255, 255), 0),
        ([(3.5, 15), (44.5, 15), (44.5, 16.5), (3.5, 16.5)], outline, 0),
    ]
    # The zip's band, with its teeth.
    shapes.append(([(8, 18.5), (16, 18.5), (16, 39), (8, 39)], (40, 70, 150), 0))
    for tooth in range(5):
        y = 20 + tooth * 3.8
        x0, x1 = (9, 12) if tooth % 2 == 0 else (12, 15)
        shapes.append(([(x0, y), (x1, y), (x1, y + 2), (x0, y + 2)], (150, 180, 240), 0))
    # The arrow, pointing right.
    arrow = [(18, 24.5), (30, 24.5), (30, 19), (42, 29), (30, 39), (30, 33.5), (18, 33.5)]
    shapes.append((arrow, (20, 100, 36), 0))
    inner = [(19.5, 26), (31.5, 26), (31.5, 22.3), (39.6, 29), (31.5, 35.7), (31.5, 32), (19.5, 32)]
    shapes.append((inner, (38, 160, 60), 0))
    return shapes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--png", help="also write enlarged PNG previews to this folder")
    options = parser.parse_args()

    shapes = program_shapes()
    images = [from_art(PROGRAM_16), render(shapes, 32), render(shapes, 48)]
    with open(os.path.join(options.out, "morvane.ico"), "wb") as file:
        file.write(ico(images))
    if options.png:
        os.makedirs(options.png, exist_ok=True)
        for name, pixels, zoom in (("morvane16.png", images[0], 12), ("morvane32.png", images[1], 8),
                                   ("morvane48.png", images[2], 6)):
            with open(os.path.join(options.png, name), "wb") as file:
                file.write(png(pixels, zoom))


if __name__ == "__main__":
    main()
