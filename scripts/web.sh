#!/usr/bin/env bash
# Builds the web page into build-web/ with Emscripten and serves that folder
# on 127.0.0.1, port $PORT (default 8000).
#
#   bash scripts/web.sh           # build, serve, print the URL
#   bash scripts/web.sh --build   # only build
#
# The page needs nothing from the network: build-web/ holds everything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${WOBBLE_WEB_BUILD_DIR:-build-web}
port=${PORT:-8000}

build_only=false
case "${1:-}" in
    --build) build_only=true ;;
    "") ;;
    *) echo "usage: bash scripts/web.sh [--build]" >&2; exit 2 ;;
esac

bash scripts/setup.sh
# Debian's emcc runs its JavaScript optimiser on node; when node is not
# Debian's own, the acorn module is found only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if [ ! -f "$build/CMakeCache.txt" ]; then
    emcmake cmake -S web -B "$build" -DCMAKE_BUILD_TYPE=Release ${WOBBLE_WEB_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -j"${WOBBLE_JOBS:-2}"
# The page's two libraries from npm, as web/package-lock.json pins them
# (fflate: a record's zip; gifenc: the view's GIF), installed in the build
# folder (npm's cache is used first), and only their browser files shipped.
npm_dir="$build/npm"
mkdir -p "$npm_dir" "$build/lib"
if ! cmp -s web/package-lock.json "$npm_dir/package-lock.json" || [ ! -d "$npm_dir/node_modules" ]; then
    cp web/package.json web/package-lock.json "$npm_dir/"
    (cd "$npm_dir" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error >/dev/null)
fi
sed "/sourceMappingURL/d" "$npm_dir/node_modules/fflate/umd/index.js" >"$build/lib/fflate.js"
sed "/sourceMappingURL/d" "$npm_dir/node_modules/gifenc/dist/gifenc.esm.js" >"$build/lib/gifenc.js"
echo "web page built in $build/"
$build_only && exit 0

# Debian's own Python, which the page's tests use too, serves the folder.
url="http://127.0.0.1:$port/"
echo "serving $root/$build at $url (Ctrl-C stops)"
exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$build"
