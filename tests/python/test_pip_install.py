"""`pip install --no-build-isolation .` from a clone of the repository works
offline with Debian's pip, setuptools and CMake: into a fresh virtual
environment with the system's packages, the package imports and runs from
outside the repository, with its version, assets, type stubs and py.typed,
and says at import when NumPy is missing. Slow: it builds the extension."""
import os
import shutil
import subprocess
import sys

from conftest import SOURCE

CHECK = r'''
import ast, os, sys
import wobbleton
here = os.path.dirname(wobbleton.__file__)
assert here.startswith(sys.prefix), (here, sys.prefix)
assert wobbleton.__version__ == sys.argv[1], wobbleton.__version__
for stub in ("py.typed", "_wobbleton.pyi"):
    assert os.path.exists(os.path.join(here, stub)), stub
names = {n.name for n in ast.parse(open(os.path.join(here, "_wobbleton.pyi")).read()).body
         if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
assert {"World", "Scene", "Body", "BlowUp", "settings"} <= names, names
world = wobbleton.World.from_scene(wobbleton.asset("scenes/two-balloons.toml"))
world.step(100)
print(world.state_text(), end="")
'''


def run(args, **kwargs):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", CMAKE_BUILD_PARALLEL_LEVEL="2")
    ccache = "/usr/lib/ccache"
    if os.path.isdir(ccache):
        env["PATH"] = ccache + os.pathsep + env["PATH"]
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    assert result.returncode == 0, result.stdout[-6000:]
    return result.stdout


def test_pip_install_into_a_fresh_venv_then_import_and_run_outside_the_repository(tmp_path):
    # A clone: the repository's files as they are now, nothing built.
    clone = tmp_path / "clone"
    listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            stdout=subprocess.PIPE, check=True).stdout.decode().split("\0")
    for name in filter(None, listed):
        source = os.path.join(SOURCE, name)
        if os.path.isfile(source):
            os.makedirs(clone / os.path.dirname(name), exist_ok=True)
            shutil.copy2(source, clone / name)
    venv = tmp_path / "venv"
    run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)])
    python = str(venv / "bin" / "python")
    os.environ.setdefault("CCACHE_BASEDIR", str(tmp_path))
    run([python, "-m", "pip", "install", "--no-build-isolation", str(clone)], cwd=tmp_path)
    shutil.rmtree(clone)  # what is installed stands on its own

    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        version = f.read().split("project(Wobbleton VERSION ")[1].split()[0]
    state = run([python, "-c", CHECK, version], cwd=elsewhere)
    wobble = subprocess.run([os.environ["WOBBLE_BINARY"], "run", "--scene",
                             os.path.join(SOURCE, "assets", "scenes", "two-balloons.toml"), "--steps", "100",
                             "--state", "-"], stdout=subprocess.PIPE, text=True, check=True)
    assert state == wobble.stdout

    # Without NumPy the import says what is missing.
    blocked = subprocess.run([python, "-c", "import sys; sys.modules['numpy'] = None; import wobbleton"],
                             cwd=elsewhere, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert blocked.returncode != 0
    assert "wobbleton needs NumPy" in blocked.stdout and "python3-numpy" in blocked.stdout
