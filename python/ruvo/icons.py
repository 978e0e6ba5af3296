"""Icon codes by name, read from the generated tables in the icons/ folder when present."""

from __future__ import annotations

import json
from pathlib import Path

_DIR = Path(__file__).with_name("icons")
_table: dict[str, int] | None = None


def _load() -> dict[str, int]:
    global _table
    if _table is None:
        table: dict[str, int] = {}
        if _DIR.is_dir():
            for path in sorted(_DIR.glob("*.json")):
                data = json.loads(path.read_text(encoding="utf-8"))
                if isinstance(data, dict):
                    table.update({str(k).lower(): int(v) for k, v in data.items()
                                  if isinstance(v, int)})
        _table = table
    return _table


def icon_code(name: str) -> int:
    """The integer code of an icon name such as "add" or "cupertino.add"."""
    code = _load().get(name.lower())
    if code is None:
        raise ValueError(f"unknown icon name {name!r}")
    return code


class _Icons:
    """Icons.ADD, Icons.DELETE, ...: attribute access to the icon table."""

    def __getattr__(self, name):
        try:
            return icon_code(name)
        except ValueError:
            raise AttributeError(f"unknown icon {name!r}") from None


Icons = _Icons()
