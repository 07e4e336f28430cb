#!/usr/bin/env bash
# Builds static picture decoders from the same sources, Debian's patches applied, as
# the Linux program's libpng, libjpeg-turbo and giflib:
#   decoders.sh windows PREFIX  cross-built for the static Windows exe, with
#                               libxlsxwriter, which the collector writes workbooks by
#   decoders.sh fuzz PREFIX     with clang's sanitizers and fuzzing coverage, so that
#                               the fuzz target sees into the decoders too
#   decoders.sh web PREFIX      for WebAssembly, with zlib from its Debian sources too
#                               (the toolchain's own ports would be downloaded)
# apt fetches the sources through the system's own package sources, so they are
# checked against the archive's signatures like any package. Nothing on the system
# changes; a finished PREFIX is left as it is.
set -euo pipefail
mode=$1
prefix=$(realpath -m "$2")
case $mode in
  windows)
    cross=(-DCMAKE_TOOLCHAIN_FILE="$(realpath "$(dirname "$0")/../cmake/mingw-w64.cmake")")
    cc=x86_64-w64-mingw32-gcc-posix ar=x86_64-w64-mingw32-ar cflags=-O2 ;;
  fuzz)
    cc=clang-14 ar=ar cflags="-g -O1 -fsanitize=address,undefined -fsanitize=fuzzer-no-link"
    cross=(-DCMAKE_C_COMPILER=$cc -DCMAKE_C_FLAGS="$cflags" -DWITH_SIMD=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF) ;;
  web)
    export NODE_PATH=/usr/share/nodejs  # the toolchain's optimizer loads Debian's acorn
    cc=emcc ar=emar cflags=-O2
    cross=(-DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
           -DCMAKE_C_FLAGS="$cflags" -DWITH_SIMD=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF
           # The size probe misreads a WebAssembly object.
           -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4
           -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include") ;;
  *) echo "usage: decoders.sh windows|fuzz|web PREFIX" >&2; exit 2 ;;
esac
packages=(libpng1.6 libjpeg-turbo giflib)
[ "$mode" = web ] && packages+=(zlib)
[ "$mode" = windows ] && packages+=(libxlsxwriter)
# A prefix finished with another set of libraries is built again.
[ "$(cat "$prefix/done" 2>/dev/null)" = "${packages[*]}" ] && exit 0
work="$prefix.work"
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$prefix/include" "$prefix/lib"

# The system's binary sources, as source sources.
shopt -s nullglob
for list in /etc/apt/sources.list{,.d/*.list}; do
  [ -f "$list" ] || continue
  sed -n 's/^deb /deb-src /p' "$list"
done > "$work/apt/sources.list"
for sources in /etc/apt/sources.list.d/*.sources; do
  sed 's/^Types:.*/Types: deb-src/' "$sources" > "$work/apt/$(basename "$sources")"
done
apt_options=(-o "Dir::Etc::sourcelist=$work/apt/sources.list" -o "Dir::Etc::sourceparts=$work/apt"
             -o "Dir::State::Lists=$work/apt/lists" -o "APT::Sandbox::User=root")
echo "Fetching the decoders' sources (${packages[*]})" >&2
apt-get "${apt_options[@]}" -qq update
# The newest, or the release's own where a mirror lacks the newest.
. /etc/os-release
for package in "${packages[@]}"; do
  (cd "$work" && { apt-get "${apt_options[@]}" -qq source "$package" >/dev/null 2>&1 \
    || apt-get "${apt_options[@]}" -qq source "$package/$VERSION_CODENAME" >/dev/null; })
done
ls "$work"/*.dsc >&2

if [ "$mode" = web ]; then
  zlib=$(echo "$work"/zlib-*/)
  # No gz* file calls: the decoders take their data from memory.
  for source in adler32 compress crc32 deflate infback inffast inflate inftrees \
                trees uncompr zutil; do
    $cc $cflags -c "$zlib/$source.c" -o "$work/zlib-$source.o"
  done
  $ar rcs "$prefix/lib/libz.a" "$work"/zlib-*.o
  rm "$work"/zlib-*.o
  cp "$zlib"/{zlib.h,zconf.h} "$prefix/include/"
fi

cross+=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/unused" -Wno-dev)
jpeg=$(echo "$work"/libjpeg-turbo-*/)
cmake -S "$jpeg" -B "$work/jpeg" "${cross[@]}" -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF >/dev/null
cmake --build "$work/jpeg" --target jpeg-static
cp "$work/jpeg/libjpeg.a" "$prefix/lib/"
cp "$work/jpeg/jconfig.h" "$jpeg"/{jpeglib.h,jmorecfg.h,jerror.h} "$prefix/include/"

png=$(echo "$work"/libpng1.6-*/)
cmake -S "$png" -B "$work/png" "${cross[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >/dev/null
cmake --build "$work/png"
cp "$work/png/libpng16.a" "$prefix/lib/libpng.a"
cp "$work/png/pnglibconf.h" "$png"/{png.h,pngconf.h} "$prefix/include/"

gif=$(echo "$work"/giflib-*/)
for source in dgif_lib gif_err gifalloc gif_hash openbsd-reallocarray; do
  $cc $cflags -c "$gif/$source.c" -o "$work/$source.o"
done
$ar rcs "$prefix/lib/libgif.a" "$work"/*.o
cp "$gif/gif_lib.h" "$prefix/include/"

if [ "$mode" = windows ]; then
  xlsx=$(echo "$work"/libxlsxwriter-*/)
  # Its own minizip, as zlib's MinGW package has none; temporary files where the
  # system keeps them (tmpfile() would put them in the drive's root).
  cmake -S "$xlsx" -B "$work/xlsx" "${cross[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DUSE_SYSTEM_MINIZIP=OFF -DUSE_STANDARD_TMPFILE=OFF >/dev/null
  cmake --build "$work/xlsx"
  cmake --install "$work/xlsx" >/dev/null
fi

# Their licences, for the zip that carries them compiled in.
mkdir -p "$prefix/licences"
cp "$png/LICENSE" "$prefix/licences/libpng.txt"
cat "$jpeg/LICENSE.md" "$jpeg/README.ijg" > "$prefix/licences/libjpeg-turbo.txt"
cp "$gif/COPYING" "$prefix/licences/giflib.txt"
case $mode in
  windows) cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/licences/zlib.txt"
           cp "$xlsx/License.txt" "$prefix/licences/libxlsxwriter.txt" ;;
  web) sed -n '/Copyright notice/,/madler/p' "$zlib/README" > "$prefix/licences/zlib.txt" ;;
esac

rm -rf "$work"
echo "${packages[*]}" > "$prefix/done"
