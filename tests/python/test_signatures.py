"""inspect.signature knows every public function, method and constructor
of the module: the parameters its docstring names, their defaults, and
a bound method without self."""
import inspect
import re
import types

import pytest

import wobbleton
from wobbleton import _wobbleton

# The special methods a caller or a library (copy, pickle) calls by name.
CALLED_SPECIALS = {"__init__", "__copy__", "__deepcopy__", "__getstate__", "__setstate__", "__repr__"}


def public_callables():
    """(name, callable) of the extension's functions and its classes' methods and constructors."""
    for name, value in sorted(vars(_wobbleton).items()):
        if name.startswith("_"):
            continue
        if isinstance(value, type):
            if issubclass(value, BaseException):
                continue
            for attribute, member in sorted(vars(value).items()):
                if isinstance(member, property) or (attribute.startswith("_") and attribute not in CALLED_SPECIALS):
                    continue
                if isinstance(member, types.WrapperDescriptorType):
                    continue  # Python's own slot (a class without a constructor of its own)
                yield name + "." + attribute, getattr(value, attribute)
        elif callable(value):
            yield name, value


CALLABLES = list(public_callables())


def documented_names(function):
    """The parameter names of the signature line pybind11 heads the docstring with."""
    head = function.__doc__.splitlines()[0]
    inside = head[head.index("(") + 1:head.rindex(")")]
    return re.findall(r"(?:^|, )(\*{0,2}\w+)(?=:|,|$)", inside)


def test_there_are_callables_to_check():
    names = [n for n, _ in CALLABLES]
    assert {"Scene.step", "World.from_scene", "Body.shape", "import_model", "settings", "Scene.__init__"} <= set(names)


@pytest.mark.parametrize("name, function", CALLABLES, ids=[n for n, _ in CALLABLES])
def test_every_callable_has_a_signature_of_named_parameters(name, function):
    signature = inspect.signature(function)
    names = list(signature.parameters)
    assert not any(re.fullmatch(r"arg\d+", n) for n in names), (name, names)
    if "." in name and not isinstance(inspect.getattr_static(getattr(_wobbleton, name.split(".")[0]),
                                                             name.split(".")[1]), staticmethod):
        assert names[0] == "self", (name, names)
    # The same names, in the same order, as the docstring's own signature says.
    assert [n.lstrip("*") for n in names if n != "/"] == [n.lstrip("*") for n in documented_names(function)]
    # The docstring reads as it did: its signature line, then its words.
    assert function.__doc__.startswith(function.__name__ + "(")


def test_a_world_says_it_is_made_from_a_scene_not_as_a_scene_is():
    assert "body" not in inspect.signature(wobbleton.World).parameters
    with pytest.raises(TypeError, match=r"World\.from_scene"):
        wobbleton.World(wobbleton.Body.shape("balloon"))


def test_defaults_and_bound_methods_read_as_python_says_them():
    assert str(inspect.signature(wobbleton.Scene.step)) == "(self, n=1, threads=None)"
    scene = wobbleton.Scene(wobbleton.Body.shape("balloon"))
    assert str(inspect.signature(scene.step)) == "(n=1, threads=None)"
    assert str(inspect.signature(wobbleton.Scene)) == "(body, variant='jellona')"
    assert inspect.signature(wobbleton.World.from_scene).parameters["on_fault"].default == "raise"
    assert inspect.signature(wobbleton.Body.from_arrays).parameters["gas"].default == 1.0
    bound = inspect.signature(scene.render).bind(320, 240, fov=40)
    assert bound.arguments == {"width": 320, "height": 240, "fov": 40}
