#!/usr/bin/env bash
# Installs what building the task needs (Debian 12 or Ubuntu, as root or with sudo),
# then builds it in build/. Safe to run again: present packages are skipped.
#   setup.sh            the task and every test in build/
#   setup.sh --run      only what building and running the task needs, and the task
#   setup.sh --windows  as the first, and also the MinGW-w64 cross compiler and Wine,
#                       the picture decoders and libxlsxwriter cross-built from
#                       Debian's sources, and the Windows program, the collector
#                       and their tests in build-windows/
#   setup.sh --web      as the first, and also emscripten, Chromium and its driver,
#                       Firefox ESR, WebKitGTK's driver, the decoders built for
#                       WebAssembly from Debian's sources, and the page with the core's
#                       tests in build-web/
#   setup.sh --web-build  as --web without the browsers: the page and the core's tests
#                       in build-web/, for the tests under node
# --windows and --web (or --web-build) may be given together. The builds run side by side.
set -euo pipefail
cd "$(dirname "$0")/.."

usage="usage: setup.sh [--run | [--windows] [--web | --web-build]]"
mode="" windows=0 web=0 browsers=0
for option in "$@"; do
  case $option in
    --run) mode=--run ;;
    --windows) windows=1 ;;
    --web) web=1 browsers=1 ;;
    --web-build) web=1 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
if [ "$mode" = --run ] && [ $((windows + web)) != 0 ]; then
  echo "$usage" >&2
  exit 2
fi

# Building and running the task, and showing it on a virtual screen.
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libx11-dev libxrandr-dev libxtst-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libxlsxwriter-dev
  nlohmann-json3-dev
  fonts-crosextra-carlito
  xvfb xauth xdotool x11-utils imagemagick
)
if [ "$mode" != --run ]; then
  packages+=(
    libstb-dev googletest libgtest-dev
    x11-xserver-utils openbox
    tesseract-ocr tesseract-ocr-eng
    python3-pytest python3-pytest-xdist lintian man-db
    # The save on FAT and exFAT images through FUSE; the locales the Wine runs are given.
    fusefat exfat-fuse dosfstools exfatprogs locales
    # The analysis lines the documents show, run on a table the collector wrote.
    python3-pandas r-base-core
    # The collector's workbook read back cell by cell, and by Calc in a Polish locale.
    python3-openpyxl libreoffice-calc-nogui
  )
fi
if [ "$windows" = 1 ]; then
  packages+=(g++-mingw-w64-x86-64 wine wine64 libz-mingw-w64-dev nasm dpkg-dev)
fi
if [ "$web" = 1 ]; then
  # The board's font is cut for the page with fonttools; the page's scripts are tested
  # under node, in a DOM of jsdom's.
  packages+=(emscripten dpkg-dev python3-fonttools python3-brotli node-jsdom)
fi
if [ "$browsers" = 1 ]; then
  # The page is tried in Chromium, Firefox ESR and WebKitGTK (Safari's engine) through
  # its own WebDriver.
  packages+=(chromium chromium-driver python3-selenium python3-pil firefox-esr webkit2gtk-driver)
fi
bash scripts/install-packages.sh "${packages[@]}"
# The plugin is built and tested with packages from the npm registry; npm comes with
# some builds of Node.js, and with Debian's as a package of its own.
if [ "$web" = 1 ] && ! command -v npm >/dev/null; then
  bash scripts/install-packages.sh npm
fi

if [ "$mode" = --run ]; then
  # A build/ set up before (with the tests, say) is kept as it was: only the task is built.
  [ -f build/CMakeCache.txt ] ||
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DBUILD_TESTING=OFF
  cmake --build build --target tangram-task
  exit 0
fi
# The tests' builds take a warning for an error; a lab's build above does not. The
# three at once: the decoders' fetching and each build's steps that use one processor
# overlap. Each one's output goes to a log, shown when it fails.
native() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DBUILD_TESTING=ON \
    -DTANGRAM_WARNINGS_AS_ERRORS=ON
  cmake --build build
}
windows() {
  bash scripts/decoders.sh windows build-windows-decoders
  cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DTANGRAM_DECODERS="$PWD/build-windows-decoders" -DTANGRAM_WARNINGS_AS_ERRORS=ON
  cmake --build build-windows
}
web() {
  bash scripts/decoders.sh web build-web-decoders
  # The plugin's bundler and its tests' packages (jsPsych, its test harness, the bundlers
  # a study may use), as the lock file pins them; the tests then run offline.
  # npm ci empties node_modules first: only when the lock file changed since.
  (cd web/jspsych && { cmp -s package-lock.json node_modules/.installed-from-lock ||
    { npm ci --no-audit --no-fund && cp package-lock.json node_modules/.installed-from-lock; }; })
  export NODE_PATH=/usr/share/nodejs  # emscripten's optimizer loads Debian's acorn
  cmake -S . -B build-web -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DTANGRAM_DECODERS="$PWD/build-web-decoders" -DTANGRAM_WARNINGS_AS_ERRORS=ON
  cmake --build build-web
}
builds=(native)
[ "$windows" = 1 ] && builds+=(windows)
[ "$web" = 1 ] && builds+=(web)
logs=$(mktemp -d) pids=()
trap 'rm -rf "$logs"' EXIT
for build in "${builds[@]}"; do
  (start=$SECONDS; "$build" >"$logs/$build" 2>&1 </dev/null
   echo "setup.sh: the $build build took $((SECONDS - start)) s" >&2) &
  pids+=($!)
done
failed=0
for k in "${!builds[@]}"; do
  wait "${pids[$k]}" && continue
  failed=1
  tail -n 60 "$logs/${builds[$k]}" >&2
  echo "setup.sh: the ${builds[$k]} build failed; the end of its output is above" >&2
done
exit "$failed"
