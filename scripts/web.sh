#!/usr/bin/env bash
# Builds the web page into build-web/ with Emscripten and serves that folder
# on 127.0.0.1, port $PORT (default 8000).
#
#   bash scripts/web.sh           # build, serve, print the URL
#   bash scripts/web.sh --build   # only build
#
# The page needs nothing from the network: build-web/ holds everything. Its
# first build fetches what it is built from into build-web-deps/: the npm
# packages web/package-lock.json pins and Debian's OpenMesh source package.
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

# What the page is built from but does not serve goes beside its folder,
# in $build-deps/: the npm packages and OpenMesh's sources.
deps="$(realpath -m "$build")-deps"

# OpenMesh, which remeshes an imported model, is compiled for the page from
# Debian's own source package (the version libopenmesh-dev has), fetched
# once with apt-get: its own lists and cache in $deps, nothing of the
# system's changed.
openmesh="$deps/openmesh"
if [ ! -f "$openmesh/src/OpenMesh/Core/Mesh/PolyConnectivity.cc" ]; then
    mkdir -p "$openmesh/apt/lists/partial" "$openmesh/apt/cache/archives/partial" "$openmesh/apt/none"
    . /etc/os-release
    echo "deb-src http://deb.debian.org/debian $VERSION_CODENAME main" >"$openmesh/apt/sources.list"
    apt_options=(-o "Dir::Etc::SourceList=$openmesh/apt/sources.list" -o "Dir::Etc::SourceParts=$openmesh/apt/none"
                 -o "Dir::State::Lists=$openmesh/apt/lists" -o "Dir::Cache=$openmesh/apt/cache" -o Debug::NoLocking=1)
    apt-get "${apt_options[@]}" -qq update
    version=$(dpkg-query -W -f='${source:Version}' libopenmesh-dev 2>/dev/null || true)
    (cd "$openmesh/apt" && apt-get "${apt_options[@]}" -qq source --download-only "openmesh${version:+=$version}" >/dev/null 2>&1)
    tar xzf "$openmesh"/apt/openmesh_*.orig.tar.gz -C "$openmesh" --strip-components=1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    emcmake cmake -S web -B "$build" -DCMAKE_BUILD_TYPE=Release ${WOBBLE_WEB_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" -j"${WOBBLE_JOBS:-2}"
# The page's libraries from npm, as web/package-lock.json pins them
# (fflate: a record's zip; gifenc: the view's GIF; three: its model
# loaders), installed in $deps (npm's cache is used first), and only the
# browser files the page loads shipped into $build/lib.
npm_dir="$deps/npm"
mkdir -p "$npm_dir" "$build/lib"
if ! cmp -s web/package-lock.json "$npm_dir/package-lock.json" || [ ! -d "$npm_dir/node_modules" ]; then
    cp web/package.json web/package-lock.json "$npm_dir/"
    (cd "$npm_dir" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error >/dev/null)
fi
sed "/sourceMappingURL/d" "$npm_dir/node_modules/fflate/umd/index.js" >"$build/lib/fflate.js"
sed "/sourceMappingURL/d" "$npm_dir/node_modules/gifenc/dist/gifenc.esm.js" >"$build/lib/gifenc.js"
# three's loaders, used only as parsers of the models the page imports, and
# the core they import ('three', mapped in index.html), in their own layout.
three="$npm_dir/node_modules/three"
mkdir -p "$build/lib/three/build" "$build/lib/three/examples/jsm/loaders" "$build/lib/three/examples/jsm/utils"
cp "$three/build/three.core.js" "$three/build/three.module.js" "$build/lib/three/build/"
for loader in OBJLoader STLLoader PLYLoader GLTFLoader; do
    cp "$three/examples/jsm/loaders/$loader.js" "$build/lib/three/examples/jsm/loaders/"
done
cp "$three/examples/jsm/utils/BufferGeometryUtils.js" "$three/examples/jsm/utils/SkeletonUtils.js" "$build/lib/three/examples/jsm/utils/"
cp "$three/LICENSE" "$build/lib/three/"
echo "web page built in $build/"
$build_only && exit 0

# Debian's own Python, which the page's tests use too, serves the folder.
url="http://127.0.0.1:$port/"
echo "serving $root/$build at $url (Ctrl-C stops)"
exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$build"
