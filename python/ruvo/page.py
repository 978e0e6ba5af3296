"""The page: root of a session's tree, its views, routing and services."""

from __future__ import annotations

import types

from .control import CATALOG, Control, build_class
from .events import ControlEvent
from . import controls as _c

_VIEW_PROPS = (
    "controls", "appbar", "drawer", "end_drawer", "navigation_bar", "bottom_appbar",
    "floating_action_button", "floating_action_button_location", "vertical_alignment",
    "horizontal_alignment", "spacing", "padding", "bgcolor", "scroll", "auto_scroll",
    "on_scroll", "decoration",
)

_SERVICES = {entry["attr"]: name for name, entry in CATALOG["controls"].items()
             if entry.get("service") and entry.get("attr")}


def _to_first_view(name):
    def get(self):
        return getattr(self._first_view(), name)

    def set_(self, value):
        setattr(self._first_view(), name, value)
    return property(get, set_, doc=f"The {name} of the first view.")


def _service(attr, type_name):
    def get(self):
        for control in self.services:
            if control.type == type_name:
                return control
        control = getattr(_c, type_name)()
        object.__setattr__(control, "_session", self._session)
        self.services.append(control)
        return control
    return property(get, doc=f"The {type_name} service of this page (created on first use).")


_PageBase = build_class("Page", CATALOG["controls"]["Page"])


class Page(_PageBase):
    """The root control (id 1). page.controls and friends are those of the first view."""

    def __init__(self, session=None):
        super().__init__()
        object.__setattr__(self, "_session", session)
        self.on_disconnect = None
        self._pushed_routes: list[str] = []
        window = _c.Window()
        object.__setattr__(window, "_id", 2)
        self.window = window
        self.views = [_c.View(route="/")]
        self._services = _c.ServiceRegistry()
        self._overlay = _c.Overlay()
        self._dialogs = _c.Dialogs()

    def _new_id(self) -> int:
        return 1

    def _first_view(self):
        if not self.views:
            self.views.append(_c.View(route="/"))
        return self.views[0]

    @property
    def session_id(self) -> str | None:
        return self._session.id if self._session else None

    @property
    def overlay(self) -> list:
        return self._overlay.controls

    @property
    def services(self) -> list:
        """The page's service controls; append an Audio() or a second sensor here."""
        return self._services._services

    # --- tree ---------------------------------------------------------------
    def add(self, *controls: Control):
        self.controls.extend(controls)
        self.update()

    def insert(self, at: int, *controls: Control):
        self.controls[at:at] = controls
        self.update()

    def remove(self, *controls: Control):
        for control in controls:
            self.controls.remove(control)
        self.update()

    def clean(self):
        self.controls.clear()
        self.update()

    def update(self, *controls: Control):
        """Send what changed: on the whole page, or below each given control.

        Updates made before the app's loop runs again go out together, as one patch.
        """
        if self._session is None:
            raise RuntimeError("this page has no session")
        for control in controls or (self,):
            self._session.update(control)

    def open(self, dialog: Control):
        """Show a dialog, sheet or snack bar."""
        if dialog not in self._dialogs.controls:
            self._dialogs.controls.append(dialog)
        dialog.open = True
        if "_dismissed" in dialog._props:
            dialog._props["_dismissed"] = False
        self.update()

    def close(self, dialog: Control):
        dialog.open = False
        self.update()

    # --- routing --------------------------------------------------------------
    def go(self, route: str):
        """Navigate: the client learns the new route and on_route_change runs once."""
        if not isinstance(route, str) or not route:
            raise ValueError(f"a route is a non-empty text, not {route!r}")
        changed = route != self.route
        self.route = route
        if changed and self._session is not None and not self._session.closed:
            # Noted before the client hears of it, so its echo cannot run the handler again.
            self._pushed_routes.append(route)
            session = self._session
            session._call_on_loop(session.spawn, self.push_route(route=route))
        handler = self.on_route_change
        if callable(handler) and self._session is not None:
            self._session.dispatch(handler, ControlEvent(self, "route_change", {"route": route}, self),
                                   lane="navigation")

    def _take_event(self, name: str, data) -> bool:
        """Page bookkeeping for an incoming event; False when the handler must not run."""
        if name == "route_change" and isinstance(data, dict) and isinstance(data.get("route"), str):
            route = data["route"]
            pushed = self._pushed_routes
            if route in pushed:
                # An echo of go(): the handler already ran. Echoes come in order,
                # so earlier pushes can no longer be echoed either.
                del pushed[:pushed.index(route) + 1]
                return False
            self._props["route"] = route
        return True

    # --- running work -----------------------------------------------------------
    def run_task(self, func, *args):
        """Run a coroutine function (or a coroutine) on the app's loop.

        From the loop this returns the task; from a worker thread a
        concurrent.futures.Future to wait on.
        """
        session = self._session
        coro = func if isinstance(func, types.CoroutineType) else func(*args)
        session.wait_loop()
        if session.app.on_loop_thread():
            return session.loop.create_task(coro)
        import asyncio
        return asyncio.run_coroutine_threadsafe(coro, session.loop)

    def run_thread(self, func, *args):
        """Run a plain function on a worker thread.

        From the loop this returns an awaitable future; from a worker thread
        a concurrent.futures.Future.
        """
        session = self._session
        session.wait_loop()
        if session.app.on_loop_thread():
            return session.loop.run_in_executor(session.app.executor, func, *args)
        return session.app.executor.submit(func, *args)

    def exit(self, code: int = 0):
        """End the program; in packaged mode the client ends with this status."""
        self._session.app.stop(code)


for _name in _VIEW_PROPS:
    setattr(Page, _name, _to_first_view(_name))
for _attr, _type in _SERVICES.items():
    setattr(Page, _attr, _service(_attr, _type))
