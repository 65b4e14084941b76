#!/usr/bin/env python3
"""Draws the pictures of the engine's window and writes them as Windows files.

    python3 apps/res/make_images.py            # writes beside this script
    python3 apps/res/make_images.py --png DIR  # also writes enlarged PNGs to look at

Writes:
  imagelist.bmp         the five 16x16 images of ImageList1 side by side (80x16,
                        16 colours, magenta where the picture is transparent):
                        0 folder entry, 1 file entry, 2 folder chooser (SpeedButton1's too),
                        3 extract all, 4 extract selected
  selvik.ico            the program icon, 16x16, 32x32 and 48x48

Every produced program carries these files, so each is stored in the
smallest form Windows Vista and later read the same: pixel art (at most 16
colours, each pixel opaque or transparent) with a 16-colour palette, smooth
images in 32 bits, and the 48x48 one compressed as PNG inside the icon.

Only the standard library: the BMP, ICO and PNG bytes are laid out here. The
16x16 pictures are pixel art (one character a pixel); the larger program
icons are drawn from shapes with 4x4 supersampling, so their edges are
smooth in the alpha channel.
"""

import argparse
import os
import struct
import zlib

# --- Pixel art -----------------------------------------------------------

PALETTE = {
    ".": None,  # transparent
    "k": (60, 60, 60),  # outline
    "y": (255, 214, 92),  # folder
    "Y": (226, 170, 44),  # folder, shaded side
    "o": (255, 234, 160),  # folder, lit edge
    "w": (255, 255, 255),  # paper
    "g": (214, 214, 214),  # paper fold
    "G": (120, 130, 150),  # text lines
    "r": (38, 160, 60),  # arrow
    "R": (20, 100, 36),  # arrow outline
    "b": (70, 110, 200),  # archive band
    "B": (40, 70, 150),  # archive band, dark
}

FOLDER = [
    "................",
    "................",
    ".kkkkk..........",
    "koooook.........",
    "kyyyyyykkkkkkkk.",
    "koooooooooooooYk",
    "kyyyyyyyyyyyyyYk",
    "kyyyyyyyyyyyyyYk",
    "kyyyyyyyyyyyyyYk",
    "kyyyyyyyyyyyyyYk",
    "kyyyyyyyyyyyyyYk",
    "kyyyyyyyyyyyyyYk",
    "kYYYYYYYYYYYYYYk",
    ".kkkkkkkkkkkkkk.",
    "................",
    "................",
]

FILE = [
    "..kkkkkkkkk.....",
    "..kwwwwwwwkk....",
    "..kwwwwwwwkgk...",
    "..kwwwwwwwkggk..",
    "..kwGGGGwwkkkkk.",
    "..kwwwwwwwwwwwk.",
    "..kwGGGGGGGGwwk.",
    "..kwwwwwwwwwwwk.",
    "..kwGGGGGGGGwwk.",
    "..kwwwwwwwwwwwk.",
    "..kwGGGGGGGGwwk.",
    "..kwwwwwwwwwwwk.",
    "..kwGGGGGwwwwwk.",
    "..kwwwwwwwwwwwk.",
    "..kkkkkkkkkkkkk.",
    "................",
]

# An open folder: the folder chooser.
CHOOSE_FOLDER = [
    "................",
    "................",
    ".kkkkk..........",
    "koooook.........",
    "kyyyyyykkkkkkk..",
    "kyyyyyyyyyyyyYk.",
    "kyyykkkkkkkkkkkk",
    "kyykoooooooooook",
    "kyykyyyyyyyyyyk.",
    "kykyyyyyyyyyyYk.",
    "kykyyyyyyyyyyk..",
    "kkyyyyyyyyyyYk..",
    "kkYYYYYYYYYYk...",
    ".kkkkkkkkkkk....",
    "................",
    "................",
]

# Two sheets and the arrow that takes them out: extract all.
EXTRACT_ALL = [
    "....kkkkkkkk....",
    "....kwwwwwwkk...",
    "..kkkkkkkkwkgk..",
    "..kwwwwwwkkkkkk.",
    "..kwGGGGwkkwwk..",
    "..kwwwwwwwkwwk..",
    "..kwGGGGGwkwwk..",
    "..kwwwwwwwkwwk..",
    "..kwGGGGGwkkkk..",
    "..kwwwwwwwk.....",
    "..kwGGGGGwk.RRR.",
    "..kwwwwwwwk.RrR.",
    "..kkkkkkkkkRRrRR",
    "...........RrrrR",
    "............RrR.",
    ".............R..",
]

