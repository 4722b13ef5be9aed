#!/usr/bin/env bash
# Makes the pictures and figures of docs/learn.md with wobble's own
# commands, offscreen. From the repository root, after building:
#   bash docs/images/learn/make.sh [BUILD_DIR]
# Prints the drift figures the tour quotes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
wobble="$root/${1:-build}/tools/wobble"
out="$root/docs/images/learn"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root/assets" # the programs read balloon.mesh and rw.ppm from here

# The ledger of the jellona scene as it starts: inflating, the first ball.
"$wobble" run --steps 600 --trace "$work/run.csv" > /dev/null
"$wobble" plot "$work/run.csv" --ledger --size 1000x600 -o "$out/ledger.png" \
  --title "the balloon in jellona, 600 steps"

# Each term switched off by a set line, drawn at step 400.
"$wobble" render --at 400 --size 320x240 --png "$out/on.png"
for term in gas outside-pressure pre-tension; do
  echo "0 set $term-on 0" > "$work/$term.events"
  "$wobble" render --events "$work/$term.events" --at 400 --size 320x240 --png "$out/$term-off.png"
done

# A step too long: the ledger of its first 90 steps, before it blows up.
echo "0 set time-step 0.25" > "$work/long.events"
"$wobble" run --events "$work/long.events" --steps 90 --trace "$work/long.csv" > /dev/null
"$wobble" plot "$work/long.csv" --ledger --size 1000x600 -o "$out/long-step.png" \
  --title "time step 0.25, the first 90 steps"

# The drift: drag 0, 2,000 steps, at the default step and at half of it;
# with the first ball as it falls, and held where it starts (ball-gravity 0).
drift='NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i; next }
  { t = $c["total_energy"]; d = $c["energy_drift"]; if (t < 0) t = -t; if (d < 0) d = -d
    if (t > T) T = t; if (d > D) D = d }
  END { printf "%-16s largest total %6.1f  largest drift %6.2f (%4.1f %%)\n", name, T, D, 100 * D / T }'
printf '0 set drag 0\n' > "$work/drag0.events"
printf '0 set drag 0\n0 set time-step 0.025\n' > "$work/drag0-half.events"
printf '0 set drag 0\n0 set ball-gravity 0\n' > "$work/held.events"
printf '0 set drag 0\n0 set ball-gravity 0\n0 set time-step 0.025\n' > "$work/held-half.events"
# The ball held, the body kicked hard ten times (e and r at steps 150 to 155 and 400 to 403).
{ printf '0 set drag 0\n0 set ball-gravity 0\n'; for s in 150 151 152 153 154 155 400 401 402 403; do
  printf '%s e\n%s r\n' "$s" "$s"; done; } > "$work/kicked.events"
sed 's/^0 set ball-gravity 0$/&\n0 set time-step 0.025/' "$work/kicked.events" > "$work/kicked-half.events"
: > "$work/shipped.events"
for run in drag0 drag0-half held held-half kicked kicked-half shipped; do
  "$wobble" run --events "$work/$run.events" --steps 2000 --trace "$work/$run.csv" > /dev/null
  awk -F, -v name="$run" "$drift" "$work/$run.csv"
done
"$wobble" plot "$work/held.csv" --ledger --size 1000x600 -o "$out/drift.png" \
  --title "drag 0, the ball held, 2,000 steps"
