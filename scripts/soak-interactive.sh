#!/usr/bin/env bash
# Interactive soak of both programs: each under its own Xvfb for SECONDS
# (default ten minutes) of random keys and mouse drags (xdotool), then q:
# exit status 0, no crash, resident memory flat after the warm-up.
#
#   bash scripts/soak-interactive.sh [--seconds N] [--seed S] [--build DIR] [--no-build]
#
# Screenshots, consoles and the memory figures go to run/soak-interactive/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
seed=1
build=build
do_build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "soak-interactive.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done

if [ "$do_build" = 1 ]; then
  [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target jellona jellona_mesh >/dev/null
fi
out=run/soak-interactive
mkdir -p "$out"
failed=0
for program in "$build/app/jellona" "$build/mesh_app/jellona_mesh"; do
  bash tests/reliability/interactive_soak.sh "$program" "$seconds" "$seed" "$out" || failed=1
done
exit $failed
