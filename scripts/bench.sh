#!/usr/bin/env bash
# Builds and runs Wobbleton's benchmarks and prints the summary table:
# Scene::step on balloons of 162 to 164k nodes against Bullet's soft body,
# the mesh loader, frames of Scene::draw in a private Xvfb, and the time from
# starting jellona to its first frame. Writes bench.txt, bench.csv, the plot
# ns-per-node.png and first-frame.txt into the output directory.
#
#   bash scripts/bench.sh [OUTPUT_DIR] [wobble_bench flags...]
#
# OUTPUT_DIR defaults to bench-results/. Extra flags go to wobble_bench, for
# example --benchmark_filter=step or --max-nodes=10242. The build directory
# is build/ (as for scripts/test.sh), or $WOBBLE_BUILD_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-bench-results}
[ $# -gt 0 ] && shift
mkdir -p "$out"
out=$(cd "$out" && pwd)

build=${WOBBLE_BUILD_DIR:-build}
bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target wobble_bench jellona
build=$(cd "$build" && pwd)

# A private X server for the frames and the first-frame timing.
xvfb_pid=""
jellona_pid=""
cleanup() {
    [ -n "$jellona_pid" ] && kill "$jellona_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
display_file=$(mktemp)
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$display_file")"
rm -f "$display_file"

echo "== wobble_bench (DISPLAY=$DISPLAY)"
"$build/bench/wobble_bench" --mesh-dir="$build/bench/bench-meshes" --asset-dir="$root/assets" \
    --benchmark_repetitions=3 --benchmark_min_time=0.5 --benchmark_color=false \
    --benchmark_out="$out/bench.csv" "$@" | tee "$out/bench.txt"

# From start to first frame of the real program: jellona sets its window
# title to the frame rate during its first display callback, so the title
# is polled from the moment the process is started.
echo
echo "== jellona: start to first frame"
times=()
for run in 1 2 3 4 5; do
    start=$(date +%s%N)
    (cd "$root/assets" && exec "$build/app/jellona" >/dev/null 2>&1) &
    jellona_pid=$!
    shown=""
    for _ in $(seq 2000); do
        if xdotool search --name "f-rate" >/dev/null 2>&1; then
            shown=$(date +%s%N)
            break
        fi
        sleep 0.005
    done
    kill "$jellona_pid" 2>/dev/null || true
    wait "$jellona_pid" 2>/dev/null || true
    jellona_pid=""
    if [ -z "$shown" ]; then
        echo "run $run: no first frame within 10 s" >&2
        continue
    fi
    times+=($(((shown - start) / 1000000)))
    sleep 0.2
done
if [ ${#times[@]} -gt 0 ]; then
    median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "start to first frame: median ${median} ms of ${#times[@]} runs (${times[*]} ms)" | tee "$out/first-frame.txt"
fi

# ns per node against the node count, from the CSV.
python3 - "$out/bench.csv" "$out/ns-per-node.dat" <<'EOF'
import csv, sys
rows = list(csv.reader(open(sys.argv[1])))
head = next(i for i, r in enumerate(rows) if r and r[0] == "name")
names = rows[head]
col = names.index("ns_per_node") if "ns_per_node" in names else None
best = {}
for r in rows[head + 1:]:
    if col is None or len(r) <= col or not r[col]:
        continue
    name = r[0]
    median = name.endswith("_median")
    base = name[: -len("_median")] if median else name
    base = "/".join(p for p in base.split("/") if ":" not in p and not p.endswith("_time"))
    kind, _, nodes = base.partition("/")
    if kind not in ("step", "step_threads", "bullet") or not nodes.isdigit():
        continue
    if median or (kind, int(nodes)) not in best:
        best[(kind, int(nodes))] = float(r[col])
sizes = sorted({n for _, n in best})
with open(sys.argv[2], "w") as f:
    f.write("# nodes ours_one_thread ours_all_cores bullet (ns per node and step)\n")
    for n in sizes:
        f.write("%d %s %s %s\n" % (n, best.get(("step", n), "NaN"), best.get(("step_threads", n), "NaN"),
                                  best.get(("bullet", n), "NaN")))
EOF
gnuplot <<EOF
set terminal pngcairo size 900,600 font "sans,11"
set output "$out/ns-per-node.png"
set title "Scene::step against Bullet's soft body: time per node and step"
set xlabel "nodes"
set ylabel "ns per node and step"
set logscale xy
set grid
set key top left
set xrange [100:300000]
set yrange [5:2000]
# The targets: one thread (solid marks) and every core (open marks).
set object circle at 642,12 size char 0.6 fc rgb "#b04040" fs solid
set object circle at 10242,16 size char 0.6 fc rgb "#b04040" fs solid
set object circle at 163842,25 size char 0.6 fc rgb "#b04040" fs solid
set object circle at 10242,10 size char 0.6 fc rgb "#b04040" fs empty border lc rgb "#b04040"
set object circle at 163842,15 size char 0.6 fc rgb "#b04040" fs empty border lc rgb "#b04040"
set label "targets: one thread (filled), every core (open)" at 120,7 textcolor rgb "#b04040"
plot "$out/ns-per-node.dat" using 1:2 with linespoints lw 2 pt 7 lc rgb "#1060c0" title "Wobbleton Scene::step, one thread", \\
     "$out/ns-per-node.dat" using 1:3 with linespoints lw 2 pt 6 lc rgb "#1060c0" dt 2 title "Wobbleton Scene::step, every core", \\
     "$out/ns-per-node.dat" using 1:4 with linespoints lw 2 pt 5 lc rgb "#20a040" title "Bullet 3.24 soft body (kPR, piterations 1)", \\
     "$out/ns-per-node.dat" using 1:(\$4/8) with lines lw 1 dt 3 lc rgb "#20a040" title "Bullet / 8 (ours must stay below)"
EOF
echo
echo "Results in $out: bench.txt, bench.csv, ns-per-node.png, first-frame.txt"
