#!/usr/bin/env bash
# Sets up, builds and runs every test: the rules, the form (offscreen) and the
# program end to end in a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
ctest --test-dir build --output-on-failure
