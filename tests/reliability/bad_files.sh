#!/usr/bin/env bash
# Bad files end to end: a missing, empty, truncated, garbage or oversized
# mesh or floor texture where the programs look for it. Each program must
# start, print one clear line about the file, run on with what it has (no
# body, or a floor without its texture) while keys are pressed, and end with
# exit status 0 on q.
#
#   bad_files.sh JELLONA JELLONA_MESH [ARTIFACT_DIR]
#
# The console and a screenshot of every case go to ARTIFACT_DIR.
set -euo pipefail
jellona=$(realpath "$1") jellona_mesh=$(realpath "$2") artifacts=${3:-/tmp/wobble-bad-files}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
mkdir -p "$artifacts"
artifacts=$(realpath "$artifacts")
xs_start_x

# Writes the bad form KIND of the file at PATH (which holds the good file).
make_bad() {
  local kind=$1 path=$2
  case "$kind" in
    missing) rm -f "$path" ;;
    missing-directory) rm -rf "$(dirname "$path")" ;;
    directory) rm -f "$path"; mkdir "$path" ;;
    empty) : >"$path" ;;
    truncated) head -c $(($(stat -c %s "$path") / 2)) "$path" >"$path.cut"; mv "$path.cut" "$path" ;;
    garbage) python3 -c "import random, sys; random.seed(6); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(4096)))" >"$path" ;;
    # Larger than any body: a sparse file, so it costs no disk.
    oversized) rm -f "$path"; truncate -s 1100M "$path" ;;
    huge-count) printf 'GAS 8\nNODES 2147483647\n0 1 0\n' >"$path" ;;
    header-cut) printf 'P6\n512 5' >"$path" ;;
    big-image) { printf 'P6\n1024 1024\n255\n'; head -c $((1024 * 1024 * 3)) /dev/zero | tr '\0' '\200'; } >"$path" ;;
    pixels-cut) head -c 400000 "$path" >"$path.cut"; mv "$path.cut" "$path" ;;
  esac
}

failures=0
fail() {
  echo "  FAILED: $*" >&2
  failures=$((failures + 1))
}

# run_case PROGRAM FILE KIND: FILE (relative to the working directory) in
# its bad form KIND.
run_case() {
  local program=$1 file=$2 kind=$3
  local name=$(basename "$program")
  local case_name="$name-$(basename "$file" | tr . -)-$kind"
  local work="$XS_TMP/$case_name" log="$artifacts/$case_name"
  xs_workdir "$name" "$work"
  make_bad "$kind" "$work/$file"
  xs_start "$work" "$log" "$program"
  if ! xs_wait_window 60; then
    fail "$case_name: no window"
    xs_quit 5 || true
    return
  fi
  # Runs on: balls, inflating, the kicks (which have no nodes to kick
  # without a body) and a drag; then a picture of what it shows.
  xdotool key --delay 30 g a e r g
  xdotool mousemove $((XS_X + 400)) $((XS_Y + 300)) mousedown 1 mousemove $((XS_X + 500)) $((XS_Y + 320)) \
    mouseup 1 mousemove $((XS_X + XS_W / 2)) $((XS_Y + XS_H / 2))
  # The program runs on: frames keep coming after the keys.
  if ! xs_wait_frames 20; then
    fail "$case_name: no frames after the keys"
    xs_quit 5 || true
    return
  fi
  local peak
  peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$XS_PID/status" 2>/dev/null || echo 0)
  import -silent -window "$XS_WID" -depth 8 "ppm:$log.ppm" 2>/dev/null || true
  local pixels
  pixels=$(python3 "$here/pixels.py" <"$log.ppm")
  convert "$log.ppm" "$log.png" 2>/dev/null && rm -f "$log.ppm"
  xs_quit 30 || true

  local out err
  out=$(tr -d '\r\0' <"$log.out")
  err=$(cat "$log.err")
  eval "local $pixels"
  [ "$XS_STATUS" = 0 ] || fail "$case_name: exit status $XS_STATUS after q"
  [ "$peak" -lt 400000 ] || fail "$case_name: peak memory $peak KiB"

  local line
  case "$file" in
    *.ppm)
      # The texture reader's one line on standard output; the body is there.
      line=$(grep -o 'ERROR: gfxu_read_texmap: .*' <<<"$out" || true)
      if [ "$kind" = pixels-cut ]; then
        # A short pixel section is read as it is: the texture is made, and
        # the rest of it takes the last byte read.
        [ -z "$line" ] && grep -q 'ok' <<<"$out" || fail "$case_name: expected the texture to be made: $out"
        line="(no line: texture made from the pixels there are)"
        [ "$texture" -gt $((total / 20)) ] || fail "$case_name: no textured floor ($pixels)"
      else
        [ "$(grep -c 'ERROR: gfxu_read_texmap: ' <<<"$out")" = 1 ] || fail "$case_name: expected one texture line: $out"
        [ "$texture" -lt $((total / 100)) ] || fail "$case_name: the floor still looks textured ($pixels)"
        [ "$white" -gt $((total / 10)) ] || fail "$case_name: no plain floor ($pixels)"
      fi
      [ -z "$err" ] || fail "$case_name: unexpected standard error: $err"
      [ "$body" -gt 300 ] || fail "$case_name: the body is missing ($pixels)"
      ;;
    *)
      # The loader's one line: its start on standard output, the fault on
      # standard error (or, for a file that cannot be opened, the rest of
      # the same console line).
      [ "$(grep -c . <<<"$err")" = 1 ] || fail "$case_name: expected one line on standard error: $err"
      if [ "$err" = " opening failed!" ]; then
        line="Loading mesh file: $file$err"
        grep -qF "Loading mesh file: $file" <<<"$out" && ! grep -qF "$file opened..." <<<"$out" ||
          fail "$case_name: unclear console: $out / $err"
      else
        line=$err
        [[ "$line" == "$file"* ]] || fail "$case_name: the line does not name the file: $line"
      fi
      [ "$body" -lt 50 ] || fail "$case_name: a body is drawn ($pixels)"
      if [ "$name" = jellona ]; then
        grep -q 'ok' <<<"$out" || fail "$case_name: the texture was not loaded"
      fi
      ;;
  esac
  printf '%-44s %s\n' "$case_name" "$line"
}

for kind in missing directory empty truncated garbage oversized huge-count; do
  run_case "$jellona" balloon.mesh "$kind"
done
for kind in missing empty garbage header-cut big-image pixels-cut; do
  run_case "$jellona" rw.ppm "$kind"
done
for kind in missing missing-directory empty truncated garbage oversized; do
  run_case "$jellona_mesh" meshes/mesh6.txt "$kind"
done

if [ $failures -gt 0 ]; then
  echo "bad files: $failures failures; consoles and pictures in $artifacts" >&2
  exit 1
fi
echo "bad files: every case started, printed its line, ran on and ended with status 0"