# One sheet and the arrow: extract the selection.
EXTRACT_SELECTED = [
    "..kkkkkkkk......",
    "..kwwwwwwkk.....",
    "..kwwwwwwkgk....",
    "..kwGGGGwkkkk...",
    "..kwwwwwwwwwk...",
    "..kwGGGGGGGwk...",
    "..kwwwwwwwwwk...",
    "..kwGGGGGGGwk...",
    "..kwwwwwwwwwk...",
    "..kwGGGGGwwwk...",
    "..kwwwwwwwwRRR..",
    "..kwwwwwwwwRrR..",
    "..kkkkkkkkRRrRR.",
    "..........RrrrR.",
    "...........RrR..",
    "............R...",
]

PROGRAM_16 = [
    "................",
    ".kkkkk..........",
    "koooook.........",
    "kyyyyyykkkkkkkk.",
    "kooooobBbooooYk.",
    "kyyyyybBbyyyyYk.",
    "kyyyyyBbByyyyYk.",
    "kyyyyybBbyyyyYk.",
    "kyyyyyBbByyyyYk.",
    "kyyyyybBbyyyRRR.",
    "kyyyyyBbByyyRrR.",
    "kYYYYYYYYYYRRrRR",
    ".kkkkkkkkkkRrrrR",
    "............RrR.",
    ".............R..",
    "................",
]


def from_art(rows):
    """Rows of palette characters -> rows of (r, g, b, a)."""
    assert len(rows) == 16 and all(len(row) == 16 for row in rows), rows
    pixels = []
    for row in rows:
        line = []
        for char in row:
            colour = PALETTE[char]
            line.append((0, 0, 0, 0) if colour is None else colour + (255,))
        pixels.append(line)
    return pixels


# --- Shapes, for the larger program icons ----------------------------------


def inside_polygon(x, y, points):
    inside = False
    count = len(points)
    for i in range(count):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % count]
        if (y1 > y) != (y2 > y):
            cross = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < cross:
                inside = not inside
    return inside


def rounded_rect(x0, y0, x1, y1, radius):
    """A polygon approximating a rectangle with rounded corners."""
    import math

    points = []
    corners = [
        (x1 - radius, y0 + radius, -90),
        (x1 - radius, y1 - radius, 0),
        (x0 + radius, y1 - radius, 90),
        (x0 + radius, y0 + radius, 180),
    ]
    for cx, cy, start in corners:
        for step in range(7):
            angle = math.radians(start + step * 15)
            points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    return points


def program_shapes():
    """The program icon on a 48-unit square, painted in order."""
    outline = (60, 60, 60)
    back = rounded_rect(2, 6, 46, 40, 3)
    tab = rounded_rect(2, 3, 20, 12, 3)
    front = [(2, 14), (46, 14), (46, 40), (2, 40)]
    shapes = [
        (tab, outline, 0),
        (back, outline, 0),
        (rounded_rect(3.5, 4.5, 18.5, 11, 2), (255, 234, 160), 0),
        (rounded_rect(3.5, 7.5, 44.5, 38.5, 2), (226, 170, 44), 0),
        ([(3.5, 15.5), (44.5, 15.5), (44.5, 38.5), (3.5, 38.5)], (255, 214, 92), 0),
        ([(3.5, 15.5), (44.5, 15.5), (44.5, 18), (3.5, 18)], (255, 234, 160), 0),
    ]
    # The zip's band down the middle, with its teeth.
    shapes.append(([(19, 7.5), (27, 7.5), (27, 38.5), (19, 38.5)], (40, 70, 150), 0))
    for tooth in range(8):
        y = 9 + tooth * 3.6
        x0, x1 = (20, 23) if tooth % 2 == 0 else (23, 26)
        shapes.append(([(x0, y), (x1, y), (x1, y + 2), (x0, y + 2)], (150, 180, 240), 0))
    del front
    # The arrow taking the contents out, over the bottom right corner.
    arrow = [(33, 24), (41, 24), (41, 35), (47, 35), (37, 46), (27, 35), (33, 35)]
    shapes.append((arrow, (20, 100, 36), 0))
    inner = [(34.5, 25.5), (39.5, 25.5), (39.5, 36.5), (43.5, 36.5), (37, 43.5), (30.5, 36.5), (34.5, 36.5)]
    shapes.append((inner, (38, 160, 60), 0))
    return shapes


def render(shapes, size, units=48, samples=4):
    scale = units / size
    pixels = []
    for py in range(size):
        line = []
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    colour = None
                    for points, fill, _ in shapes:
                        if inside_polygon(x, y, points):
                            colour = fill
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            if a == 0:
                line.append((0, 0, 0, 0))
            else:
                coverage = a / (samples * samples)
                line.append((round(r / a), round(g / a), round(b / a), round(255 * coverage)))
        pixels.append(line)
    return pixels


# --- File formats ------------------------------------------------------------

MAGENTA = (255, 0, 255)


