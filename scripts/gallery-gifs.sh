#!/usr/bin/env bash
# Draws the GIFs of the scene gallery (docs/scenes.md) with wobble render:
#   bash scripts/gallery-gifs.sh [path/to/wobble]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wobble=${1:-$root/build/tools/wobble}
out=$root/docs/images/scenes
mkdir -p "$out"
cd "$root/assets/scenes"
# NAME STEPS EVERY: each scene long enough to show what it is about.
while read -r name steps every; do
  "$wobble" render --scene "$name.toml" --steps "$steps" --every "$every" --size 320x240 --fps 20 \
    --texture "$root/assets/rw.ppm" --gif "$out/$name.gif" 2>&1 | tail -1
done <<'LIST'
two-balloons 360 4
press 360 4
ramp-slide 600 6
ramp-held 600 6
stack 900 9
rain 600 6
weather-balloon 2600 20
LIST
