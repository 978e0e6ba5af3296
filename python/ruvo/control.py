"""Controls: typed property bags that serialise to control maps.

The classes for every type in catalog/*.json are built from it (on first
use, see controls.py), so adding a type or a property is a change to the
catalogue only.
"""

from __future__ import annotations

import enum
import itertools
import keyword
import marshal
import math
import os

from .icons import icon_code

_CATALOG_DIR = os.path.join(os.path.dirname(__file__), "catalog")
# The merged catalogue as scripts/bundle writes it beside the sources of a bundle, where
# they never change: reading it skips the json module and the parsing at every start.
PACKED_CATALOG = os.path.join(_CATALOG_DIR, "catalog.marshal")


def _load_catalog():
    try:
        with open(PACKED_CATALOG, "rb") as file:
            return marshal.load(file)
    except FileNotFoundError:
        return read_catalog()


def read_catalog():
    """controls.json holds the shared groups; every other *.json adds one family's types."""
    import json
    with open(os.path.join(_CATALOG_DIR, "controls.json"), encoding="utf-8") as file:
        catalog = json.load(file)
    for name in sorted(os.listdir(_CATALOG_DIR)):
        if not name.endswith(".json") or name == "controls.json":
            continue
        with open(os.path.join(_CATALOG_DIR, name), encoding="utf-8") as file:
            family = json.load(file)
        for section in ("groups", "controls"):
            for key, entry in family.get(section, {}).items():
                if key in catalog[section]:
                    raise ValueError(f"catalog/{name}: {key!r} is already defined")
                catalog[section][key] = entry
    # A type that is another under a second name ("like") has that type's entry.
    for key, entry in catalog["controls"].items():
        if "like" in entry:
            catalog["controls"][key] = {**catalog["controls"][entry["like"]], **entry}
    return catalog


CATALOG = _load_catalog()

# Ids 1 and 2 are the page and its window in every session; everything else
# takes a process-wide number, which is then unique within any session too.
_ids = itertools.count(3)

_MISSING = object()


def _check(types: tuple[str, ...], value, where: str):
    if value is None or "any" in types:
        return value
    for t in types:
        if t == "str" and isinstance(value, str):
            return value
        if t == "str" and isinstance(value, enum.Enum) and isinstance(value.value, str):
            return value.value
        if t == "bool" and isinstance(value, bool):
            return value
        if t == "int" and isinstance(value, int) and not isinstance(value, bool):
            return value
        if t == "float" and isinstance(value, (int, float)) and not isinstance(value, bool):
            if isinstance(value, float) and not math.isfinite(value):
                break
            return value
        if t == "icon" and (isinstance(value, int) and not isinstance(value, bool)):
            return value
        if t == "icon" and isinstance(value, str):
            return icon_code(value)
        if t == "control" and isinstance(value, Control):
            return value
        if t == "controls" and isinstance(value, (list, tuple)):
            bad = [v for v in value if not isinstance(v, Control)]
            if not bad:
                return value if isinstance(value, list) else list(value)
        if t == "map" and isinstance(value, dict):
            return value
        if t == "list" and isinstance(value, (list, tuple)):
            return value if isinstance(value, list) else list(value)
        if t == "bytes" and isinstance(value, (bytes, bytearray)):
            return bytes(value)
    raise TypeError(f"{where} takes {' or '.join(types)}, not {type(value).__name__}: {value!r}")


class Prop:
    """A typed property sent to the client; None means unset (the client default applies)."""

    def __init__(self, name: str, types: str, default):
        self.name = name
        self.types = tuple(types.split("|"))
        self.default = default

    def __set_name__(self, owner, attr):
        self.owner = owner.__name__

    def __get__(self, obj, objtype=None):
        if obj is None:
            return self
        value = obj._props.get(self.name, _MISSING)
        if value is not _MISSING:
            return value
        if isinstance(self.default, (list, dict)):
            # A list read before it was ever set must be the stored one, or
            # page.controls.append(...) would change a throw-away copy.
            value = type(self.default)(self.default)
            obj._props[self.name] = value
            return value
        return self.default

    def __set__(self, obj, value):
        value = _check(self.types, value, f"{self.owner}.{self.name}")
        if value is None:
            obj._props.pop(self.name, None)
        else:
            obj._props[self.name] = value


class EventProp:
    """An on_<event> handler: a function or coroutine function taking one ControlEvent."""

    def __init__(self, name: str):
        self.name = name

    def __get__(self, obj, objtype=None):
        if obj is None:
            return self
        return obj._props.get(self.name)

    def __set__(self, obj, value):
        if value is not None and not callable(value):
            raise TypeError(f"{self.name} takes a function, not {type(value).__name__}")
        if value is None:
            obj._props.pop(self.name, None)
        else:
            obj._props[self.name] = value


