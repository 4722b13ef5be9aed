"""Benchmark of the web page, for docs/performance.md: the step in headless
Chromium against the same timing natively, the time from opening the URL to
the first frame, and the size of the page's module.

    /usr/bin/python3 tests/web/bench_page.py [--max-nodes N] [--seconds S]

Needs the built page (bash scripts/web.sh --build, or $WOBBLE_WEB_BUILD_DIR)
and build/tests/web/wobble_web_step_timing (or $WOBBLE_STEP_TIMING).
"""

import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import FolderServer, build_dir, start_browser, wait_for  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BODIES = [162, 642, 2562, 10242, 40962]
FIRST_FRAME_RUNS = 5
# The page and the native timings take turns this many times, so a busy
# machine slows both alike; each figure is the median of its rounds.
ROUNDS = 3


def browser_step(server, nodes, seconds):
    driver = start_browser()
    try:
        driver.get("%sbench.html?nodes=%s&seconds=%s" % (server.url, ",".join(map(str, nodes)), seconds))
        wait_for("the benchmark", lambda: driver.execute_script("return window.benchDone"), timeout=1800)
        return {r["nodes"]: (r["nsPerNode"], r["kernels"]) for r in driver.execute_script("return window.benchResults")}
    finally:
        driver.quit()


def native_step(program, nodes, seconds, kernels):
    # The generated bodies go to bench-meshes/ beside the program.
    out = subprocess.run([program, "--max-nodes", str(max(nodes)), "--seconds", str(seconds), "--kernels", kernels],
                         check=True, capture_output=True, text=True, cwd=os.path.dirname(program)).stdout
    rows = [line.split(",") for line in out.splitlines()[1:]]
    return {int(n): float(ns) for n, ns, _ in rows}


def first_frames(server):
    """Milliseconds from navigation to the first frame, each in a fresh browser (nothing cached)."""
    times = []
    for _ in range(FIRST_FRAME_RUNS):
        driver = start_browser()
        try:
            driver.get(server.url)
            times.append(wait_for("the first frame", lambda: driver.execute_script("return window.wobble.firstFrameMs")))
        finally:
            driver.quit()
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-nodes", type=int, default=10242)
    parser.add_argument("--seconds", type=float, default=0.5)
    args = parser.parse_args()
    nodes = [n for n in BODIES if n <= args.max_nodes]
    folder = build_dir()
    timing = os.environ.get("WOBBLE_STEP_TIMING", os.path.join(SOURCE, "build", "tests", "web", "wobble_web_step_timing"))

    server = FolderServer(folder)
    try:
        rounds = []
        for _ in range(ROUNDS):
            rounds.append((browser_step(server, nodes, args.seconds), native_step(timing, nodes, args.seconds, "4"),
                           native_step(timing, nodes, args.seconds, "auto")))
        frames = first_frames(server)
    finally:
        server.close()

    kernels = rounds[0][0][nodes[0]][1]
    web = {n: statistics.median(r[0][n][0] for r in rounds) for n in nodes}
    four = {n: statistics.median(r[1][n] for r in rounds) for n in nodes}
    auto = {n: statistics.median(r[2][n] for r in rounds) for n in nodes}
    print("Scene::step, ns per node and step (median of %d rounds, each the median of 3 runs of %.1f s)\n"
          % (ROUNDS, args.seconds))
    print("| nodes | page (wasm SIMD, %s lanes) | native, 4 lanes (SSE2) | native, default (AVX) | page / native default |"
          % kernels)
    print("|------:|------:|------:|------:|------:|")
    for n in nodes:
        print("| %d | %.1f | %.1f | %.1f | %.2f |" % (n, web[n], four[n], auto[n], web[n] / auto[n]))
    print("\nFrom opening the URL to the first frame: median %.0f ms of %d fresh browsers (%s)"
          % (statistics.median(frames), len(frames), ", ".join("%.0f" % t for t in frames)))
    sizes = {name: os.path.getsize(os.path.join(folder, name)) for name in ("wobbleton.js", "wobbleton.wasm")}
    print("Module: wobbleton.js %d bytes + wobbleton.wasm %d bytes = %.2f MB"
          % (sizes["wobbleton.js"], sizes["wobbleton.wasm"], sum(sizes.values()) / 1e6))


if __name__ == "__main__":
    main()
