#!/usr/bin/env bash
# What reading a picture costs at most, on this machine: the largest pictures the
# limit accepts, in each format and in the costliest variants (16-bit with alpha,
# progressive, in the most scans taken), the same in a thousand scans, a small PNG
# whose data inflates to 2 GB and one followed by 80,000 empty data chunks. Prints,
# per picture, the outcome, the time and the peak resident memory of a process that
# decoded only it.
# It never fails on a figure. The pictures are made in bench/build-pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev libx11-dev \
  libxrandr-dev libxtst-dev libpng-dev libjpeg62-turbo-dev libgif-dev imagemagick python3
out=bench/build-release
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out" --target picture_peak many_scans >/dev/null

dir=bench/build-pictures
mkdir -p "$dir"
# 5790 by 5790 is the largest square within the 128 MB decoded limit.
side=5790
# make FILE FORMAT [OPTIONS]: the format named, so ImageMagick picks no other variant.
make() {
  [ -s "$dir/$1" ] || convert -limit memory 2GiB -size ${side}x${side} gradient:red-blue "${@:3}" "$2:$dir/$1"
}
make png-8bit-rgb.png PNG24 -depth 8
make png-16bit-rgba.png PNG64 -alpha set -channel A -evaluate set 50% +channel -depth 16
make png-interlaced.png PNG24 -interlace PNG -depth 8
make jpeg-baseline-444.jpg JPEG -sampling-factor 1x1 -quality 90
make jpeg-progressive-444.jpg JPEG -interlace JPEG -sampling-factor 1x1 -quality 90
make gif.gif GIF -colors 256
make bmp-24bit.bmp BMP3 -type TrueColor
make targa-rle.tga TGA -compress RLE
python3 - "$dir/png-inflating-2GB.png" <<'PY'
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
packer = zlib.compressobj(9)
data = b"".join(packer.compress(bytes(1 << 24)) for _ in range(128)) + packer.flush()
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
                              + chunk(b"IDAT", data) + chunk(b"IEND", b""))
PY
# The most scans a JPEG may have, and many more, at the largest size.
for scans in 32 1000; do
  [ -s "$dir/jpeg-progressive-$scans-scans.jpg" ] || "$out/bench/many_scans" $side $side $scans "$dir/jpeg-progressive-$scans-scans.jpg"
done
# A PNG followed by 80,000 empty image-data chunks, which once took a minute.
python3 - "$dir/png-80000-empty-chunks.png" <<'PY'
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
rows = zlib.compress(b"".join(b"\0" + bytes(100) for _ in range(100)))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 100, 100, 8, 0, 0, 0, 0))
                              + chunk(b"IDAT", rows) + chunk(b"IDAT", b"") * 80000 + chunk(b"IEND", b""))
PY
echo "Reading the largest accepted pictures and an inflating one ($(nproc) processors):"
"$out/bench/picture_peak" "$dir"/*
