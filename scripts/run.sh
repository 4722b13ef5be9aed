#!/usr/bin/env bash
# Builds what it starts, and starts it: jellona (or, with the argument
# "mesh", jellona_mesh) in build/run/, a working directory holding the
# files the programs read: balloon.mesh, meshes/mesh6.txt and rw.ppm; with
# "view", the playground (wobble view) there. With "python" it builds the
# Python package wobbleton in build/python/ and says how to import it.
#
# Without a usable display the program runs for a few seconds in a private
# virtual X server instead, and a screenshot of its window is saved.
set -euo pipefail
cd "$(dirname "$0")/.."

program=jellona
case "${1:-}" in
  "" | jellona) ;;
  mesh | jellona_mesh) program=jellona_mesh ;;
  view | playground) program=view ;;
  python) program=python ;;
  *)
    echo "usage: scripts/run.sh [mesh|view|python]" >&2
    exit 2
    ;;
esac
target=$program
[ "$program" = view ] && target=wobble
[ "$program" = python ] && target=wobbleton

bash scripts/setup.sh
# The flags of the test command's build/, which then builds on this one.
source scripts/build-flags.sh
cmake -S . -B build "${WOBBLE_BUILD_FLAGS[@]}" >/dev/null

# Say what is built and how long it takes the first time (measured from a
# clean build/ without ccache on the 2-core machine: see the README); later
# runs build only what changed.
case $target in
  jellona) built=build/app/jellona what="jellona, the balloon program (the simulation, the drawing, the GLUT shell)" first="about 1 minute" ;;
  jellona_mesh) built=build/mesh_app/jellona_mesh what="jellona_mesh, the cushion program" first="about 1 minute" ;;
  wobble) built=build/tools/wobble what="wobble, the tool with the playground (the simulation, the renderer, the model import, every command)" first="about 6 minutes" ;;
  wobbleton) built=build/python/wobbleton what="the Python package wobbleton (the simulation and the offscreen renderer, for /usr/bin/python3)" first="about 4 minutes" ;;
esac
if [ -e "$built" ]; then
  echo "run.sh: building $target (only what changed since)" >&2
else
  echo "run.sh: building $what; the first time takes $first on 2 cores" >&2
fi
# On a terminal, one progress line, the build's own "[ 42%]" lines; the
# whole output goes to build/run-build.log, and its errors to the screen if
# it fails. Elsewhere (a log, CI) every line as it comes.
log=build/run-build.log
if [ -t 2 ]; then
  if ! cmake --build build -j"$(nproc)" --target "$target" 2>&1 | tee "$log" |
    awk -v width="$(($(tput cols 2>/dev/null || echo 80) - 1))" '
      /^\[ *[0-9]+%\]/ { line = "run.sh: " $0; printf "\r\033[K%s", substr(line, 1, width) > "/dev/stderr"; fflush("/dev/stderr") }
      END { printf "\r\033[K" > "/dev/stderr" }'; then
    grep -v '^\[ *[0-9]*%\]' "$log" | tail -n 40 >&2
    echo "run.sh: the build failed; its whole output is in $log" >&2
    exit 1
  fi
else
  cmake --build build -j"$(nproc)" --target "$target"
fi
if [ "$program" = python ]; then
  echo "run.sh: built build/python/wobbleton; try:" >&2
  echo "  PYTHONPATH=build/python /usr/bin/python3 -c 'import wobbleton; print(wobbleton.__version__)'" >&2
  exit 0
fi

run=build/run
mkdir -p "$run/meshes"
cp assets/balloon.mesh assets/rw.ppm "$run/"
cp assets/meshes/mesh6.txt "$run/meshes/"
args=()
case $program in
  jellona) exe=$PWD/build/app/jellona ;;
  jellona_mesh) exe=$PWD/build/mesh_app/jellona_mesh ;;
  view)
    exe=$PWD/build/tools/wobble
    args=(view)
    ;;
esac

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  cd "$run"
  exec "$exe" "${args[@]}"
fi

# No display: a private X server, a few seconds of the program, a picture.
echo "run.sh: no usable display; running $program for a few seconds in Xvfb" >&2
seconds=${WOBBLE_RUN_SECONDS:-6}
shot=$PWD/$run/$program.png
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 number <"$fifo" || true
rm -f "$fifo"
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${number:-}" ]; then
  echo "run.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$number"

(cd "$run" && exec "$exe" "${args[@]}") &
pid=$!
sleep "$seconds"
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" || true
  echo "run.sh: $program ended early" >&2
  exit 1
fi
window=$(xdotool search --name '^Wobbleton' | head -n 1)
# Without a window manager the window sits one pixel off the screen's corner.
xdotool windowmove "$window" 0 0
sleep 0.3
import -silent -window "$window" "$shot"
echo
echo "run.sh: $program ran for $seconds s; its window: $shot"
