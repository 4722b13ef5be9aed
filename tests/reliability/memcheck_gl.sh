#!/usr/bin/env bash
# valgrind memcheck of one program under Xvfb: start, random keys and mouse
# drags for SECONDS, then q. Fails on any invalid access, use of an undefined
# value or leak that is not the GL driver's own (gl-driver.supp), and on an
# exit status other than 0.
#
#   memcheck_gl.sh PROGRAM SECONDS [ARTIFACT_DIR]
set -euo pipefail
program=$(realpath "$1") seconds=$2 artifacts=${3:-/tmp/wobble-memcheck-artifacts}
name=$(basename "$program")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xsession.sh"
mkdir -p "$artifacts"
artifacts=$(realpath "$artifacts")
log="$artifacts/$name.memcheck.log"

xs_start_x
work="$XS_TMP/work"
xs_workdir "$name" "$work"
# --keep-debuginfo: the driver is unloaded before the leak check; its frames
# keep their library names, so the suppressions can tell its blocks from ours.
xs_start "$work" "$artifacts/$name.memcheck" valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible \
  --num-callers=50 --keep-debuginfo=yes --suppressions="$here/gl-driver.supp" --gen-suppressions=all \
  --log-file="$log" "$program"
xs_wait_window 300
xs_random_input "$seconds" 5
xs_quit 600 || true

summary=$(grep -o 'ERROR SUMMARY: .*' "$log" | tail -1)
leaks=$(grep -E '(definitely|indirectly|possibly) lost:' "$log" | sed 's/^==[0-9]*== *//' | tr -s ' ' | paste -sd, -)
echo "$name: ${seconds} s of input under memcheck, exit status $XS_STATUS; $summary; $leaks"
if [ "$XS_STATUS" != 0 ]; then
  echo "$name: memcheck reported errors or the program failed; see $log" >&2
  exit 1
fi
