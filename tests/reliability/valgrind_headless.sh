#!/usr/bin/env bash
# valgrind memcheck of headless runs of both shipped bodies: `wobble run`
# replays the first steps of a soak's key script (a hail of balls up to the
# limit that roll off the edge, kicks, inflating and deflating). Any invalid
# access, use of an undefined value or leak fails; so does a final state
# other than the one the same run reaches natively.
#   valgrind_headless.sh WOBBLE WOBBLE_SOAK SOURCE_DIR WORK_DIR [STEPS]
set -euo pipefail
wobble=$1 soak=$2 src=$3 work=$4 steps=${5:-1500}
mkdir -p "$work"
failed=0
for body in "jellona assets/balloon.mesh" "mesh assets/meshes/mesh6.txt"; do
  set -- $body
  variant=$1 mesh=$src/$2
  "$soak" --variant "$variant" --mesh "$mesh" --steps "$steps" --seed 7 --events "$work/$variant.events" \
    --state "$work/$variant.native.state" >/dev/null
  if ! valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
      --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --log-file="$work/$variant.memcheck.log" \
      "$wobble" run --variant "$variant" --mesh "$mesh" --steps "$steps" --events "$work/$variant.events" \
      --state "$work/$variant.memcheck.state" >/dev/null; then
    echo "$variant: memcheck found errors:" >&2
    grep -E '^==[0-9]+== (Invalid|Conditional|Use of|[0-9,]+ bytes in|ERROR SUMMARY)' "$work/$variant.memcheck.log" | head -20 >&2
    failed=1
  elif ! cmp -s "$work/$variant.native.state" "$work/$variant.memcheck.state"; then
    echo "$variant: the run under valgrind ended in another state" >&2
    failed=1
  else
    echo "$variant: $steps steps, $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$work/$variant.memcheck.log"), $(grep -o 'All heap blocks were freed.*\|in use at exit: [0-9,]* bytes' "$work/$variant.memcheck.log" | head -1)"
  fi
done
exit $failed
