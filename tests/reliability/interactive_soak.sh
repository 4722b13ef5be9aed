#!/usr/bin/env bash
# Interactive soak: one program under Xvfb, random keys and mouse drags for
# SECONDS, then q. Passes when the program ran throughout, ended with exit
# status 0, and its resident memory in the second half of the time (the
# median of its five samples) stayed within WOBBLE_SOAK_GROWTH_KIB (default
# 4096) of its peak in the first half.
#
#   interactive_soak.sh PROGRAM SECONDS [SEED] [ARTIFACT_DIR]
#
# PROGRAM is the path of jellona or jellona_mesh (it runs in a fresh working
# directory holding its files). The last screenshot, the console and the
# memory figures go to ARTIFACT_DIR.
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
# The driver's pools grow to the largest frame they have drawn, and a view
# the random input reaches for the first time (the camera nearer than ever,
# a new combination of state) makes it build and keep one more thing: a
# single step up, at any time. What leaks grows on through the second half,
# slice after slice, so the second half is judged by its median: one late
# step up of the driver does not move it, a steady leak does.
first=0
for i in 0 1 2 3 4; do [ "${samples[i]}" -gt $first ] && first=${samples[i]}; done
second=$(printf '%s\n' "${samples[@]:5:5}" | sort -n | sed -n 3p)
growth=$((second - first))
if [ $growth -gt "$allowed" ]; then
  echo "$name: resident memory grew by $growth KiB in the second half (allowed $allowed)" >&2
  failed=1
fi
[ $failed = 0 ] && echo "$name: exit status 0, resident memory ${growth} KiB more in the second half than in the first"
exit $failed
