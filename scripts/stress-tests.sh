#!/usr/bin/env bash
# Runs chosen CTest tests again and again on a loaded machine, to find tests
# that depend on timing: a busy loop on every core, competing with the tests
# for the processor, and the tests two at a time, as the test command runs
# them. Prints each round's failures and a summary.
#
#   bash scripts/stress-tests.sh [--build DIR] [--rounds N] [--no-load] [-- CTEST ARGS...]
#
# Default: build/, 10 rounds, the window tests and the reliability tests
# that drive the programs (-L 'e2e|xserver'). Every round's CTest log goes
# to DIR/stress/round-N.log, and the screenshots of a round that failed to
# DIR/stress/round-N-*artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
rounds=10
load=1
ctest_args=(-L 'e2e|xserver')
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    --no-load) load=0; shift ;;
    --) shift; ctest_args=("$@"); break ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "stress-tests.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

busy=()
stop_load() {
  local pid
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_load EXIT
if [ "$load" = 1 ]; then
  for _ in $(seq "$(nproc)"); do
    bash -c 'while :; do :; done' &
    busy+=($!)
  done
fi

logs="$build/stress"
mkdir -p "$logs"
failed_rounds=0 failures=0
for round in $(seq "$rounds"); do
  log="$logs/round-$round.log"
  start=$SECONDS
  if ctest --test-dir "$build" -j2 --output-on-failure "${ctest_args[@]}" >"$log" 2>&1; then
    echo "round $round: passed ($((SECONDS - start)) s)"
  else
    failed_rounds=$((failed_rounds + 1))
    names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Failed\|Timeout\|Not Run\|Exception\|SEGFAULT\).*/\1/p' "$log" |
      paste -sd' ' -)
    failures=$((failures + $(wc -w <<<"$names")))
    # The screenshots of this round, before the next round replaces them.
    for dir in "$build/e2e-artifacts" "$build/tests/reliability/artifacts"; do
      [ -d "$dir" ] && cp -r "$dir" "$logs/round-$round-$(basename "$dir")"
    done
    echo "round $round: FAILED: $names ($((SECONDS - start)) s; log $log)"
  fi
done
tests=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
echo "stress: $rounds rounds of ${tests:-?} tests, $failed_rounds rounds with failures, $failures test failures"
[ "$failed_rounds" = 0 ]
