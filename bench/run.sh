#!/usr/bin/env bash
# Measures what a participant feels, on this machine: launch to board, board build,
# press to feedback, confirm to record, and peak memory. Builds the program in release
# mode into bench/build-release, runs it on its own virtual 1920x1080 screen, and
# prints medians (with min and max) beside the targets. Then the page in headless
# Chromium (bench/web.py, bench/build-web-release). Then the same for the Windows
# program (bench/build-windows-release) under Wine on the same screen, in a section of
# its own: a measurement of Wine, with no targets. It never fails on a time.
#
# Environment: BENCH_RUNS (runs per picture set, default 12, at least 10 advised),
# BENCH_GAP_US (pause between pixel reads, default 250; 0 polls flat out),
# BENCH_QUIET_BELOW (percent of the processors other work may use during a counted
# run, default 15),
# BENCH_WINDOWS (0 leaves the Windows program out), BENCH_WEB (0 leaves the page out),
# BENCH_JSPSYCH (0 leaves out the jsPsych plugin beside its peers, which npm installs),
# BENCH_WINE_ROOT (folder for the
# run's fresh Wine prefix, default a temporary one; the prefix is removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/bench/build-release
runs=${BENCH_RUNS:-12}
gap=${BENCH_GAP_US:-250}
quiet=${BENCH_QUIET_BELOW:-15}
windows=${BENCH_WINDOWS:-1}
web=${BENCH_WEB:-1}
jspsych=${BENCH_JSPSYCH:-1}
outWindows=$root/bench/build-windows-release

# The build packages, and XTest for the probe that presses like a participant; for
# the Windows program the cross compiler, Wine, and Carlito (Calibri's metrics).
packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev libx11-dev libxrandr-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libxtst-dev xvfb imagemagick)
[ "$windows" = 0 ] || packages+=(g++-mingw-w64-x86-64 wine wine64 fonts-crosextra-carlito libz-mingw-w64-dev nasm dpkg-dev)
[ "$web" = 0 ] || packages+=(emscripten dpkg-dev python3-fonttools python3-brotli fonts-crosextra-carlito
  chromium chromium-driver python3-selenium python3-pil)
bash scripts/install-packages.sh "${packages[@]}"

# Quiet when all goes well; the whole output when a step fails.
build() {
  local dir=$1
  shift
  mkdir -p "$dir"
  if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" &&
    cmake --build "$dir" --target "${targets[@]}"; } >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    exit 1
  fi
}
echo "Building the program (release) and the probe..." >&2
targets=(tangram-task bench_probe)
build "$out"
if [ "$windows" != 0 ]; then
  echo "Building the Windows program (release)..." >&2
  targets=(tangram-task)
  bash scripts/decoders.sh windows build-windows-decoders
  build "$outWindows" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DTANGRAM_DECODERS="$root/build-windows-decoders"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tangram-bench.XXXXXX")
