#!/usr/bin/env python3
"""Makes the packaging icons in icons/ from the web interface's icon.svg (run once, the
results are committed): 32x32.png, 128x128.png, 128x128@2x.png, icon.ico, icon.icns, and
32x32.rgba, the raw 32 x 32 RGBA pixels that the program carries as its window icon.
Needs rsvg-convert (Debian librsvg2-bin)."""

import os
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SVG = os.path.join(ROOT, "web", "public", "icon.svg")
OUT = os.path.join(ROOT, "icons")


def render(size):
    return subprocess.run(
        ["rsvg-convert", "-w", str(size), "-h", str(size), "-f", "png", SVG], check=True, capture_output=True
    ).stdout


def png_rgba(png):
    """Decodes the 8-bit RGBA, non-interlaced PNG that rsvg-convert writes."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos : pos + 8])
        body = png[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), "expected 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1) : (y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += row
        prev = row
    return bytes(out)


def ico(pngs):
    head = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, data = b"", b""
    for size, png in pngs:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return head + entries + data


def icns(pngs):
    body = b"".join(struct.pack(">4sI", kind, len(png) + 8) + png for kind, png in pngs)
    return struct.pack(">4sI", b"icns", len(body) + 8) + body


def main():
    os.makedirs(OUT, exist_ok=True)
    sizes = {s: render(s) for s in (16, 32, 48, 64, 128, 256, 512)}
    files = {
        "32x32.png": sizes[32],
        "128x128.png": sizes[128],
        "128x128@2x.png": sizes[256],
        "icon.ico": ico([(s, sizes[s]) for s in (16, 32, 48, 64, 128, 256)]),
        "icon.icns": icns([(b"icp4", sizes[16]), (b"icp5", sizes[32]), (b"ic07", sizes[128]),
                           (b"ic08", sizes[256]), (b"ic09", sizes[512])]),
        "32x32.rgba": png_rgba(sizes[32]),
    }
    assert len(files["32x32.rgba"]) == 32 * 32 * 4
    for name, data in files.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(f"icons/{name}: {len(data)} bytes")


if __name__ == "__main__":
    sys.exit(main())
