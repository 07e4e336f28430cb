#!/usr/bin/env bash
# What gathering records costs at most, on this machine: tangram-records on a large
# CSV of empty trials, a large JSON array of numbers, JSON nested deep (each beside a
# record) and ten thousand records with their logs. Prints, per case, the exit code,
# the time, the input's size and the peak resident memory of the collector's process.
# It never fails on a figure. The inputs are made in bench/build-records.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev libx11-dev \
  libxrandr-dev libxtst-dev libpng-dev libjpeg62-turbo-dev libgif-dev nlohmann-json3-dev
out=bench/build-release
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$out" --target records_peak tangram-records >/dev/null
"$out/bench/records_peak" "$out/records/tangram-records" bench/build-records