def palette_of(pixels, transparent):
    """The colours of a picture whose pixels are each opaque or transparent,
    transparent ones counted as `transparent`; None when there are more
    than 16 or some pixel is partly transparent."""
    colours = [transparent]
    for row in pixels:
        for r, g, b, a in row:
            if a not in (0, 255):
                return None
            if a == 255 and (r, g, b) not in colours:
                colours.append((r, g, b))
    return colours if len(colours) <= 16 else None


def rows_4bit(pixels, colours, transparent):
    """Bottom-up rows of 4-bit palette indexes, each padded to 4 bytes."""
    width = len(pixels[0])
    stride = ((width * 4 + 31) // 32) * 4
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray(stride)
        for x, (r, g, b, a) in enumerate(row):
            index = colours.index((r, g, b) if a else transparent)
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        data += line
    return bytes(data)


def palette_bytes(colours):
    return b"".join(bytes((b, g, r, 0)) for r, g, b in colours) + bytes(4 * (16 - len(colours)))


def bmp_4(pixels):
    """A 16-colour BMP file, bottom-up, transparent pixels magenta."""
    colours = palette_of(pixels, MAGENTA)
    assert colours is not None, "the image list must be pixel art of at most 15 colours"
    data = rows_4bit(pixels, colours, MAGENTA)
    height = len(pixels)
    width = len(pixels[0])
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(data), 2835, 2835, 16, 0)
    info += palette_bytes(colours)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    return header + info + data


def icon_image(pixels):
    """One image of an ICO file and its bit count: 16 colours for pixel
    art, 32-bit BGRA otherwise, each with the 1-bit AND mask; a 32x32 or
    larger one as a PNG file, which Windows reads in icons from Vista on."""
    size = len(pixels)
    if size >= 32:
        return png_rgba(pixels), 32

    black = (0, 0, 0)
    colours = palette_of(pixels, black)
    if colours is not None:
        # Transparent pixels are black in the colour bits, as the AND mask
        # then leaves the screen unchanged.
        colour = palette_bytes(colours) + rows_4bit(pixels, colours, black)
        depth = 4
    else:
        colour = bytearray()
        for row in reversed(pixels):
            for r, g, b, a in row:
                colour += bytes((b, g, r, a))
        depth = 32
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    image_size = len(colour) + len(mask) - (64 if depth == 4 else 0)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, depth, 0, image_size, 0, 0,
                       16 if depth == 4 else 0, 0)
    return info + bytes(colour) + bytes(mask), depth


def ico(images):
    count = len(images)
    header = struct.pack("<HHH", 0, 1, count)
    entries = b""
    blobs = b""
    offset = 6 + 16 * count
    for pixels in images:
        blob, bits = icon_image(pixels)
        size = len(pixels)
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 16 if bits == 4 else 0, 0, 1, bits,
                               len(blob), offset)
        blobs += blob
        offset += len(blob)
    return header + entries + blobs


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_rgba(pixels):
    """The picture as an RGBA PNG file, its rows unfiltered: the shapes'
    few colours repeat whole, which deflate finds by itself, and a filter
    by the left neighbour made every program some 440 bytes larger."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)
    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + png_chunk(b"IEND", b""))


def png(pixels, zoom, background=(236, 233, 216)):
    """An enlarged RGB PNG over the usual button face, to look at."""
    height = len(pixels) * zoom
    width = len(pixels[0]) * zoom
    raw = bytearray()
    for row in pixels:
        line = bytearray(b"\x00")
        for r, g, b, a in row:
            mix = [round((c * a + k * (255 - a)) / 255) for c, k in zip((r, g, b), background)]
            line += bytes(mix) * zoom
        raw += bytes(line) * zoom

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        + chunk(b"IEND", b"")
    )


def side_by_side(images):
    return [sum((image[y] for image in images), []) for y in range(len(images[0]))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--png", help="also write enlarged PNG previews to this folder")
    options = parser.parse_args()

    image_list = [from_art(art) for art in (FOLDER, FILE, CHOOSE_FOLDER, EXTRACT_ALL, EXTRACT_SELECTED)]
    strip = side_by_side(image_list)
    shapes = program_shapes()
    program = [from_art(PROGRAM_16), render(shapes, 32), render(shapes, 48)]

    outputs = {
        "imagelist.bmp": bmp_4(strip),
        "selvik.ico": ico(program),
    }
    for name, data in outputs.items():
        with open(os.path.join(options.out, name), "wb") as file:
            file.write(data)
    if options.png:
        os.makedirs(options.png, exist_ok=True)
        previews = {"imagelist.png": (strip, 8), "icon32.png": (program[1], 8), "icon48.png": (program[2], 6),
                    "icon16.png": (program[0], 12)}
        for name, (pixels, zoom) in previews.items():
            with open(os.path.join(options.png, name), "wb") as file:
                file.write(png(pixels, zoom))


if __name__ == "__main__":
    main()
