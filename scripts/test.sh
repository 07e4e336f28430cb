#!/usr/bin/env bash
# Sets up, builds and runs every test: the rules, the form (offscreen) and the
# program end to end in a virtual X server; then the toolkit-free parts built for
# Windows, under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --windows
ctest --test-dir build --output-on-failure
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all
ctest --test-dir build-windows --output-on-failure
# The Windows zip and the Debian package, built and checked as a lab uses them.
bash scripts/package.sh
pytest-3 tests/packages
