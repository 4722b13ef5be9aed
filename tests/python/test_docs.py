"""docs/python.md names every call, property and class the package offers
(in a code span), so nothing it can do is left for help() alone to tell."""
import re

import wobbleton
from conftest import SOURCE


def test_every_public_name_of_the_package_is_in_the_docs():
    with open(SOURCE + "/docs/python.md", encoding="utf-8") as f:
        doc = f.read()
    names = list(wobbleton.__all__)
    for cls in (wobbleton.Body, wobbleton.Scene, wobbleton.World, wobbleton.Snapshot):
        names += [cls.__name__ + "." + name for name in vars(cls) if not name.startswith("_")]
    missing = [n for n in names if not re.search(r"`[^`]*\b%s\b[^`]*`" % re.escape(n.split(".")[-1]), doc)]
    assert not missing, "docs/python.md does not name: " + ", ".join(missing)
