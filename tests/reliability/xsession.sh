# A private X server and one program under test, for the interactive soak,
# the bad-file runs and the memcheck runs. Sourced by those scripts; every
# process it starts is stopped by its pid when the script exits.
#
#   xs_start_x                      Xvfb on a free display; sets DISPLAY
#   xs_workdir PROGRAM DIR          DIR holds the files PROGRAM reads
#   xs_start DIR LOG COMMAND...     COMMAND in DIR; stdout LOG.out, stderr LOG.err
#   xs_wait_window SECONDS          waits for the window's first frame; sets XS_WID and its geometry
#   xs_wait_frames COUNT            waits until the program has shown COUNT more frames
#   xs_warm_up                      every way of drawing once
#   xs_random_input SECONDS SEED    random keys (never q) and mouse drags
#   xs_rss                          resident memory of the program, KiB
#   xs_quit SECONDS                 presses q; sets XS_STATUS to the exit status

XS_SOURCE_DIR=${XS_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
XS_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# How long to wait for a state (a display, a window, frames) before failing;
# only a run that fails waits this long. Under valgrind a frame takes seconds.
XS_DEADLINE=${XS_DEADLINE:-300}
XS_XVFB_PID=""
XS_PID=""
XS_STATUS=""
XS_TMP=$(mktemp -d /tmp/wobble-xs-XXXXXX)

xs_cleanup() {
  [ -n "$XS_PID" ] && kill -0 "$XS_PID" 2>/dev/null && kill -KILL "$XS_PID" 2>/dev/null
  [ -n "$XS_XVFB_PID" ] && kill -0 "$XS_XVFB_PID" 2>/dev/null && kill -TERM "$XS_XVFB_PID" 2>/dev/null
  rm -rf "$XS_TMP"
  return 0
}
trap xs_cleanup EXIT

xs_start_x() {
  Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp -noreset 7>"$XS_TMP/display" 2>"$XS_TMP/xvfb.log" &
  XS_XVFB_PID=$!
  local deadline=$((SECONDS + XS_DEADLINE))
  until [ -s "$XS_TMP/display" ] || [ $SECONDS -ge $deadline ]; do
    kill -0 "$XS_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$XS_TMP/display" ] || { echo "Xvfb did not start" >&2; cat "$XS_TMP/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(head -1 "$XS_TMP/display")"
}

xs_workdir() {
  local program=$1 dir=$2
  mkdir -p "$dir/meshes"
  case "$program" in
    jellona) cp "$XS_SOURCE_DIR/assets/balloon.mesh" "$XS_SOURCE_DIR/assets/rw.ppm" "$dir/" ;;
    jellona_mesh) cp "$XS_SOURCE_DIR/assets/meshes/mesh6.txt" "$dir/meshes/" ;;
  esac
}

xs_start() {
  local dir=$1 log=$2
  shift 2
  (cd "$dir" && exec "$@" >"$log.out" 2>"$log.err" </dev/null) &
  XS_PID=$!
}

xs_wait_window() {
  local deadline=$((SECONDS + $1))
  XS_WID=""
  while [ $SECONDS -lt $deadline ]; do
    kill -0 "$XS_PID" 2>/dev/null || { echo "the program ended before its window showed" >&2; return 1; }
    XS_WID=$(xdotool search --name '^Wobbleton' 2>/dev/null | head -1 || true)
    if [ -n "$XS_WID" ] && xwininfo -id "$XS_WID" 2>/dev/null | grep -q IsViewable; then
      eval "$(xdotool getwindowgeometry --shell "$XS_WID")"
      XS_X=$X XS_Y=$Y XS_W=$WIDTH XS_H=$HEIGHT
      xdotool mousemove $((XS_X + XS_W / 2)) $((XS_Y + XS_H / 2))
      # A frame drawn after the window was mapped: the program is running.
      xs_wait_frames 1 $((deadline - SECONDS)) && return 0
      return 1
    fi
    sleep 0.2
  done
  echo "no window within $1 s" >&2
  return 1
}

xs_wait_frames() {
  python3 "$XS_HERE/wait_frames.py" "$XS_WID" "$1" "${2:-$XS_DEADLINE}"
}

