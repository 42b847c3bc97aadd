#!/usr/bin/env bash
# Builds the fuzzers (clang, ASan + UBSan), replays each committed corpus,
# then fuzzes the targets side by side for SECONDS (default 60) from it:
#   fuzz/run.sh 600
#   QFK_FUZZ_BUILD=build-address-undefined-clang fuzz/run.sh 60   (reuse a build)
# Exits non-zero when a replay or a run finds a fault; the run's log stays
# in the build folder (fuzz-TARGET.log) beside the crashing input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup clang-14 libclang-rt-14-dev
root=$(pwd)
build=${QFK_FUZZ_BUILD:-build-fuzz}
[ -n "${QFK_FUZZ_BUILD:-}" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DQOVAFRAMEKIT_SANITIZE=address,undefined -DQOVAFRAMEKIT_BUILD_FUZZERS=ON \
    -DQOVAFRAMEKIT_BUILD_TESTS=OFF -DQOVAFRAMEKIT_BUILD_BENCH=OFF >/dev/null
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))
targets=(returned_data region_dib operations sizes copies)
cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzzer}"
export ASAN_OPTIONS=detect_leaks=1
for target in "${targets[@]}"; do
    "$build/fuzz/${target}_fuzzer" -runs=0 "fuzz/corpus/$target"
done
pids=()
for target in "${targets[@]}"; do
    work=$build/corpus-$target
    mkdir -p "$work"
    (cd "$build" && "fuzz/${target}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
        "corpus-$target" "$root/fuzz/corpus/$target" >"fuzz-$target.log" 2>&1) &
    pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "$target: $(grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec' \
            "$build/fuzz-$target.log" | tr '\n' ' ')"
    else
        echo "$target: FAULT FOUND" >&2
        grep -E 'ERROR|SUMMARY|Test unit written' "$build/fuzz-$target.log" >&2 || true
        status=1
    fi
done
exit $status
