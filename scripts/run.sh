#!/usr/bin/env bash
# Sets up, builds, and runs zanitdi on the bundled samples.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target zanitdi
shopt -s nullglob
./build/tool/zanitdi header samples/*.igs samples/*.vda samples/*.pfm samples/*.sat
./build/tool/zanitdi dedup samples/planted_duplicates.igs --list
