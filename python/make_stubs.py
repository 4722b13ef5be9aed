"""Writes the type stubs of the extension wobbleton._wobbleton from the
signatures pybind11 puts at the head of each docstring:

    make_stubs.py PACKAGE_PARENT OUT.pyi

so type checkers and editors see the module's calls, arguments and types."""
import ast
import re
import sys

HEADER = '''"""Type stubs of wobbleton's extension, made from its signatures at build time."""
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Union, overload

import numpy

'''


def clean(signature):
    """A pybind11 signature as Python's annotation syntax says it."""
    signature = re.sub(r"numpy\.ndarray\[[^\]]*\]", "numpy.ndarray", signature)
    signature = signature.replace("wobbleton._wobbleton.", "").replace("wobbleton.", "")
    signature = re.sub(r"= <[^>]*>", "= ...", signature)
    signature = re.sub(r"\bhandle\b", "Any", signature)
    signature = re.sub(r"\b(?:\w+::)+(\w+)", r"\1", signature)  # a C++ name the binding had not yet met
    return signature


def signatures(name, doc):
    """The signatures of a function's docstring: one, or each overload's."""
    if not doc:
        return []
    lines = doc.splitlines()
    found = [clean(line[len(m.group(0)):]) if (m := re.match(r"^\d+\. ", line)) else None for line in lines]
    overloads = [f for f in found if f and f.startswith(name + "(")]
    if overloads:
        return overloads
    first = clean(lines[0])
    return [first] if first.startswith(name + "(") else []


def first_line(doc):
    """The text of a docstring after its signatures, first line only."""
    for line in (doc or "").splitlines()[1:]:
        if line.strip() and not re.match(r"^(\d+\. |Overloaded function)", line):
            return line.strip().replace('"""', "'''")
    return ""


def function_lines(name, doc, indent, decorator=None):
    out = []
    sigs = signatures(name, doc)
    if not sigs:
        sigs = [name + "(*args: Any, **kwargs: Any) -> Any"]
    for sig in sigs:
        if len(sigs) > 1:
            out.append(indent + "@overload")
        if decorator:
            out.append(indent + decorator)
        out.append(indent + "def " + sig + ": ...")
    return out


def class_lines(cls):
    bases = [b.__name__ for b in cls.__bases__ if b.__name__ not in ("pybind11_object", "object")]
    out = ["class %s(%s):" % (cls.__name__, ", ".join(bases)) if bases else "class %s:" % cls.__name__]
    doc = (cls.__doc__ or "").strip().splitlines()
    if doc:
        out.append('    """%s"""' % doc[0].replace('"""', "'''"))
    for name, value in sorted(vars(cls).items()):
        if name.startswith("_") and name not in ("__init__", "__copy__", "__deepcopy__", "__repr__"):
            continue
        if isinstance(value, property):
            doc = value.fget.__doc__ if value.fget else ""
            ret = "Any"
            m = re.match(r"^\((?:self|arg0): [^)]*\) -> (.*)$", clean((doc or "").splitlines()[0])) if doc else None
            if m:
                ret = m.group(1)
            out.append("    @property")
            out.append("    def %s(self) -> %s: ..." % (name, ret))
            if value.fset is not None:
                out.append("    @%s.setter" % name)
                out.append("    def %s(self, value: Any) -> None: ..." % name)
        elif isinstance(value, staticmethod):
            out += function_lines(name, value.__func__.__doc__, "    ", "@staticmethod")
        elif callable(value):
            out += function_lines(name, value.__doc__, "    ")
    if len(out) == (2 if doc else 1):
        out.append("    ...")
    return out


def main():
    sys.path.insert(0, sys.argv[1])
    import wobbleton._wobbleton as m
    lines = [HEADER.rstrip("\n"), "", "__version__: str", ""]
    for name, value in vars(m).items():
        if name.startswith("_"):
            continue
        if isinstance(value, type):
            if issubclass(value, BaseException):
                lines += ["class %s(FloatingPointError):" % name, "    step: int", ""]
            else:
                lines += class_lines(value) + [""]
        elif callable(value):
            lines += function_lines(name, value.__doc__, "") + [""]
    text = "\n".join(lines) + "\n"
    ast.parse(text)  # a stub that does not parse is a bug here, not the user's
    with open(sys.argv[2], "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
