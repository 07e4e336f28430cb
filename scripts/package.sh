#!/usr/bin/env bash
# Builds release versions and writes what a lab installs into dist/:
#   tangram-task-<version>-windows-x64.zip  one folder, runs where it is unpacked
#   tangram-task_<version>_amd64.deb        the Debian package
#   tangram-task-<version>-web.zip          the page's folder, for any static web server
#   jspsych-plugin-tangram-selection-<version>.tgz  the task as a jsPsych plugin (npm)
#   package.sh          all four
#   package.sh --web    the last two alone, needing only emscripten and what the
#                       page's build needs (no Qt, no MinGW, no Wine)
# Installs the build packages it lacks (Debian 12 or Ubuntu, as root or with sudo).
# The Linux build is in build-package-linux/, the Windows cross build in
# build-package-windows/, or in the release build PACKAGE_WINDOWS_BUILD names (the
# tests' build-windows/, so that what was tested is what is packed, built once);
# the page's build in build-package-web/, or the one PACKAGE_WEB_BUILD names.
# CPack (packaging/CMakeLists.txt) makes the files.
set -euo pipefail
cd "$(dirname "$0")/.."

web_only=0
case "${1:-}" in
  "") ;;
  --web) web_only=1 ;;
  *) echo "usage: package.sh [--web]" >&2; exit 2 ;;
esac

# The page's build: CMake, emscripten, the font cutter and Carlito; make and dpkg-dev
# for the decoders' sources and builds.
web_packages=(cmake ninja-build make dpkg-dev emscripten python3-fonttools python3-brotli fonts-crosextra-carlito)
if [ "$web_only" = 1 ]; then
  bash scripts/install-packages.sh "${web_packages[@]}"
else
  bash scripts/install-packages.sh "${web_packages[@]}" \
    build-essential pkg-config qt6-base-dev libgl-dev libx11-dev libxrandr-dev \
    libpng-dev libjpeg62-turbo-dev libgif-dev nlohmann-json3-dev libxlsxwriter-dev \
    g++-mingw-w64-x86-64 libz-mingw-w64-dev nasm
fi
# npm comes with some builds of Node.js, and with Debian's as a package of its own.
command -v npm >/dev/null || bash scripts/install-packages.sh npm
# The plugin's bundler, as its lock file pins it.
[ -f web/jspsych/node_modules/esbuild/package.json ] || (cd web/jspsych && npm ci --no-audit --no-fund)

jobs=${PACKAGE_JOBS:-2}
mkdir -p dist

# package BUILD_DIR GENERATOR: runs CPack there and moves its one file into dist/.
package() {
  rm -rf "$1/_CPack_Packages/out"
  (cd "$1" && cpack -G "$2" -D CPACK_OUTPUT_FILE_PREFIX="$PWD/_CPack_Packages/out")
  local made=("$1"/_CPack_Packages/out/*)
  if ((${#made[@]} != 1)) || [[ ! -f ${made[0]} ]]; then
    echo "package.sh: CPack $2 in $1 did not write exactly one file: ${made[*]}" >&2
    exit 1
  fi
  # A copy beside the old file, then a rename: dist/ never holds half a package.
  cp "${made[0]}" "dist/.$(basename "${made[0]}").part"
  mv "dist/.$(basename "${made[0]}").part" "dist/$(basename "${made[0]}")"
  rm -r "$1/_CPack_Packages/out"
  echo "dist/$(basename "${made[0]}")"
}

if [ "$web_only" = 0 ]; then
  # Debian's compiler and hardening flags, as a Debian package build would use them.
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  ldflags=$(dpkg-buildflags --get LDFLAGS)
  cmake -S . -B build-package-linux -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags"
  cmake --build build-package-linux -j "$jobs"
  package build-package-linux DEB

  bash scripts/decoders.sh windows build-windows-decoders
  windows=${PACKAGE_WINDOWS_BUILD:-build-package-windows}
  if [ -z "${PACKAGE_WINDOWS_BUILD:-}" ]; then
    cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTANGRAM_DECODERS="$PWD/build-windows-decoders"
  elif ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$windows/CMakeCache.txt"; then
    echo "package.sh: $windows is not a release build" >&2
    exit 1
  fi
  cmake --build "$windows" -j "$jobs"

  package "$windows" ZIP
fi

bash scripts/decoders.sh web build-web-decoders
export NODE_PATH=/usr/share/nodejs  # emscripten's optimizer loads Debian's acorn
web=${PACKAGE_WEB_BUILD:-build-package-web}
if [ -z "${PACKAGE_WEB_BUILD:-}" ]; then
  cmake -S . -B "$web" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF -DTANGRAM_DECODERS="$PWD/build-web-decoders"
fi
cmake --build "$web" -j "$jobs"
package "$web" ZIP

# The plugin packed aside, then moved in whole, as the other files.
plugin=$(mktemp -d)
trap 'rm -rf "$plugin"' EXIT
made=$(bash web/jspsych/pack.sh "$web/web/site" "$plugin" | tail -n 1)
cp "$made" "dist/.$(basename "$made").part"
mv "dist/.$(basename "$made").part" "dist/$(basename "$made")"
echo "dist/$(basename "$made")"
