#!/usr/bin/env bash
# Sets up, builds and runs the tests, by tier:
#   test.sh          everything: the three tiers below, a minute of fuzzing the picture
#                    decoders, the packages built and checked as a lab uses them, and
#                    the quick start's first command
#   test.sh unit     the rules and the forms without a window: ctest natively in build/
#                    and, built for the browser, under node in build-web/
#   test.sh desktop  the unit tier, the Windows build's ctest under Wine, the
#                    study-folder table, the collector's tables in spreadsheets and
#                    the end-to-end table (both programs in virtual X servers)
#   test.sh web      the unit tier and the page and the jsPsych plugin in Chromium,
#                    Firefox and WebKit
# Each sets up (scripts/setup.sh) only what its suites need. The suites run side by
# side, each into a log of its own (build/test-logs/), shown once all have ended;
# every suite runs even when another failed. The end: each suite's time, the count of
# suites passed and failed, and on the last line the names of those that failed.
#
# test.sh --soak N instead runs the end-to-end suite N times in a row with a build
# running beside it the whole time, and prints each run's outcome and time: a
# failure by chance shows there first. It fails if any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: test.sh [unit | desktop | web | --soak N]"
tier=all soak=0
case "${1:-}" in
  "") ;;
  unit | desktop | web) tier=$1 ;;
  --soak) soak=${2:?$usage} ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
setup_start=$SECONDS
case $tier in
  unit) bash scripts/setup.sh --web-build ;;
  desktop) bash scripts/setup.sh --windows --web-build ;;
  web) bash scripts/setup.sh --web ;;
  all) bash scripts/setup.sh --windows --web ;;
esac
setup_time=$((SECONDS - setup_start))
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all PYTHONDONTWRITEBYTECODE=1

# Workers for the suites that run their tests in parallel (pytest-xdist): the
# processors, and the memory, at up to 2 GB for a browser, its page and a server.
cores=$(nproc)
memory=$(awk '/^MemAvailable:/ { print int($2 / 2097152) }' /proc/meminfo)
web_workers=$((cores < memory ? cores : memory))
web_workers=$((web_workers < 2 ? 2 : web_workers))
# Each end-to-end worker boots a Wine prefix and an X server of its own.
e2e_workers=$(((cores + 3) / 4))

