"""Icon codes by name.

A code is the set number in bits 16-23 and the position of the name in that
set's table (icons/<set>.txt, one name a line) in bits 0-15.
"""

from __future__ import annotations

import os

_DIR = os.path.join(os.path.dirname(__file__), "icons")
_SETS = {"material": 1, "cupertino": 2}
_tables: dict[str, dict[str, int]] = {}


def _table(set_name: str) -> dict[str, int]:
    table = _tables.get(set_name)
    if table is None:
        path = os.path.join(_DIR, f"{set_name}.txt")
        names = []
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as file:
                names = file.read().split()
        base = _SETS[set_name] << 16
        table = {}
        for i, name in enumerate(names):
            table.setdefault(name, base | i)
        _tables[set_name] = table
    return table


def icon_code(name: str) -> int:
    """The code of a Material icon name ("add") or an iOS-style one ("cupertino.add")."""
    set_name, _, icon = name.rpartition(".")
    set_name = set_name or "material"
    if set_name not in _SETS:
        raise ValueError(f"unknown icon set {set_name!r} in {name!r}")
    code = _table(set_name).get(icon.lower())
    if code is None:
        raise ValueError(f"unknown icon name {name!r}")
    return code


class _IconSet:
    def __init__(self, set_name: str):
        self._set = set_name

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            return icon_code(f"{self._set}.{name}")
        except ValueError:
            raise AttributeError(f"unknown icon {name!r}") from None


Icons = _IconSet("material")            # Icons.ADD, Icons.DELETE_OUTLINED, ...
CupertinoIcons = _IconSet("cupertino")  # CupertinoIcons.ADD, ...