# A point inside the window, away from its edges.
xs_point() {
  echo $((XS_X + 20 + RANDOM % (XS_W - 40))) $((XS_Y + 20 + RANDOM % (XS_H - 40)))
}

# Keys of both programs (q left out: it ends the run) and keys that do
# nothing: other letters, capitals, digits, space, Escape, Return.
XS_KEYS=(a a a e e r r g g g g m n s t h u i k j l b c d f o p v w x y z
         A E G Q Z 1 5 9 space Escape Return)

xs_random_input() {
  local until=$((SECONDS + $1))
  RANDOM=$2
  XS_KEYS_SENT=0 XS_DRAGS=0
  while [ $SECONDS -lt $until ]; do
    kill -0 "$XS_PID" 2>/dev/null || return 1
    if [ $((RANDOM % 4)) -gt 0 ]; then
      # A key, now and then several in a row as fast as xdotool types.
      local n=$((RANDOM % 6 == 0 ? 2 + RANDOM % 8 : 1)) keys=() i
      for ((i = 0; i < n; i++)); do keys+=("${XS_KEYS[RANDOM % ${#XS_KEYS[@]}]}"); done
      xdotool key --delay 5 "${keys[@]}"
      XS_KEYS_SENT=$((XS_KEYS_SENT + n))
    else
      # A drag with button 1 (sometimes 2 or 3) through a few points, ending
      # inside the window so the keys still reach it; sometimes held a moment.
      local button=$((RANDOM % 5 == 0 ? 2 + RANDOM % 2 : 1)) args=() p
      p=$(xs_point)
      args=(mousemove $p mousedown $button)
      for ((i = 0; i < 1 + RANDOM % 4; i++)); do p=$(xs_point); args+=(mousemove $p); done
      [ $((RANDOM % 3)) -eq 0 ] && args+=(sleep 0.$((RANDOM % 9 + 1)))
      args+=(mouseup $button)
      xdotool "${args[@]}"
      XS_DRAGS=$((XS_DRAGS + 1))
    fi
    sleep 0.0$((RANDOM % 10))
  done
}

# Every way of drawing once: the most balls, near and far, every combination
# of the four display switches (a Gray code: one toggle at a time) and a
# drag. The GL driver keeps what it built for each, and its per-frame pools
# keep their largest size, so what it holds after this stays flat unless
# something leaks.
xs_warm_up() {
  local k
  # As many balls as the key repeat brings (jellona), drawn from near and far.
  xdotool key --delay 2 $(printf 'g %.0s' $(seq 150))
  xdotool key --delay 20 $(printf 'i %.0s' $(seq 10)) $(printf 'k %.0s' $(seq 20)) $(printf 'i %.0s' $(seq 10))
  # A few frames of each combination before the next toggle.
  for k in m n m t m n m s m n m t m n m s; do
    xdotool key "$k"
    xs_wait_frames 5
  done
  xdotool mousemove $((XS_X + XS_W / 3)) $((XS_Y + XS_H / 3)) mousedown 1 \
    mousemove $((XS_X + XS_W / 2)) $((XS_Y + XS_H / 2)) mouseup 1 \
    mousemove $((XS_X + XS_W / 2)) $((XS_Y + XS_H / 2))
  xs_wait_frames 10
}

xs_rss() {
  awk '/^VmRSS:/ {print $2}' "/proc/$XS_PID/status" 2>/dev/null || echo 0
}

xs_quit() {
  local deadline=$((SECONDS + $1))
  if ! kill -0 "$XS_PID" 2>/dev/null; then
    echo "the program had already ended" >&2
    wait "$XS_PID" && XS_STATUS=0 || XS_STATUS=$?
    XS_PID=""
    return 1
  fi
  xdotool mousemove $((XS_X + XS_W / 2)) $((XS_Y + XS_H / 2)) key q
  while kill -0 "$XS_PID" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
  if kill -0 "$XS_PID" 2>/dev/null; then
    echo "the program did not end within $1 s of q" >&2
    XS_STATUS=124
    return 1
  fi
  wait "$XS_PID" && XS_STATUS=0 || XS_STATUS=$?
  XS_PID=""
}
