#!/usr/bin/env bash
# Sets up, builds and runs every test: the rules and the form (offscreen); a minute
# of fuzzing the picture decoders; the Windows build's tests under Wine; then both programs end to end in a virtual X
# server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --windows
ctest --test-dir build --output-on-failure
# A minute of fuzzing the picture decoders; longer runs by hand: scripts/fuzz.sh SECONDS.
bash scripts/fuzz.sh 60
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all
ctest --test-dir build-windows --output-on-failure
# One table of study folders checked by both programs' tangram-check, and the
# board's picture against the task's screen.
PYTHONDONTWRITEBYTECODE=1 pytest-3 tests/check \
  --check-linux build/check/tangram-check --check-windows build-windows/check/tangram-check.exe \
  --task-linux build/qt/tangram-task --task-windows build-windows/win32/tangram-task.exe
# One table of scenarios run against both programs: the Linux one natively, the
# Windows one under Wine, each in a virtual X server.
PYTHONDONTWRITEBYTECODE=1 pytest-3 tests/e2e \
  --task-linux build/qt/tangram-task --task-windows build-windows/win32/tangram-task.exe --stall-reads build/tests/stall_reads.so \
  --task-windows build-windows/win32/tangram-task.exe \
  --post-message build-windows/tests/post_window_message.exe
# The Windows zip and the Debian package, built and checked as a lab uses them.
bash scripts/package.sh
pytest-3 tests/packages
