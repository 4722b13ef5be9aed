"""What the tests of the Python module share: the wobble program they hold
the module to, the shipped bodies, and runs of wobble. CTest runs them with
the module's interpreter, PYTHONPATH at the built module, and WOBBLE_BINARY
and WOBBLE_SOURCE_DIR set (tests/python/CMakeLists.txt)."""
import os
import subprocess

SOURCE = os.environ["WOBBLE_SOURCE_DIR"]
WOBBLE = os.environ["WOBBLE_BINARY"]
BALLOON = os.path.join(SOURCE, "assets", "balloon.mesh")
CUSHION = os.path.join(SOURCE, "assets", "meshes", "mesh6.txt")


def wobble(*args, cwd=None):
    """Runs wobble with `args` to its end: the finished process, its output as text."""
    return subprocess.run([WOBBLE, *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=600)


def tool_message(result, command):
    """The one line a failed wobble command said on standard error, without
    the command's name in front."""
    assert result.returncode != 0, "wobble succeeded: " + result.stdout
    line = result.stderr.strip().splitlines()[0]
    prefix = command + ": "
    assert line.startswith(prefix), line
    return line[len(prefix):]
