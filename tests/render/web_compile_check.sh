#!/usr/bin/env bash
# Compiles every file of the shader renderer with Emscripten, as the web
# page will, and links them into a WebGL 2 module: a GL call that WebGL 2
# lacks fails here. Usage: web_compile_check.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
mkdir -p "$work/include"
# Emscripten sees only its own system headers; glm is header-only, so a
# folder holding just glm brings it in without the host's other headers.
ln -sfn /usr/include/glm "$work/include/glm"
# Debian's emcc runs its optimiser on node, which needs Debian's acorn.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
objects=()
for file in Frame ViewMath Picking Shapes Shaders Renderer; do
  emcc -std=c++17 -Wall -Wextra -Werror -I"$source_dir" -isystem "$work/include" \
    -c "$source_dir/render/$file.cpp" -o "$work/$file.o"
  objects+=("$work/$file.o")
done
cat > "$work/main.cpp" <<'CPP'
#include "render/Renderer.h"
int main() {
    std::string error;
    auto renderer = render::Renderer::create(error);
    if (renderer) renderer->draw(render::Frame{}, 640, 480);
    return renderer ? 0 : 1;
}
CPP
emcc -std=c++17 -O2 -I"$source_dir" -isystem "$work/include" "$work/main.cpp" "${objects[@]}" \
  -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -o "$work/render-check.js"
echo "render/ compiles and links for WebGL 2"
