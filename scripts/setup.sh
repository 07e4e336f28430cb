#!/usr/bin/env bash
# Installs what building and testing the task needs (Debian 12 or Ubuntu, as root
# or with sudo), then builds it in build/. Safe to run again: present packages are
# skipped. With --windows it also installs the MinGW-w64 cross compiler and Wine and
# cross-builds the Windows program, the collector and their tests in build-windows/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libx11-dev libxrandr-dev libxtst-dev libstb-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev
  googletest libgtest-dev
  fonts-crosextra-carlito
  xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick openbox
  tesseract-ocr tesseract-ocr-eng
  python3-pytest lintian man-db locales
)
windows=false
if [ "${1:-}" = "--windows" ]; then
  windows=true
  packages+=(g++-mingw-w64-x86-64 wine wine64 libz-mingw-w64-dev nasm dpkg-dev)
fi
bash scripts/install-packages.sh "${packages[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}"
cmake --build build
if $windows; then
  bash scripts/decoders.sh windows build-windows-decoders
  cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DTANGRAM_DECODERS="$PWD/build-windows-decoders"
  cmake --build build-windows
fi
