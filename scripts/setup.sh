#!/usr/bin/env bash
# Installs what Wobbleton needs to build, run and test on Debian 12, with
# apt-get, only when something is missing. Quiet when all is there.
set -euo pipefail

packages=(
  # build
  g++ cmake make pkg-config
  # the programs: OpenGL through Mesa, GLU, freeglut
  libgl-dev libglu1-mesa-dev freeglut3-dev libgl1-mesa-dri
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3 clang-format
  # driving the programs in a real X server
  xvfb xdotool x11-utils imagemagick mesa-utils libxdamage1
  # offscreen pictures, peer benchmark, fuzzing and memory checks
  libosmesa6-dev libegl-dev libpng-dev libbullet-dev clang libclang-rt-14-dev valgrind
  # wobble's user commands: the command line, model import and remeshing, video, plots, test models
  libcli11-dev libassimp-dev libopenmesh-dev ffmpeg gnuplot-nox fonts-dejavu-core openscad openctm-tools
  # scene files (TOML)
  libtomlplusplus-dev
  # the shader renderer: matrix and picking math; its compile check for the web
  libglm-dev emscripten node-acorn
  # wobble view: the window and its GL context, the panel (Dear ImGui with its GLFW and OpenGL 3 backends)
  libglfw3-dev libimgui-dev
  # the web page: its tests in headless Chromium, judged from screenshots
  chromium chromium-driver python3-selenium python3-pil
  # the Python module wobbleton, its tests and examples (Debian's python3, not another on the PATH)
  pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib
  # its studies on a Dask cluster, its notebook run headless, and `pip install .` offline
  python3-distributed python3-nbclient python3-nbformat python3-ipykernel python3-pip python3-setuptools
  python3-wheel python3-venv cmake
)

# npm installs the page's two libraries (web/package.json); a Node.js that
# is not Debian's brings its own npm.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
