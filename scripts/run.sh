#!/usr/bin/env bash
# Builds Wobbleton and runs the balloon headless until the jellona window exists.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
echo "jellona is not built yet: running the balloon headless for 2000 steps instead" >&2
./build/tools/wobble run --mesh assets/balloon.mesh --steps 2000 --state - | head -n 1
