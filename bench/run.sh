#!/usr/bin/env bash
# Measures what a participant feels, on this machine: launch to board, board build,
# press to feedback, confirm to record, and peak memory. Builds the program in release
# mode into bench/build-release, runs it on its own virtual 1920x1080 screen, and
# prints medians (with min and max) beside the targets. It never fails on a time.
#
# Environment: BENCH_RUNS (runs per picture set, default 12, at least 10 advised),
# BENCH_GAP_US (pause between pixel reads, default 250; 0 polls flat out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/bench/build-release
runs=${BENCH_RUNS:-12}
gap=${BENCH_GAP_US:-250}

# The build packages, and XTest for the probe that presses like a participant.
packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev libx11-dev libxrandr-dev
  libstb-dev libxtst-dev xvfb imagemagick)
bash scripts/install-packages.sh "${packages[@]}"

echo "Building the program (release) and the probe..." >&2
mkdir -p "$out"
# Quiet when all goes well; the whole output when a step fails.
if ! { cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
  cmake --build "$out" --target tangram-task; } >"$out/build.log" 2>&1; then
  cat "$out/build.log" >&2
  exit 1
fi
g++ -O2 -std=c++20 -pthread bench/probe.cpp -o "$out/probe" -lX11 -lXtst

work=$(mktemp -d "${TMPDIR:-/tmp}/tangram-bench.XXXXXX")
xvfb=""
probe=""
cleanup() {
  # Only what this script started, by process id; the probe ends the program it runs.
  if [ -n "$probe" ]; then kill "$probe" 2>/dev/null || true; wait "$probe" 2>/dev/null || true; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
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
commit=$(git rev-parse --short HEAD 2>/dev/null || echo none)
[ -n "$(git status --porcelain -- app hostfacts 2>/dev/null)" ] && commit="$commit + uncommitted changes"
echo "Tangram task benchmark: $(nproc) processors, $(($(awk '/MemTotal/ {print $2}' /proc/meminfo) / 1048576)) GiB, Linux $(uname -r), Qt $qt"
echo "Program at $commit; $runs runs per picture set after one warm-up run; Xvfb $DISPLAY 1920x1080x24"
echo

"$out/probe" --exe "$out/qt/tangram-task" --small "$work/small" --big "$work/big" --runs "$runs" \
  --gap-us "$gap" --quiet-below 15 --quiet-wait-ms 3000 --xserver-pid "$xvfb" --log "$out/runs.log" &
probe=$!
status=0
wait "$probe" || status=$?
probe=""
echo "Every run's figures: bench/build-release/runs.log"
exit "$status"
