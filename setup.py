"""`pip install --no-build-isolation .` builds and installs the Python package
wobbleton offline: setuptools drives CMake to build the extension (the
same build as build/python/ in the repository, for the interpreter pip
runs), then installs it with the package's Python, its type stubs and the
shipped bodies and scenes. Needs Debian's cmake, pybind11-dev, python3-dev,
python3-numpy, python3-setuptools and the libraries scripts/setup.sh
installs."""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
# setuptools' own build folders, apart from the CMake build in build/.
BUILD_BASE = os.path.join("build", "pip")
os.makedirs(os.path.join(ROOT, BUILD_BASE), exist_ok=True)


def version():
    """The version CMakeLists.txt gives the project."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(Wobbleton VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """Builds the extension with CMake and puts the package's built files in place."""

    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DWOBBLE_BUILD_TESTS=OFF", "-DWOBBLE_BUILD_BENCH=OFF", "-DWOBBLE_BUILD_PYTHON=ON",
                               "-DWOBBLE_PYTHON=" + sys.executable])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.check_call(["cmake", "--build", build, "--target", "wobbleton", "-j", jobs])
        built = os.path.join(build, "python", "wobbleton")
        target = self.get_ext_fullpath(ext.name)
        package = os.path.dirname(target)
        os.makedirs(package, exist_ok=True)
        extension = [f for f in os.listdir(built) if f.startswith("_wobbleton") and f.endswith(".so")]
        shutil.copyfile(os.path.join(built, extension[0]), target)
        shutil.copyfile(os.path.join(built, "_wobbleton.pyi"), os.path.join(package, "_wobbleton.pyi"))
        shutil.copytree(os.path.join(built, "assets"), os.path.join(package, "assets"), dirs_exist_ok=True)


setup(
    name="wobbleton",
    version=version(),
    description="Wobbleton, the soft-body simulator, from Python",
    packages=["wobbleton"],
    package_dir={"wobbleton": "python/wobbleton"},
    package_data={"wobbleton": ["py.typed"]},
    ext_modules=[Extension("wobbleton._wobbleton", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy"],
    zip_safe=False,
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