xvfb=""
probe=""
wineserver=""
wineprefix=""
cleanup() {
  # Only what this script started, by process id; the probe ends the program it runs.
  if [ -n "$probe" ]; then kill "$probe" 2>/dev/null || true; wait "$probe" 2>/dev/null || true; fi
  if [ -n "$wineserver" ]; then
    # Ends the server and every process of the prefix.
    WINEPREFIX=$wineprefix timeout 30 wineserver -k 2>/dev/null || true
    kill "$wineserver" 2>/dev/null || true
    wait "$wineserver" 2>/dev/null || true
  fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  [ -z "$wineprefix" ] || rm -rf "$(dirname "$wineprefix")"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The sample pictures, and the same pictures blown up to 600x600 (nearest neighbour,
# so they stay sharp-edged like the originals).
mkdir -p "$work/small" "$work/big/tangram" "$work/runtime"
chmod 700 "$work/runtime"
cp -r tangram "$work/small/"
for picture in tangram/tangram*.png; do
  convert "$picture" -filter point -resize 600x600! "$work/big/$picture"
done

# A display of our own: Xvfb picks a free number and writes it to fd 3. The white
# root lets the probe see the program's first black paint.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -wr 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR=$work/runtime
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

qt=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo unknown)
version() {
  local commit
  commit=$(git rev-parse --short HEAD 2>/dev/null || echo none)
  [ -n "$(git status --porcelain -- core hostfacts "$@" 2>/dev/null)" ] && commit="$commit + uncommitted changes"
  echo "$commit"
}
commit=$(version qt)
echo "Tangram task benchmark: $(nproc) processors, $(($(awk '/MemTotal/ {print $2}' /proc/meminfo) / 1048576)) GiB, Linux $(uname -r), Qt $qt"
echo "Program at $commit; $runs runs per picture set after one warm-up run; Xvfb $DISPLAY 1920x1080x24"
echo

"$out/bench/bench_probe" --exe "$out/qt/tangram-task" --small "$work/small" --big "$work/big" --runs "$runs" \
  --gap-us "$gap" --quiet-below "$quiet" --quiet-wait-ms 3000 --xserver-pid "$xvfb" --log "$out/runs.log" &
probe=$!
status=0
wait "$probe" || status=$?
probe=""
echo "Every run's figures: bench/build-release/runs.log"

if [ "$web" != 0 ]; then
  echo "Building the page (release)..." >&2
  bash scripts/decoders.sh web build-web-decoders
  if ! { NODE_PATH=/usr/share/nodejs cmake -S . -B bench/build-web-release -G Ninja -DBUILD_TESTING=OFF \
      -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
      -DTANGRAM_DECODERS="$root/build-web-decoders" &&
      NODE_PATH=/usr/share/nodejs cmake --build bench/build-web-release; } >"$work/web-build.log" 2>&1; then
    cat "$work/web-build.log" >&2
    exit 1
  fi
  echo
  echo
  echo "Page at $(version web); $(chromium --version 2>/dev/null)"
  side=()
  [ "$jspsych" = 0 ] || side=(--jspsych)
  [ "$jspsych" = 0 ] || command -v npm >/dev/null || bash scripts/install-packages.sh npm
  /usr/bin/python3 bench/web.py --site bench/build-web-release/web/site --runs "$runs" "${side[@]}" || status=$?
fi
[ "$windows" != 0 ] || exit "$status"

# One fresh prefix for all Windows runs, its server kept running between them: a
# program then starts in well under a second instead of three or more.
echo "Booting a Wine prefix..." >&2
wineprefix=$(mktemp -d "${BENCH_WINE_ROOT:-$work}/tangram-bench-wine.XXXXXX")/prefix
export WINEPREFIX=$wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
booted=$(date +%s%N)
if ! { wineboot -i && wineserver -w; } >"$work/wineboot.log" 2>&1; then
  echo "The Wine prefix did not boot:" >&2
  cat "$work/wineboot.log" >&2
  exit 1
fi
booted=$((($(date +%s%N) - booted) / 1000000000))
wineserver -f -p >"$work/wineserver.log" 2>&1 &
wineserver=$!
# Wine has no Calibri; Carlito has its metrics, so the board measures as on Windows.
if ! wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v Calibri /t REG_SZ \
  /d Carlito /f >>"$work/wineboot.log" 2>&1; then
  echo "Calibri could not be set to Carlito in the Wine prefix:" >&2
  cat "$work/wineboot.log" >&2
  exit 1
fi
exe=$(winepath -w "$outWindows/win32/tangram-task.exe")
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null || echo unknown)

echo
echo
echo "The Windows program under Wine: $(wine --version 2>/dev/null), MinGW-w64 g++ $compiler (static, release)"
echo "Program at $(version win32); $runs runs per picture set after one warm-up run; same Xvfb;"
echo "one Wine prefix booted in $booted s (wineboot -i), its wineserver kept running; Calibri = Carlito"
echo "A measurement of Wine on this machine, not of the program on Windows: no targets."
echo

"$out/bench/bench_probe" --exe "$exe" --launcher "$(command -v wine)" --own-env "WINEPREFIX=$wineprefix" --no-targets --raw-clock-marks \
  --small "$work/small" --big "$work/big" --runs "$runs" --gap-us "$gap" --quiet-below "$quiet" --quiet-wait-ms 3000 \
  --xserver-pid "$xvfb" --log "$outWindows/runs.log" &
probe=$!
wait "$probe" || status=$?
probe=""
echo "Every run's figures: bench/build-windows-release/runs.log"
exit "$status"
