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

# Every suite runs even when one before it failed, so that one run shows every
# failure; the last line names the suites that failed.
passed=0 failed=()
# suite NAME COMMAND...: runs one suite and notes how it ended.
suite() {
  local name=$1 status=0
  shift
  "$@" || status=$?
  if [ "$status" = 0 ]; then
    passed=$((passed + 1))
  else
    failed+=("$name")
    echo "test.sh: $name failed (exit $status)" >&2
  fi
}
# collect PID LOG NAMES: waits for suites run beside, shows their output and notes
# each as passed or failed (their failures are written to NAMES, one a line).
collect() {
  wait "$1" || true
  cat "$2"
  local name
  while IFS= read -r name; do
    case $name in
      passed\ *) passed=$((passed + 1)) ;;
      failed\ *) failed+=("${name#failed }"); echo "test.sh: ${name#failed } failed; its output is above and in $2" >&2 ;;
    esac
  done <"$3"
}
# beside NAMES NAME COMMAND NAME COMMAND...: for a job run beside, each command in
# turn, its outcome written to NAMES.
beside() {
  local names=$1
  shift
  : >"$names"
  while [ $# -gt 0 ]; do
    local outcome=passed
    bash -c "$2" || outcome=failed
    echo "$outcome $1" >>"$names"
    shift 2
  done
}
export -f beside

suite "native ctest (build/)" ctest --test-dir build --output-on-failure
# A minute of fuzzing the picture decoders (longer runs by hand: scripts/fuzz.sh
# SECONDS), then the Windows zip and the Debian package built as a lab gets them.
# Both want the processors while the suites below mostly wait on X and Wine, so they
# run beside those, in a process group of their own that ends with this script; the
# end-to-end suite is made to pass beside a build (--soak).
besideLog=build/beside-the-suites.log
setsid bash -c 'beside build/beside-the-suites.outcomes \
  "fuzzing the picture decoders" "bash scripts/fuzz.sh 60" \
  "packaging" "PACKAGE_WINDOWS_BUILD=build-windows PACKAGE_WEB_BUILD=build-web bash scripts/package.sh"' \
  >"$besideLog" 2>&1 &
besidePid=$!
trap 'kill -- -"$besidePid" 2>/dev/null || true' EXIT
suite "Windows ctest under Wine (build-windows/)" ctest --test-dir build-windows --output-on-failure
# The rules as the browser runs them, then the page in Chromium, Firefox and WebKit, its
# records compared with the Linux program's, and the jsPsych plugin: beside the
# suites below too, since they mostly wait on the browsers.
webLog=build/web-suite.log
setsid bash -c 'beside build/web-suite.outcomes \
  "browser ctest under node (build-web/)" "ctest --test-dir build-web --output-on-failure" \
  "browsers (tests/web)" "PYTHONDONTWRITEBYTECODE=1 pytest-3 tests/web --site build-web/web/site --task-linux build/qt/tangram-task"' \
  >"$webLog" 2>&1 &
webPid=$!
trap 'kill -- -"$besidePid" -"$webPid" 2>/dev/null || true' EXIT
# One table of study folders checked by both programs' tangram-check, and the
# board's picture against the task's screen.
suite "study folders (tests/check)" env PYTHONDONTWRITEBYTECODE=1 pytest-3 tests/check \
  --check-linux build/check/tangram-check --check-windows build-windows/check/tangram-check.exe \
  --task-linux build/qt/tangram-task --task-windows build-windows/win32/tangram-task.exe
suite "end to end (tests/e2e)" e2e
collect "$webPid" "$webLog" build/web-suite.outcomes
collect "$besidePid" "$besideLog" build/beside-the-suites.outcomes
# The packages, checked as a lab uses them.
suite "packages (tests/packages)" env PYTHONDONTWRITEBYTECODE=1 pytest-3 tests/packages
# The quick start's first command, beside another X server.
suite "quick start (tests/run_task_test.sh)" bash tests/run_task_test.sh

echo "suites: $passed passed, ${#failed[@]} failed"
if [ ${#failed[@]} != 0 ]; then
  joined=$(printf '; %s' "${failed[@]}")
  echo "test.sh: failed: ${joined#; }"
  exit 1
fi
echo "test.sh: every suite passed"
