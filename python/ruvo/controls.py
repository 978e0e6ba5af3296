"""One class per control and service type of the catalogue (Text, Row, Window, Clipboard, ...)."""

from .control import Control, build_class, catalog_types

_HAND_WRITTEN = {"Page"}  # built in page.py on top of the generated base

__all__ = []
for _name, _entry in catalog_types().items():
    if _name in _HAND_WRITTEN:
        continue
    globals()[_name] = build_class(_name, _entry)
    __all__.append(_name)

__all__.append("Control")
