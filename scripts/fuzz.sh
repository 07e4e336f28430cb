#!/usr/bin/env bash
# Fuzzes the picture decoders for SECONDS (default 60) under AddressSanitizer and
# UBSan: usage fuzz.sh [SECONDS]. Seeds are the sample pictures and every picture the
# unit tests make, damaged ones included; what the fuzzer finds stays in
# build-fuzz/corpus for the next run, and a crash in build-fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/install-packages.sh clang-14 libclang-rt-14-dev zlib1g-dev cmake ninja-build dpkg-dev
bash scripts/decoders.sh fuzz build-fuzz-decoders
cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_PREFIX_PATH="$PWD/build-fuzz-decoders" >/dev/null
cmake --build build-fuzz

seeds=build-fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds" build-fuzz/corpus
cp tangram/*.png "$seeds/"
# Built afresh, since a test binary from before the latest tests would leave their pictures out.
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target core_test
TANGRAM_PICTURE_SEEDS="$PWD/$seeds" build/tests/core_test --gtest_filter='PictureFiles.*' >/dev/null
echo "fuzzing the picture decoders for $seconds s from $(ls "$seeds" | wc -l) seeds" >&2
# Leaks are the decoders' business on the process's way out, not a fault in a picture.
ASAN_OPTIONS=detect_leaks=0 build-fuzz/picture_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus "$seeds"
