#!/usr/bin/env bash
# Sets up, builds and runs the task on the sample pictures in tangram/. Records land
# in the repository root. Extra arguments go to the program, e.g. file=P01.
# Without a display (a bare server) it runs on a virtual one, saves a picture of the
# board to board-preview.png and leaves with Escape, as a participant could.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Setting up: the packages for building and running the task, then the build." >&2
bash scripts/setup.sh --run

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/qt/tangram-task "$@"
fi

# The server picks a free display number itself and writes it once it takes
# connections, so another server already running cannot be mistaken for ours.
scratch=$(mktemp -d)
task=""
cleanup() {
  [ -z "$task" ] || kill "$task" 2>/dev/null || true
  [ -z "${xvfb:-}" ] || { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; }
  rm -rf "$scratch"
}
trap cleanup EXIT
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
if ! read -r -t 30 number <"$scratch/display"; then
  echo "run-task.sh: the virtual X server did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$number
build/qt/tangram-task "$@" &
task=$!
# The board is up once its frames are drawn: wait for the silver of the first frame's
# outline rather than for a fixed time.
for _ in $(seq 300); do
  colour=$(import -window root -crop 1x1+602+256 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' || true)
  [ "$colour" = "#C0C0C0" ] && break
  kill -0 "$task" 2>/dev/null || break
  sleep 0.1
done
import -window root board-preview.png
xdotool key Escape
status=0
wait "$task" || status=$?
task=""
if [ "$status" != 0 ]; then
  echo "run-task.sh: the task ended with exit code $status" >&2
  exit "$status"
fi
echo "No display here: the task ran on a virtual 1920x1080 screen (display :$number);" \
  "its board is in board-preview.png."
