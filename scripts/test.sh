#!/usr/bin/env bash
# Sets up, builds and runs every test: the rules and the form (offscreen); a minute
# of fuzzing the picture decoders; the Windows build's tests under Wine; both
# programs end to end in a virtual X server; the rules built for the browser under
# node and the page in headless browsers; the packages; the quick start's first
# command. Fuzzing, building the packages and the browsers' suites run beside the
# Wine and X suites.
#
# test.sh --soak N instead runs the end-to-end suite N times in a row with a build
# running beside it the whole time, and prints each run's outcome and time: a
# failure by chance shows there first. It fails if any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
soak=0
if [ "${1:-}" = "--soak" ]; then
  soak=${2:?usage: test.sh [--soak N]}
fi
bash scripts/setup.sh --windows --web
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all

# One table of scenarios run against both programs: the Linux one natively, the
# Windows one under Wine, each in a virtual X server.
e2e() {
  PYTHONDONTWRITEBYTECODE=1 pytest-3 tests/e2e "$@" \
    --task-linux build/qt/tangram-task --stall-reads build/tests/stall_reads.so \
    --task-windows build-windows/win32/tangram-task.exe \
    --post-message build-windows/tests/post_window_message.exe
}

if [ "$soak" != 0 ]; then
  # The load: the whole Linux program built from scratch, again and again, in a
  # process group of its own so that it ends whole.
  setsid bash -c 'while :; do
      rm -rf build-soak-load
      cmake -S . -B build-soak-load -G Ninja >/dev/null && cmake --build build-soak-load >/dev/null 2>&1
    done' &
  load=$!
  trap 'kill -- -"$load" 2>/dev/null; wait "$load" 2>/dev/null; rm -rf build-soak-load' EXIT
  failed=0
  for run in $(seq "$soak"); do
    start=$(date +%s)
    if e2e -q >"build/soak-$run.log" 2>&1; then outcome=passed; else outcome=FAILED; failed=$((failed + 1)); fi
    echo "soak run $run of $soak: $outcome in $(($(date +%s) - start)) s, load average $(cut -d' ' -f1 /proc/loadavg)" \
      "($(tail -1 "build/soak-$run.log"); log build/soak-$run.log)"
  done
  echo "soak: $failed of $soak runs failed"
  exit $((failed > 0))
fi

ctest --test-dir build --output-on-failure
# A minute of fuzzing the picture decoders (longer runs by hand: scripts/fuzz.sh
# SECONDS), then the Windows zip and the Debian package built as a lab gets them.
# Both want the processors while the suites below mostly wait on X and Wine, so they
# run beside those, in a process group of their own that ends with this script; the
# end-to-end suite is made to pass beside a build (--soak).
beside=build/beside-the-suites.log
setsid bash -c 'bash scripts/fuzz.sh 60 &&
  PACKAGE_WINDOWS_BUILD=build-windows PACKAGE_WEB_BUILD=build-web bash scripts/package.sh' >"$beside" 2>&1 &
besidePid=$!
trap 'kill -- -"$besidePid" 2>/dev/null || true' EXIT
ctest --test-dir build-windows --output-on-failure
# The rules as the browser runs them, then the page in Chromium, Firefox and WebKit, its
# records compared with the Linux program's, and the jsPsych plugin: beside the
# suites below too, since they mostly wait on the browsers.
web=build/web-suite.log
setsid bash -c 'ctest --test-dir build-web --output-on-failure &&
  PYTHONDONTWRITEBYTECODE=1 pytest-3 tests/web --site build-web/web/site --task-linux build/qt/tangram-task' \
  >"$web" 2>&1 &
webPid=$!
trap 'kill -- -"$besidePid" -"$webPid" 2>/dev/null || true' EXIT
# One table of study folders checked by both programs' tangram-check, and the
# board's picture against the task's screen.
PYTHONDONTWRITEBYTECODE=1 pytest-3 tests/check \
  --check-linux build/check/tangram-check --check-windows build-windows/check/tangram-check.exe \
  --task-linux build/qt/tangram-task --task-windows build-windows/win32/tangram-task.exe
e2e
# collect PID LOG WHAT: waits for what ran beside, shows its output, fails with it.
collect() {
  local status=0
  wait "$1" || status=$?
  cat "$2"
  if [ "$status" != 0 ]; then
    echo "test.sh: $3 failed (exit $status); its output is above and in $2" >&2
    exit 1
  fi
}
collect "$webPid" "$web" "the browsers' suites"
collect "$besidePid" "$beside" "fuzzing or packaging"
# The packages, checked as a lab uses them.
pytest-3 tests/packages
# The quick start's first command, beside another X server.
bash tests/run_task_test.sh
