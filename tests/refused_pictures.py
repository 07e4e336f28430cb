"""Pictures that look valid or nearly so and must be refused at once, with a box:
made by hand, for the scenarios on both desktop programs and for the page."""
import struct
import zlib
from pathlib import Path


def png_chunk(kind: bytes, body: bytes) -> bytes:
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_amid_empty_data(target: Path) -> None:
    """A valid PNG followed by 80,000 empty data chunks, which once took a minute to read."""
    rows = zlib.compress(b"".join(b"\0" + bytes(100) for _ in range(100)))
    target.write_bytes(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 100, 100, 8, 0, 0, 0, 0))
                       + png_chunk(b"IDAT", rows) + png_chunk(b"IDAT", b"") * 80000 + png_chunk(b"IEND", b""))


def targa_outside_map(target: Path) -> None:
    """A colour-mapped Targa whose second pixel's number is past its two colours."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, 2, 24, 0, 0, 2, 1, 8, 0x20)
    target.write_bytes(header + bytes([0, 0, 255, 0, 255, 0]) + bytes([0, 5]))


def gif_undefined_code(target: Path) -> None:
    """A 2 x 2 GIF whose data uses code 300 before it is defined; giflib makes pixels up for it."""
    bits = held = 0
    data = bytearray()
    for code in (256, 1, 2, 300, 257):
        bits |= code << held
        held += 9
        while held >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            held -= 8
    data.append(bits & 0xFF)
    table = b"".join(bytes([i, 255 - i, i // 2]) for i in range(256))
    target.write_bytes(b"GIF89a" + struct.pack("<HHBBB", 2, 2, 0xF7, 0, 0) + table
                       + b"," + struct.pack("<HHHHB", 0, 0, 2, 2, 0) + b"\x08"
                       + bytes([len(data)]) + bytes(data) + b"\0;")


def jpeg_of_many_scans(target: Path, scans: int = 1100) -> None:
    """An 8 x 8 progressive JPEG of three colours, all coefficients zero, in as many scans
    as asked: each DC and AC coefficient of each colour sent a bit at a time."""
    def segment(marker: int, body: bytes) -> bytes:
        return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body
    # One code, '0', in each table: 0 for the DC differences, end-of-band for AC.
    out = b"\xff\xd8" + segment(0xDB, b"\0" + bytes([1]) * 64)
    out += segment(0xC2, struct.pack(">BHHB", 8, 8, 8, 3) + b"".join(bytes([c, 0x11, 0]) for c in (1, 2, 3)))
    out += segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\0") + segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\0")
    script = [((1, 2, 3), 0, bit) for bit in range(10, -1, -1)]
    script += [((c,), k, bit) for k in range(1, 64) for c in (1, 2, 3) for bit in range(10, -1, -1)]
    for components, k, bit in script[:scans]:
        ah = 0 if bit == 10 else bit + 1
        head = bytes([len(components)]) + b"".join(bytes([c, 0]) for c in components)
        # Every block's code or bit is a 0, the rest of the byte filled with ones.
        coded = b"\x1f" if len(components) == 3 and ah == 0 else b"\x7f"
        out += segment(0xDA, head + bytes([k, k, ah << 4 | bit])) + coded
    target.write_bytes(out + b"\xff\xd9")
