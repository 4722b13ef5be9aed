#!/usr/bin/env bash
# Builds the libFuzzer targets of the mesh loader, the floor image reader and
# the scene file reader (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a given time, all at once.
#
#   bash scripts/fuzz.sh [--seconds N] [--target NAME]... [--build DIR] [--no-build]
#
# Each target starts from its seeds (fuzz/seeds/NAME), the shipped assets it
# reads and, for the mesh loader, the mesh fixtures of the tool tests, and keeps what it finds in
# DIR/corpus/NAME, so later runs go on from there. An input that crashes,
# hangs or runs out of memory is written to DIR/artifacts/NAME/ and the
# script fails; make it a small fixture test (see docs/reliability.md).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
build=build-fuzz
do_build=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --target) targets+=("$2"); shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "fuzz.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(mesh_loader floor_image scene_file)

if [ "$do_build" = 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWOBBLE_FUZZ=ON \
    -DWOBBLE_WERROR=ON -DWOBBLE_BUILD_TESTS=OFF -DWOBBLE_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}" >/dev/null
fi

# What each target reads, beside its own seeds: the shipped files, and the
# small broken bodies that the mesh check's tests use.
seed_files() {
  case "$1" in
    mesh_loader) ls assets/balloon.mesh assets/meshes/mesh6.txt tests/tools/fixtures/*.mesh ;;
    floor_image) ls assets/rw.ppm ;;
    scene_file) ls assets/scenes/*.toml ;;
  esac
}
seed_dir() { case "$1" in mesh_loader) echo fuzz/seeds/mesh ;; floor_image) echo fuzz/seeds/floor_image ;; scene_file) echo fuzz/seeds/scene ;; esac; }
dict() { case "$1" in mesh_loader) echo fuzz/mesh.dict ;; floor_image) echo fuzz/floor_image.dict ;; scene_file) echo fuzz/scene.dict ;; esac; }
# Inputs up to 4 KiB hold bodies of dozens of nodes with every section and
# fault; longer ones only repeat records and slow each run. The floor
# image's pixel section is uniform bytes, so its header needs little room.
max_len() { case "$1" in mesh_loader) echo 4096 ;; floor_image) echo 4096 ;; scene_file) echo 4096 ;; esac; }
# Value profiles find the image header's magic numbers; the mesh parser's
# comparisons are against small ranges that plain coverage finds, at twice
# the speed.
value_profile() { case "$1" in mesh_loader) echo 0 ;; floor_image) echo 1 ;; scene_file) echo 0 ;; esac; }

pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$(seed_dir "$t")"/* "$corpus"/ 2>/dev/null || true
  for f in $(seed_files "$t"); do cp -n "$f" "$corpus/$(basename "$f")"; done
  # -timeout: an input taking longer is a hang; -rss_limit_mb and
  # -malloc_limit_mb: memory beyond them is a runaway.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
    -max_len="$(max_len "$t")" -dict="$(dict "$t")" -use_value_profile="$(value_profile "$t")" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" >"$build/fuzz_$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log="$build/fuzz_$t.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    inputs=$(find "$build/corpus/$t" -type f | wc -l)
    echo "fuzz_$t: $runs executions ran clean in ${seconds} s; corpus $inputs inputs"
  else
    failed=1
    echo "fuzz_$t: FAILED; the input that broke it:" >&2
    ls "$build/artifacts/$t"/* >&2 2>/dev/null || true
    grep -E 'ERROR|SUMMARY|fuzz_[a-z_]+:|==[0-9]+==' "$log" | head -20 >&2 || true
    echo "(whole log: $log)" >&2
  fi
done
exit $failed
