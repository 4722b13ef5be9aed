#!/usr/bin/env bash
# Makes the gallery's bodies from the generator and from the OpenSCAD
# models beside this script, so every file here can be made again:
#   bash assets/scenes/make.sh [path/to/wobble]
# The scene files name the mesh files this writes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wobble=${1:-$here/../../build/tools/wobble}
cd "$here"
shape="shape,drag=0.02"
"$wobble" mesh generate balloon -o balloon.mesh
"$wobble" mesh generate cushion -o cushion.mesh
# A small, firm jelly and blocks: springs resting at their built length and
# bending springs, so they keep their box shape instead of rounding. The
# block's springs are ten times the jelly's: softer, its gas blows it up
# towards a ball, and a ball on a block rolls off.
"$wobble" mesh generate cushion --size 0.5 --level 8 --gas 1 --material "$shape" -o jelly.mesh
"$wobble" mesh generate cushion --size 0.5 --level 8 --gas 3 --material shape,drag=0.05,spring-linear=0.3 -o block.mesh
# A finer balloon whose skin tears when a spring is stretched 22% past its built length.
"$wobble" mesh generate balloon --level 3 --material default,burst-strain=0.22,drag=0.1 -o weather.mesh
for scad in models/*.scad; do
  stl=$(mktemp --suffix=.stl)
  openscad -q -o "$stl" "$scad"
  "$wobble" mesh import "$stl" --height 2.5 --detail 400 -o "${scad%.scad}.mesh" > /dev/null
  rm -f "$stl"
done
