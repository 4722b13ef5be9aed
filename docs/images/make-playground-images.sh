#!/usr/bin/env bash
# Makes the README's pictures of the playground with the tool itself: wobble
# view in a private X server (Xvfb), driven with xdotool like a user: it
# waits for the balloon to inflate, drags its top to the right, saves a
# screenshot with p while holding it and quits with q. The session's record
# is then drawn offscreen by wobble render into a GIF of the drag. From the
# repository root, after building:
#   bash docs/images/make-playground-images.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
wobble="$root/${1:-build}/tools/wobble"
out="$root/docs/images"
work=$(mktemp -d)
xvfb_pid=""
view_pid=""
cleanup() {
    [ -n "$view_pid" ] && kill "$view_pid" 2> /dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "$root/assets/balloon.mesh" "$root/assets/rw.ppm" "$work/"
cd "$work"

Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9> "$work/display" 2> /dev/null &
xvfb_pid=$!
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

"$wobble" view balloon.mesh --size 1024x768 --record drag.events > view.log &
view_pid=$!

title() { xdotool search --name '^Wobbleton' getwindowname 2> /dev/null | head -n1; }
step() { title | sed -n 's/.*step \([0-9]*\).*/\1/p'; }
wait_for() {  # wait_for DESCRIPTION COMMAND...: until the command succeeds
    local what=$1
    shift
    for _ in $(seq 1 1200); do
        if "$@"; then return 0; fi
        sleep 0.05
    done
    echo "make-playground-images: timed out waiting for $what" >&2
    exit 1
}
inflated() { local s; s=$(step); [ -n "$s" ] && [ "$s" -ge 300 ]; }
holding() { title | grep -q 'holding node'; }
saved() { grep -q 'saved screenshot' view.log; }
wait_for "the window" inflated
window=$(xdotool search --name '^Wobbleton' | head -n1)
xdotool windowmove "$window" 0 0

# The top right of the balloon, pulled up and to the right.
xdotool mousemove 640 250 mousedown 1
wait_for "the grab" holding
for x in 660 680 700 720 740 760; do xdotool mousemove "$x" $((250 - (x - 640) / 3)); done
sleep 1  # the body follows the pointer for a second; the picture then shows it stretched
xdotool key p
wait_for "the screenshot" saved
xdotool mouseup 1
wait_for "the release" bash -c "! xdotool search --name '^Wobbleton' getwindowname | grep -q holding"
sleep 1
xdotool key q
wait "$view_pid"
view_pid=""
mv wobble-view-*.png "$out/playground.png"

# The recorded drag, drawn offscreen from the record: from a little before
# the grab to a second after the release.
grab=$(awk '$2 == "grab" { print $1; exit }' drag.events)
release=$(awk '$2 == "release" { print $1; exit }' drag.events)
steps=$(seq -s, $((grab - 30)) 3 $((release + 60)))
"$wobble" render --mesh balloon.mesh --events drag.events --at "$steps" --size 320x240 --fps 20 \
  --gif "$out/playground-drag.gif"
echo "wrote $out/playground.png and $out/playground-drag.gif"
