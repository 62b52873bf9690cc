#!/usr/bin/env python3
"""Convert an uncompressed 24- or 32-bit BMP to PNG (standard library only).

Usage: bmp_to_png.py INPUT.bmp OUTPUT.png [--scale N]

--scale N enlarges the picture N times (nearest neighbour), which helps when
looking at small maps such as the 192 x 128 height map.
"""

import struct
import sys
import zlib


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    compression = struct.unpack_from("<I", data, 30)[0]
    if bits not in (24, 32) or compression not in (0, 3):
        raise ValueError(f"{path}: only uncompressed 24/32-bit BMP files are supported")
    top_down = height < 0
    height = abs(height)
    step = bits // 8
    stride = (width * step + 3) & ~3
    rows = []
    for y in range(height):
        stored = y if top_down else height - 1 - y
        start = offset + stored * stride
        row = bytearray(width * 3)
        for x in range(width):
            b, g, r = data[start + x * step:start + x * step + 3]
            row[3 * x:3 * x + 3] = bytes((r, g, b))
        rows.append(bytes(row))
    return width, height, rows


def scale_rows(width, height, rows, n):
    out = []
    for row in rows:
        wide = bytearray()
        for x in range(width):
            wide += row[3 * x:3 * x + 3] * n
        out.extend([bytes(wide)] * n)
    return width * n, height * n, out


def png_chunk(kind, payload):
    chunk = kind + payload
    return struct.pack(">I", len(payload)) + chunk + struct.pack(">I", zlib.crc32(chunk) & 0xFFFFFFFF)


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(png_chunk(b"IHDR", header))
        f.write(png_chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(png_chunk(b"IEND", b""))


def main(argv):
    args = list(argv[1:])
    scale = 1
    if "--scale" in args:
        i = args.index("--scale")
        try:
            scale = int(args[i + 1])
        except (IndexError, ValueError):
            scale = 0
        del args[i:i + 2]
    if len(args) != 2 or scale < 1:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        width, height, rows = read_bmp(args[0])
    except (OSError, ValueError, struct.error) as e:
        print(f"bmp_to_png: {e}", file=sys.stderr)
        return 1
    if scale > 1:
        width, height, rows = scale_rows(width, height, rows, scale)
    write_png(args[1], width, height, rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
