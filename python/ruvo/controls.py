"""One class per control and service type of the catalogue (Text, Row, Window, Clipboard, ...).

A class is built the first time it is asked for: building all of them would cost
every app's start-up for the few types it uses.
"""

from .control import Control, build_class, catalog_types

_HAND_WRITTEN = {"Page"}  # built in page.py on top of the generated base

__all__ = [name for name in catalog_types() if name not in _HAND_WRITTEN]
_BUILDABLE = frozenset(__all__)
__all__.append("Control")


def __getattr__(name):
    if name not in _BUILDABLE:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    cls = build_class(name, catalog_types()[name])
    globals()[name] = cls  # built once: the same class on every later access
    return cls


def __dir__():
    return sorted(set(globals()) | _BUILDABLE)
