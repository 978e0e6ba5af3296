"""What handlers receive (ControlEvent) and what a failed method call raises (MethodError)."""

from __future__ import annotations

from .control import Control


class MethodError(RuntimeError):
    """The client answered a method call with an error text."""


class ControlEvent:
    """What a handler receives: the control, the event name and its payload.

    Keys of a map payload read as attributes too (e.route, e.key, ...).
    """

    def __init__(self, control: Control, name: str, data, page):
        self.control = control
        self.name = name
        self.data = data
        self.page = page

    @property
    def target(self) -> int:
        return self.control.id

    def __getattr__(self, name):
        data = self.__dict__.get("data")
        if isinstance(data, dict) and name in data:
            return data[name]
        raise AttributeError(name)

    def __repr__(self):
        return f"ControlEvent({self.control!r}, {self.name!r}, {self.data!r})"
