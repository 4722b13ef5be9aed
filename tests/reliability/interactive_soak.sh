#!/usr/bin/env bash
# Interactive soak: one program under Xvfb, random keys and mouse drags for
# SECONDS, then q. Passes when the program ran throughout, ended with exit
# status 0, and its resident memory stayed flat from the end of the first
# tenth (after every way of drawing has been shown once) to the end.
#
#   interactive_soak.sh PROGRAM SECONDS [SEED] [ARTIFACT_DIR]
#
# PROGRAM is the path of jellona or jellona_mesh (it runs in a fresh working
# directory holding its files). The last screenshot, the console and the
# memory figures go to ARTIFACT_DIR. WOBBLE_SOAK_GROWTH_KIB sets how much
# the resident memory may grow (default 4096 KiB).
set -euo pipefail
program=$(realpath "$1") seconds=$2 seed=${3:-1} artifacts=${4:-/tmp/wobble-soak-artifacts}
name=$(basename "$program")
source "$(dirname "$0")/xsession.sh"
mkdir -p "$artifacts"
artifacts=$(realpath "$artifacts")
allowed=${WOBBLE_SOAK_GROWTH_KIB:-4096}

xs_start_x
work="$XS_TMP/work"
xs_workdir "$name" "$work"
xs_start "$work" "$artifacts/$name" "$program"
xs_wait_window 60
xs_warm_up

# Ten slices of random input, the resident memory after each.
slice=$(( (seconds + 9) / 10 ))
samples=()
keys=0 drags=0
for i in $(seq 10); do
  if ! xs_random_input "$slice" $((seed * 100 + i)); then
    echo "$name: the program ended during the soak" >&2
    xs_quit 5 || true
    echo "$name: exit status $XS_STATUS; console in $artifacts/$name.out and .err" >&2
    exit 1
  fi
  keys=$((keys + XS_KEYS_SENT)) drags=$((drags + XS_DRAGS))
  samples+=("$(xs_rss)")
done
import -silent -window "$XS_WID" "$artifacts/$name-soak.png" 2>/dev/null || true
xs_quit 30 || true

echo "$name: ${seconds} s, $keys keys, $drags drags; resident KiB per tenth: ${samples[*]}"
printf '%s\n' "${samples[@]}" >"$artifacts/$name-rss.txt"
failed=0
if [ "$XS_STATUS" != 0 ]; then
  echo "$name: exit status $XS_STATUS after q (console in $artifacts/$name.out and .err)" >&2
  failed=1
fi
growth=$((samples[9] - samples[0]))
if [ $growth -gt "$allowed" ]; then
  echo "$name: resident memory grew by $growth KiB from the first tenth to the end (allowed $allowed)" >&2
  failed=1
fi
[ $failed = 0 ] && echo "$name: exit status 0, resident memory ${growth} KiB from the first tenth to the end"
exit $failed