# One table of scenarios run against both programs: the Linux one natively, the
# Windows one under Wine, each in a virtual X server.
e2e() {
  pytest-3 tests/e2e -n "$e2e_workers" "$@" \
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

logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
suites=()  # in the order they are reported: "LOG NAME"
# suite LOG NAME COMMAND...: runs one suite, its output into logs/LOG.log, and writes
# its exit status and time in seconds to logs/LOG.outcome.
suite() {
  local log=$1 name=$2 start=$SECONDS status=0
  shift 2
  "$@" >"$logs/$log.log" 2>&1 </dev/null || status=$?
  echo "$status $((SECONDS - start))" >"$logs/$log.outcome"
  echo "test.sh: $name $( ((status == 0)) && echo passed || echo "FAILED (exit $status)") in $((SECONDS - start)) s" >&2
}
# beside LOG NAME COMMAND...: the same, in the background beside the others.
beside() {
  suites+=("$1 $2")
  suite "$@" &
}
# Jobs in process groups of their own, so that each ends whole with this script.
set -m
trap 'for job in $(jobs -p); do kill -- -"$job" 2>/dev/null; done' EXIT
start=$SECONDS

beside native "native ctest (build/)" ctest --test-dir build --output-on-failure -j "$cores"
beside node "browser ctest under node (build-web/)" ctest --test-dir build-web --output-on-failure -j "$cores"
if [ "$tier" = desktop ] || [ "$tier" = all ]; then
  suites+=("wine Windows ctest under Wine (build-windows/)"
           "check study folders (tests/check)"
           "tables collector's tables in spreadsheets (tests/records_tables)")
  # One after the other: Wine takes a prefix's display driver from whichever of its
  # programs starts first, and these share the Windows build's tests' prefix.
  {
    suite wine "Windows ctest under Wine (build-windows/)" ctest --test-dir build-windows --output-on-failure -j "$cores"
    # One table of study folders checked by both programs' tangram-check, and the
    # board's picture against the task's screen.
    suite check "study folders (tests/check)" pytest-3 tests/check \
      --check-linux build/check/tangram-check --check-windows build-windows/check/tangram-check.exe \
      --task-linux build/qt/tangram-task --task-windows build-windows/win32/tangram-task.exe
    # The collector's workbook and CSV read back by openpyxl and LibreOffice Calc.
    suite tables "collector's tables in spreadsheets (tests/records_tables)" pytest-3 tests/records_tables \
      --records-linux build/records/tangram-records --records-windows build-windows/records/tangram-records.exe
  } &
  beside e2e "end to end (tests/e2e)" e2e
fi
if [ "$tier" = web ] || [ "$tier" = all ]; then
  # The page in Chromium, Firefox and WebKit, its records compared with the Linux
  # program's, and the jsPsych plugin.
  beside browsers "browsers (tests/web)" pytest-3 tests/web -n "$web_workers" \
    --site build-web/web/site --task-linux build/qt/tangram-task
fi
if [ "$tier" = all ]; then
  # A minute of fuzzing (longer runs by hand: scripts/fuzz.sh SECONDS).
  beside fuzz "fuzzing the picture decoders" bash scripts/fuzz.sh 60
  # The Windows zip (from the tested build-windows/), the Debian package, the web zip
  # and the plugin, built as a lab gets them, then checked as a lab uses them.
  suites+=("packaging packaging" "packages packages (tests/packages)")
  {
    suite packaging "packaging" env PACKAGE_WINDOWS_BUILD=build-windows PACKAGE_WEB_BUILD=build-web \
      PACKAGE_JOBS=${PACKAGE_JOBS:-$(((cores + 1) / 2))} bash scripts/package.sh
    if [ "$(cut -d' ' -f1 "$logs/packaging.outcome")" = 0 ]; then
      suite packages "packages (tests/packages)" pytest-3 tests/packages
    else
      echo "not run: the packages were not built" >"$logs/packages.log"
      echo "1 0" >"$logs/packages.outcome"
    fi
  } &
fi
wait
if [ "$tier" = all ]; then
  # The quick start's first command, beside another X server; last, since it builds
  # the task in build/ again.
  suites+=("quickstart quick start (tests/run_task_test.sh)")
  suite quickstart "quick start (tests/run_task_test.sh)" bash tests/run_task_test.sh
fi
trap - EXIT

passed=0 failed=() times=()
for entry in "${suites[@]}"; do
  log=${entry%% *} name=${entry#* }
  echo "=== $name ($logs/$log.log)"
  cat "$logs/$log.log"
  status="(ended before it did)" seconds=-
  [ -f "$logs/$log.outcome" ] && read -r status seconds <"$logs/$log.outcome"
  if [ "$status" = 0 ]; then
    passed=$((passed + 1))
    times+=("$(printf '%6s s  passed  %s' "$seconds" "$name")")
  else
    failed+=("$name")
    times+=("$(printf '%6s s  FAILED  %s (exit %s; %s)' "$seconds" "$name" "$status" "$logs/$log.log")")
  fi
done
echo "=== each suite's time: setting up and building $setup_time s, then the suites side by side $((SECONDS - start)) s"
printf '%s\n' "${times[@]}"
echo "suites: $passed passed, ${#failed[@]} failed"
if [ ${#failed[@]} != 0 ]; then
  joined=$(printf '; %s' "${failed[@]}")
  echo "test.sh: failed: ${joined#; }"
  exit 1
fi
echo "test.sh: every suite passed"
