"""Runs the example commands of README.md and docs/*.md as they are written,
so that they cannot rot: every line of the code blocks of one file, in
order, in one shell (a `cd` holds for the lines after it), in a fresh
temporary folder that holds what a reader's checkout holds after building:
assets/ and build/, with wobble on the PATH. Fails naming the file, the line
and the output of the first command that fails.

A block fenced with ```python is a Python example: it runs whole, in its
place among the commands, in the interpreter the Python module is built for
(WOBBLE_PYTHON in the environment) with the built module importable. Without
WOBBLE_PYTHON (no module built) a file that has such blocks is left out.

Left out: `bash scripts/...` (the project's own set-up, build, test,
benchmark and soak scripts, which take minutes or run this test), synopsis
lines that show a command's arguments in [brackets], and a code block right
after a line `<!-- not run by the docs test: WHY -->` (say why: a benchmark
of an old commit, a profile that takes minutes).

    python3 check_doc_examples.py SOURCE_DIR BUILD_DIR [FILE.md ...]
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

# How long one file's examples may take (videos and long runs included).
TIMEOUT = 1200


SKIP_NEXT_BLOCK = "<!-- not run by the docs test"


PYTHON_FENCE = "```python"


def code_lines(path):
    """(line number, text, whether Python) of every line inside the file's
    code blocks: fenced with ``` or indented by four spaces after a blank
    line."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    fenced = indented = skip = python = False
    previous_blank = True
    for number, line in enumerate(lines, 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            python = fenced and line.strip() == PYTHON_FENCE
            skip = skip and fenced  # the block after the marker ends here
            if python and not skip:
                found.append((number, None, True))  # a Python block starts
        elif fenced:
            if not skip:
                found.append((number, line, python))
        elif line.startswith("    ") and line.strip() and (indented or previous_blank):
            indented = True
            if not skip:
                found.append((number, line[4:], False))
        elif line.strip():
            skip = line.strip().startswith(SKIP_NEXT_BLOCK) or (skip and not indented)
            indented = False
        previous_blank = not line.strip()
    return found


def is_example(command):
    return (
        command
        and not command.startswith("#")
        and not command.startswith("bash scripts/")
        and not command.startswith("[")
        and not re.search(r"\s\[--?[A-Za-z]", command)
    )


def commands(path):
    """(line number, command, whether Python) of the examples of one
    markdown file: a shell line (one ending in a backslash goes on on the
    next one), or a whole Python block."""
    result, pending, start = [], "", None
    for number, line, python in code_lines(path):
        if python:
            if line is None:
                result.append((number, "", True))
            else:
                result[-1] = (result[-1][0], result[-1][1] + line + "\n", True)
            continue
        text = line.strip()
        if pending:
            pending += " " + text
        else:
            pending, start = text, number
        if pending.endswith("\\"):
            pending = pending[:-1].rstrip()
            continue
        if is_example(pending):
            result.append((start, pending, False))
        pending = ""
    return result


def script(path, examples):
    """A bash script that runs the examples in order and stops at the first
    that fails, saying which."""
    name = os.path.basename(path)
    out = ["set -u"]
    for number, command, python in examples:
        if python:
            out.append("echo %s" % shlex_quote("$ (the Python block of line %d)" % number))
            out.append('"$WOBBLE_PYTHON" - <<\'PYTHON_EXAMPLE\'\n%sPYTHON_EXAMPLE' % command)
            command = "the Python block"
        else:
            out.append("echo %s" % shlex_quote("$ " + command))
            out.append(command)
        out.append('status=$?; if [ $status -ne 0 ]; then echo "%s:%d: exit status $status: %s" >&2; exit 1; fi'
                   % (name, number, command.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$")
                      .replace("`", "\\`")))
    return "\n".join(out) + "\n"


def shlex_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def run_file(path, source, build):
    examples = commands(path)
    if not examples:
        return True, "no examples"
    if any(python for _, _, python in examples) and not os.environ.get("WOBBLE_PYTHON"):
        return True, "left out: the Python module is not built"
    work = tempfile.mkdtemp(prefix="wobble-docs-")
    try:
        shutil.copytree(os.path.join(source, "assets"), os.path.join(work, "assets"))
        os.symlink(build, os.path.join(work, "build"))
        env = dict(os.environ)
        env["PATH"] = os.path.join(build, "tools") + os.pathsep + env.get("PATH", "")
        env.pop("DISPLAY", None)  # wobble draws offscreen: no display is needed
        env["PYTHONPATH"] = os.path.join(build, "python")  # the Python blocks import the built module
        result = subprocess.run(["bash", "-c", script(path, examples)], cwd=work, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
        return result.returncode == 0, result.stdout.decode(errors="replace")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    files = sys.argv[3:] or [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    failed = 0
    for path in files:
        ok, output = run_file(path, source, build)
        print("%s: %s, %d examples" % (os.path.relpath(path, source), "ok" if ok else "FAILED", len(commands(path))))
        if not ok:
            failed += 1
            print(output)
    print("%d passed, %d failed" % (len(files) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
