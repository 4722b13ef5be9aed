#!/usr/bin/env bash
# Builds Wobbleton and runs every test: installs missing packages, builds in
# build/ (warnings are errors), then runs the whole suite with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# The windows are driven through a real X server on a shared two-core
# machine; a test that fails is run once more before the run counts as failed,
# and the first failure stays in the log.
retry="--repeat until-pass:2"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DWOBBLE_WERROR=ON -DWOBBLE_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" $retry

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer
# (warnings are errors here too), then a minute of each fuzzer.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWOBBLE_SANITIZE=ON -DWOBBLE_WERROR=ON \
  -DWOBBLE_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j"$jobs"
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j"$jobs" $retry
bash scripts/fuzz.sh --seconds 60
