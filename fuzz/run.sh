#!/usr/bin/env bash
# Builds the fuzzers (clang, ASan + UBSan), replays each committed corpus,
# then fuzzes each target for SECONDS (default 60) from it:
#   fuzz/run.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup clang-14 libclang-rt-14-dev
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DQOVAFRAMEKIT_SANITIZE=address,undefined -DQOVAFRAMEKIT_BUILD_FUZZERS=ON \
    -DQOVAFRAMEKIT_BUILD_TESTS=OFF -DQOVAFRAMEKIT_BUILD_BENCH=OFF >/dev/null
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
cmake --build "$build" -j "$jobs" --target returned_data_fuzzer region_dib_fuzzer operations_fuzzer
export ASAN_OPTIONS=detect_leaks=1
for target in returned_data region_dib operations; do
    corpus=fuzz/corpus/$target
    work=$build/corpus-$target
    mkdir -p "$work"
    "$build/fuzz/${target}_fuzzer" -runs=0 "$corpus"
    "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
        "$work" "$corpus" 2>&1 | grep -E 'stat::|Done|ERROR|SUMMARY' || true
done
