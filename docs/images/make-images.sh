#!/usr/bin/env bash
# Makes the README's pictures with wobble's own commands, offscreen (no
# display needed). From the repository root, after building:
#   bash docs/images/make-images.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
wobble="$root/${1:-build}/tools/wobble"
out="$root/docs/images"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$root/assets"  # the programs read their files from here

# Scripted keys: a ball every 20 steps (g), and jellona_mesh's inflate key (a).
for s in $(seq 40 20 300); do echo "$s g"; done > "$work/balls.events"
echo "0 a" > "$work/inflate.events"

# A picture of each program: the same pixels as its window at that step.
"$wobble" render --at 320 --events "$work/balls.events" --size 640x480 --png "$out/jellona.png"
"$wobble" render --variant mesh --mesh meshes/mesh6.txt --events "$work/inflate.events" --at 800 \
  --size 640x480 --png "$out/jellona_mesh.png"

# Balls landing on the balloon, and the chart of the same run.
"$wobble" render --steps 420 --every 3 --events "$work/balls.events" --size 400x300 --fps 25 \
  --gif "$out/balls.gif"
"$wobble" run --mesh balloon.mesh --steps 3000 --events "$work/balls.events" --trace "$work/balloon.csv" > /dev/null
"$wobble" plot "$work/balloon.csv" -o "$out/balloon-trace.png" --title "jellona: the balloon, 14 balls"

# A model of another program: a torus from OpenSCAD, imported and hit by balls.
echo 'rotate_extrude($fn = 64) translate([10, 0]) circle(r = 4.5, $fn = 32);' > "$work/torus.scad"
openscad -o "$work/torus.stl" "$work/torus.scad" 2> /dev/null
"$wobble" mesh import "$work/torus.stl" -o "$work/torus.mesh"
"$wobble" render --mesh "$work/torus.mesh" --at 380 --events "$work/balls.events" --size 640x480 \
  --png "$out/import-torus.png"
