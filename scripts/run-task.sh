#!/usr/bin/env bash
# Sets up, builds and runs the task on the sample pictures in tangram/. Records land
# in the repository root. Extra arguments go to the program, e.g. file=P01.
# Without a display (a bare server) it runs on a virtual one, saves a picture of the
# board to board-preview.png and leaves with Escape, as a participant could.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/qt/tangram-task "$@"
fi

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
build/qt/tangram-task "$@" &
task=$!
sleep 2
import -window root board-preview.png
xdotool key Escape
wait "$task"
echo "No display here: the task ran on a virtual 1920x1080 screen; its board is in board-preview.png."
