#!/usr/bin/env bash
# Builds Wobbleton and runs every test: installs missing packages, checks the
# C++ layout, builds in build/ (warnings are errors), then runs the whole
# suite with CTest. Every test runs once: a test that fails on a loaded
# machine waits for a fixed time somewhere, and that is a bug to fix, not to
# retry (scripts/stress-tests.sh runs tests again and again under load).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check-format.sh

jobs=$(nproc)
# build/ as scripts/run.sh configures it: what that built is built.
source scripts/build-flags.sh
cmake -S . -B build "${WOBBLE_BUILD_FLAGS[@]}" >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs"

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer
# (warnings are errors here too), then a minute of each fuzzer. The
# benchmarks are not built here (the normal build runs their smoke pass),
# nor the WebAssembly page (not sanitized: the normal build tests it), nor
# the stack of blocks standing for 10,000 steps (minutes under the
# sanitizers; its contacts are the table's and the bodies' own, tested here).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWOBBLE_SANITIZE=ON -DWOBBLE_WERROR=ON \
  -DWOBBLE_BUILD_TESTS=ON -DWOBBLE_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" \
  -E '^Contacts\.AStackOfBlocksStands$'

# The step's threads under ThreadSanitizer: every test that steps on more
# than one thread (every build of the loops on 1 to 4 threads against the
# element operations and against the four-lane loops for material bodies,
# the suites whose names end in Threads), the worlds of several bodies and
# the history with its compared copy, and the golden runs.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWOBBLE_TSAN=ON -DWOBBLE_WERROR=ON \
  -DWOBBLE_BUILD_TESTS=ON -DWOBBLE_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target wobble_unit_tests wobble_playground_tests wobble
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure --no-tests=error -j"$jobs" \
  -R '^(Loops/StepKernelBuilds|Scene|WorldTuning|[A-Za-z]*Threads)\.|^(Worlds|History|Contacts)[./]|^golden_state_hash$' \
  -E '^Contacts\.AStackOfBlocksStands$'
bash scripts/fuzz.sh --seconds 60
