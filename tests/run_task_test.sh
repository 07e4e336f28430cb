#!/usr/bin/env bash
# The quick start's first command on a machine without a display where another X
# server already runs: it must show the board on a server of its own, not on the
# other one, and leave board-preview.png.
set -euo pipefail
cd "$(dirname "$0")/.."
log=build/run_task_test.log
scratch=$(mktemp -d)
trap 'kill "$other" 2>/dev/null; rm -rf "$scratch"' EXIT
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
other=$!
read -r -t 30 number <"$scratch/display"
rm -f board-preview.png
env -u DISPLAY -u WAYLAND_DISPLAY bash scripts/run-task.sh >"$log" 2>&1 || {
  cat "$log" >&2; echo "run_task_test: run-task.sh failed" >&2; exit 1; }
used=$(grep -o "display :[0-9]*" "$log" | cut -d: -f2)
[ -n "$used" ] && [ "$used" != "$number" ] || {
  cat "$log" >&2; echo "run_task_test: ran on display :$used, the other server's is :$number" >&2; exit 1; }
# Frame 1's outline, silver: the board was on screen when the picture was taken.
colour=$(convert board-preview.png -crop 1x1+602+256 -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}')
[ "$colour" = "#C0C0C0" ] || { echo "run_task_test: no board in board-preview.png ($colour)" >&2; exit 1; }
echo "run_task_test: passed (the other server on :$number, the task on :$used)"
