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

# The stability map of the shipped balloon: time step against stiffness scale.
"$wobble" sweep balloon.mesh --x time-step=0.01:0.3:30 --y stiffness-scale=0.25:8:32 --steps 2000 \
  -o "$work/balloon-map"
cp "$work/balloon-map.png" "$out/balloon-stability-map.png"

# A model of another program: a torus from OpenSCAD, imported and hit by balls.
echo 'rotate_extrude($fn = 64) translate([10, 0]) circle(r = 4.5, $fn = 32);' > "$work/torus.scad"
openscad -o "$work/torus.stl" "$work/torus.scad" 2> /dev/null
"$wobble" mesh import "$work/torus.stl" -o "$work/torus.mesh"
"$wobble" render --mesh "$work/torus.mesh" --at 380 --events "$work/balls.events" --size 640x480 \
  --png "$out/import-torus.png"

# Bringing your own model, before and after: a solid with ears on a head, as
# the importer made it with the shipped bodies' material (before) and with
# its own defaults (after), as built and after 1,500 steps with the scene's
# first ball.
cat > "$work/ears.scad" <<'SCAD'
union() {
    sphere(r = 10, $fn = 48);
    translate([0, 0, 13]) sphere(r = 6.5, $fn = 40);
    for (s = [-1, 1]) translate([3 * s, 0, 15]) rotate([0, 18 * s, 0]) cylinder(h = 13, r = 2.6, $fn = 24);
}
SCAD
openscad -o "$work/ears.stl" "$work/ears.scad" 2> /dev/null
"$wobble" mesh import "$work/ears.stl" -o "$work/ears-before.mesh" --detail 0.4 --material default > /dev/null
"$wobble" mesh import "$work/ears.stl" -o "$work/ears-after.mesh" > /dev/null
for kind in before after; do
  "$wobble" render --mesh "$work/ears-$kind.mesh" --at 0,1500 --size 400x300 --png "$out/import-$kind-%d.png"
done

# What the material values do: an OpenSCAD capsule 3 units tall after a rain
# of 25 balls (one every 40 steps), for the materials of docs/wobble.md.
echo 'hull() { for (z = [-10, 10]) translate([0, 0, z]) sphere(r = 7, $fn = 48); }' > "$work/capsule.scad"
openscad -o "$work/capsule.stl" "$work/capsule.scad" 2> /dev/null
for s in $(seq 40 40 960); do echo "$s g"; done > "$work/rain.events"
for material in default:--material=default shape:--material=shape bending0:--material=shape,bending=0 \
  bending100:--material=shape,bending=100; do
  name=${material%%:*}
  "$wobble" mesh import "$work/capsule.stl" -o "$work/capsule-$name.mesh" "${material#*:}" > /dev/null || continue
  "$wobble" render --mesh "$work/capsule-$name.mesh" --events "$work/rain.events" --at 1600 --size 400x300 \
    --png "$out/capsule-$name.png"
done
