#!/usr/bin/env bash
# Headless soak of both shipped bodies: a seeded random key script (balls up
# to the limit and lost off the edge over and over, kicks, inflating and
# deflating, keys held down) for a million steps each.
#
#   bash scripts/soak.sh [--steps N] [--seed S] [--build DIR] [--no-build]
#
# For each body, wobble_soak plays the script and checks every node and ball
# after every step (finite, pinned nodes only moved onto a ball, heap and
# resident peak flat) and writes the script as an events file; then the user
# command `wobble run` replays that file and must reach the same final
# state, bit for bit, within a flat peak memory. Output in run/soak/.
set -euo pipefail
cd "$(dirname "$0")/.."

steps=1000000
seed=1
build=build
do_build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --steps) steps="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "soak.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

if [ "$do_build" = 1 ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target wobble wobble_soak >/dev/null
fi
out=run/soak
mkdir -p "$out"

failed=0
for body in "jellona assets/balloon.mesh" "mesh assets/meshes/mesh6.txt"; do
  set -- $body
  variant=$1 mesh=$2
  echo "== $variant: $steps steps, seed $seed"
  start=$(date +%s)
  if ! "$build/tests/reliability/wobble_soak" --variant "$variant" --mesh "$mesh" --steps "$steps" --seed "$seed" \
      --events "$out/$variant.events" --state "$out/$variant.soak.state" | tee "$out/$variant.soak.txt"; then
    echo "$variant: the soak FAILED (script in $out/$variant.events)" >&2
    failed=1
    continue
  fi
  mid=$(date +%s)
  # The same keys through the user command, with its peak memory (KiB) from
  # a short run and from the whole run: flat when they agree.
  /usr/bin/time -f %M -o "$out/$variant.short.peak" "$build/tools/wobble" run --variant "$variant" --mesh "$mesh" \
    --steps $((steps / 10)) --events "$out/$variant.events" >/dev/null
  /usr/bin/time -f %M -o "$out/$variant.run.peak" "$build/tools/wobble" run --variant "$variant" --mesh "$mesh" \
    --steps "$steps" --events "$out/$variant.events" --state "$out/$variant.run.state" >/dev/null
  end=$(date +%s)
  short_peak=$(tail -1 "$out/$variant.short.peak")
  run_peak=$(tail -1 "$out/$variant.run.peak")
  echo "  wobble run replay: peak RSS $short_peak KiB after $((steps / 10)) steps, $run_peak KiB after $steps"
  echo "  time: soak $((mid - start)) s, replay $((end - mid)) s"
  if ! cmp -s "$out/$variant.soak.state" "$out/$variant.run.state"; then
    echo "$variant: wobble run reached another final state than the soak" >&2
    failed=1
  elif [ $((run_peak - short_peak)) -gt 1024 ]; then
    echo "$variant: wobble run's peak memory grew by $((run_peak - short_peak)) KiB" >&2
    failed=1
  else
    echo "  wobble run replay reached the same final state"
  fi
done
exit $failed