class Control:
    """One node of the UI tree.

    Use the generated classes (Text, Row, ...) or Control("AnyType", prop=value)
    for a type the catalogue does not list; then every keyword is a property.
    """

    _type: str | None = None
    _internals: dict | None = None
    _positional: tuple[str, ...] = ()
    _two_way: frozenset = frozenset()

    def __init__(self, *args, data=None, **props):
        object.__setattr__(self, "_props", {})
        object.__setattr__(self, "_session", None)
        generic = type(self)._type is None
        object.__setattr__(self, "_generic", generic)
        if generic:
            if not args or not isinstance(args[0], str) or not args[0]:
                raise TypeError("Control() needs the control type name as its first argument")
            object.__setattr__(self, "_type", args[0])
            args = args[1:]
        object.__setattr__(self, "_id", self._new_id())
        self.data = data
        if len(args) > len(self._positional):
            raise TypeError(f"{self._type} takes at most {len(self._positional)} positional arguments")
        given = dict(zip(self._positional, args))
        twice = set(given) & set(props)
        if twice:
            raise TypeError(f"{self._type} got {sorted(twice)[0]!r} twice")
        given.update(props)
        for name, value in given.items():
            if not generic and not isinstance(getattr(type(self), name, None), (Prop, EventProp)):
                raise TypeError(f"{self._type} has no property {name!r}")
            setattr(self, name, value)

    def _new_id(self) -> int:
        return next(_ids)

    # Generic controls keep every public attribute as a property.
    def __setattr__(self, name, value):
        if self._generic and not name.startswith("_") and name != "data" and \
                not hasattr(type(self), name):
            if value is None:
                self._props.pop(name, None)
            else:
                if name.startswith("on_") and not callable(value):
                    raise TypeError(f"{name} takes a function, not {type(value).__name__}")
                self._props[name] = value
            return
        object.__setattr__(self, name, value)

    def __getattr__(self, name):
        props = self.__dict__.get("_props")
        if self.__dict__.get("_generic") and props is not None and name in props:
            return props[name]
        if self.__dict__.get("_generic") and not name.startswith("_"):
            return None
        raise AttributeError(f"{type(self).__name__!s} has no attribute {name!r}")

    @property
    def id(self) -> int:
        return self._id

    @property
    def type(self) -> str:
        return self._type

    @property
    def page(self):
        return self._session.page if self._session is not None else None

    def __repr__(self):
        return f"{self._type}({self._id})"

    def wire_props(self) -> dict:
        """The properties as they go to the client: handlers become True, unset ones are left out."""
        out = {}
        if self._internals:
            out["_internals"] = self._internals
        for name, value in self._props.items():
            if name.startswith("on_") and callable(value):
                out[name] = True
            else:
                out[name] = value
        return out

    def set_from_client(self, name: str, value):
        """Store a value the client reports, merging maps like the client does."""
        old = self._props.get(name)
        if isinstance(old, dict) and isinstance(value, dict):
            _merge(old, value)
        elif value is None:
            self._props.pop(name, None)
        else:
            self._props[name] = value

    def update(self):
        """Send the changes made below this control since the last update."""
        if self._session is None:
            raise RuntimeError(f"{self!r} is not on a page yet: add it and call page.update() first")
        self._session.update(self)

    def _detached(self):
        """Called when the control has left the client's tree (components clean up here)."""

    def data_channel(self, name: str = "frames"):
        """The open data channel of that name announced by this control, or None."""
        return self._session.data_channel(self, name) if self._session is not None else None

    async def invoke_method(self, name: str, args: dict | None = None, timeout: float = 10.0):
        """Call a method of this control on the client and return its result."""
        if self._session is None:
            raise RuntimeError(f"{self!r} is not on a page: cannot call {name}")
        return await self._session.invoke(self, name, args, timeout)


def _merge(target: dict, source: dict):
    for key, value in source.items():
        if isinstance(target.get(key), dict) and isinstance(value, dict):
            _merge(target[key], value)
        else:
            target[key] = value


def _method(cls_name: str, name: str, entry):
    arg_names = entry["args"] if isinstance(entry, dict) else entry
    default_timeout = entry.get("timeout", 10.0) if isinstance(entry, dict) else 10.0

    def call(self, *args, timeout: float = default_timeout, **kwargs):
        if len(args) > len(arg_names):
            raise TypeError(f"{cls_name}.{name} takes at most {len(arg_names)} positional arguments")
        unknown = set(kwargs) - set(arg_names)
        if unknown:
            raise TypeError(f"{cls_name}.{name} has no argument {sorted(unknown)[0]!r}")
        values = dict(zip(arg_names, args))
        values.update(kwargs)
        payload = {k: v for k, v in values.items() if v is not None}
        return self.invoke_method(name, payload or None, timeout)
    call.__name__ = name
    call.__qualname__ = f"{cls_name}.{name}"
    call.__doc__ = f"Call {name}({', '.join(arg_names)}) on the client; await the result."
    return call


def _attr(name: str) -> str:
    return name + "_" if keyword.iskeyword(name) else name


def build_class(type_name: str, entry: dict, base=Control, namespace=None):
    groups = [CATALOG["groups"][g] for g in entry.get("groups", [])]
    props, events, methods, two_way = {}, [], {}, set()
    for part in groups + [entry]:
        for name, types, default in part.get("props", []):
            props[name] = (types, default)
        events += [e for e in part.get("events", []) if e not in events]
        methods.update(part.get("methods", {}))
        two_way.update(part.get("two_way", []))
    ns = dict(namespace or {})
    ns.update({
        "_type": type_name,
        "_internals": entry.get("internals"),
        "_positional": tuple(entry.get("positional", ())),
        "_two_way": frozenset(two_way),
        "__doc__": f"The {type_name} control. Properties: {', '.join(props) or 'none'}."
                   + (f" Events: {', '.join(events)}." if events else ""),
    })
    for name, (types, default) in props.items():
        if name not in ns:
            ns[_attr(name)] = Prop(name, types, default)
    for event in events:
        ns.setdefault("on_" + event, EventProp("on_" + event))
    for name, args in methods.items():
        ns.setdefault(_attr(name), _method(type_name, name, args))
    return type(type_name, (base,), ns)


def catalog_types():
    return CATALOG["controls"]
