"""Components: functions that build controls from their arguments and their own state.

    @ruvo.component
    def Counter(start: int = 0):
        count, set_count = ruvo.use_state(start)
        return ruvo.Row([ruvo.Text(str(count)),
                         ruvo.Button("+", on_click=lambda e: set_count(lambda c: c + 1))])

    page.add(Counter(start=5), Counter(key="second"))

A component travels as a control of type "C" whose "_b" is what the function returned;
the client shows "_b" in its place. Calling set_count re-runs only that component, matches
what it returns against what it returned before (same type and key: the old control is
kept and takes the new properties) and sends the patch of its own subtree, so the client
sees the smallest change and controls keep their ids, focus and typed text. Components
nest, take a `key` in lists (state follows the key when a list is reordered), and live
beside controls made and updated by hand.
"""

from __future__ import annotations

import functools
import threading

from .control import Control

_MISSING = object()
_rendering = threading.local()


class Ref:
    """A box whose `current` survives the renders of its component (use_ref)."""

    __slots__ = ("current",)

    def __init__(self, current=None):
        self.current = current

    def __repr__(self):
        return f"Ref({self.current!r})"


class _Effect:
    __slots__ = ("deps", "cleanup")

    def __init__(self):
        self.deps = _MISSING
        self.cleanup = None


class Component(Control):
    """One use of a component function in the tree (the control of type "C")."""

    _type = "C"

    def __init__(self, func, args: tuple, kwargs: dict, key=None):
        super().__init__()
        object.__setattr__(self, "_func", func)
        object.__setattr__(self, "_args", args)
        object.__setattr__(self, "_kwargs", kwargs)
        object.__setattr__(self, "_hooks", [])
        object.__setattr__(self, "_effects_due", [])
        object.__setattr__(self, "_rendered", False)
        object.__setattr__(self, "_dirty", False)
        object.__setattr__(self, "_mounted", True)
        object.__setattr__(self, "_refresh_lock", threading.Lock())
        if key is not None:
            self._props["key"] = key

    def __repr__(self):
        return f"{self._func.__name__}({self._id})"

    # The session sets this on every control it holds after each update: the first time
    # is when the component reached the client.
    @property
    def _session(self):
        return self.__dict__.get("_session_")

    @_session.setter
    def _session(self, session):
        first = session is not None and self.__dict__.get("_session_") is not session
        self.__dict__["_session_"] = session
        if not first:
            return
        if not self._mounted:  # taken out and put back: its effects start again
            object.__setattr__(self, "_mounted", True)
            for hook in self._hooks:
                if isinstance(hook, _Effect):
                    hook.deps = _MISSING
            self._invalidate()
        elif self._effects_due:
            session.call_soon_threadsafe(self._run_effects)

    @property
    def key(self):
        return self._props.get("key")

    # What goes to the client: rendered on first need, so a component made only to be
    # matched against an existing one never runs its function.
    def wire_props(self) -> dict:
        if not self._rendered or self._dirty:
            self._render()
            self._schedule_effects()
        return {k: v for k, v in self._props.items() if k in ("_b", "key")}

    def _render(self):
        object.__setattr__(self, "_dirty", False)
        stack = getattr(_rendering, "stack", None)
        if stack is None:
            stack = _rendering.stack = []
        stack.append([self, 0])
        try:
            shown = self._func(*self._args, **self._kwargs)
        finally:
            stack.pop()
        if shown is not None and not isinstance(shown, Control):
            raise TypeError(f"component {self._func.__name__} returned {type(shown).__name__}, not a control")
        old = self._props.get("_b")
        self._props["_b"] = shown if not self._rendered or old is None else reconcile(old, shown)
        object.__setattr__(self, "_rendered", True)

    # --- state changes -------------------------------------------------------
    def _invalidate(self):
        object.__setattr__(self, "_dirty", True)
        session = self._session
        if session is None or not self._mounted:
            return  # rendered afresh when it is next sent
        session._call_on_loop(self._refresh)

    def _refresh(self):
        """Re-render after state changes (on the app's loop) and send this subtree's patch."""
        session = self._session
        if not self._dirty or session is None or session.closed or not self._mounted:
            return
        with session.lock:
            session.flush(report=True)  # a component just added is on its way there
            if self.id not in session.snaps:
                return  # no longer on the page
            self._render()
            session.update(self)
        self._schedule_effects()

    # --- effects ----------------------------------------------------------------
    def _schedule_effects(self):
        if not self._effects_due:
            return
        session = self._session
        if session is None:
            return  # they run once the component reaches the client (see _session)
        # After the patch that shows this render has gone out.
        session.call_soon_threadsafe(self._run_effects)

    def _run_effects(self):
        due, self._effects_due[:] = list(self._effects_due), []
        for effect, func in due:
            if not self._mounted:
                return
            if callable(effect.cleanup):
                effect.cleanup()
            result = func()
            effect.cleanup = result if callable(result) else None

    def _unmount(self):
        if not self._mounted:
            return
        object.__setattr__(self, "_mounted", False)
        self._effects_due.clear()
        for hook in self._hooks:
            if isinstance(hook, _Effect) and callable(hook.cleanup):
                hook.cleanup()
                hook.cleanup = None
        shown = self._props.get("_b")
        if shown is not None:
            unmount(shown)

    def _detached(self):
        self._unmount()


def component(func):
    """Make a component of a function that returns a control; call it to place one in the tree.

    The result takes the function's arguments plus `key=`, which identifies the component
    among its siblings when a list is rebuilt.
    """
    @functools.wraps(func)
    def make(*args, key=None, **kwargs) -> Component:
        return Component(func, args, kwargs, key)
    make.component_function = func
    return make


def _hook(kind: str, make):
    stack = getattr(_rendering, "stack", None)
    if not stack:
        raise RuntimeError(f"{kind}() is called only inside a component function while it renders")
    frame = stack[-1]
    owner, index = frame
    frame[1] += 1
    if index == len(owner._hooks):
        owner._hooks.append(make())
    return owner, owner._hooks[index]


def use_state(initial):
    """(value, set_value) kept across renders. set_value takes a value or a function of the old one."""
    owner, cell = _hook("use_state", lambda: [initial() if callable(initial) else initial])

    def set_value(value):
        new = value(cell[0]) if callable(value) else value
        if new is cell[0] or (type(new) is type(cell[0]) and new == cell[0]):
            return
        cell[0] = new
        owner._invalidate()
    return cell[0], set_value


def use_ref(initial=None) -> Ref:
    """A Ref kept across renders; changing its `current` does not render again."""
    return _hook("use_ref", lambda: Ref(initial))[1]


def use_effect(func, deps=None):
    """Run func() after the render is shown: after every render (deps None), once (deps []),
    or when an item of deps changes. A function it returns runs before the next run and when
    the component leaves the tree."""
    owner, effect = _hook("use_effect", _Effect)
    deps = None if deps is None else tuple(deps)
    if deps is None or effect.deps is _MISSING or effect.deps != deps:
        effect.deps = deps
        owner._effects_due.append((effect, func))


# --- matching a new render against the old one -----------------------------------
def _same_kind(old, new) -> bool:
    if type(old) is not type(new) or old._type != new._type:
        return False
    if isinstance(old, Component) and old._func is not new._func:
        return False
    return old._props.get("key") == new._props.get("key")


def reconcile(old: Control, new: Control) -> Control:
    """The control to keep in old's place: old updated to look like new when they are of a
    kind, else new (and old leaves the tree)."""
    if old is new:
        return old
    if new is None or not _same_kind(old, new):
        unmount(old)
        return new
    if isinstance(old, Component):
        object.__setattr__(old, "_args", new._args)
        object.__setattr__(old, "_kwargs", new._kwargs)
        old._render()
        old._schedule_effects()
        return old
    # A value the user changes (typed text, a ticked box) stays unless the render sets it.
    for name in [n for n in old._props if n not in new._props and n not in old._two_way]:
        unmount(old._props.pop(name))
    for name, value in new._props.items():
        old._props[name] = _reconcile_value(old._props.get(name, _MISSING), value)
    object.__setattr__(old, "data", new.data)
    return old


def _reconcile_value(old, new):
    if isinstance(old, Control) and isinstance(new, Control):
        return reconcile(old, new)
    if isinstance(old, list) and isinstance(new, list):
        return _reconcile_list(old, new)
    if old is not _MISSING:
        unmount(old)
    return new


def _reconcile_list(old: list, new: list) -> list:
    keyed = {c._props["key"]: c for c in old if isinstance(c, Control) and c._props.get("key") is not None}
    unkeyed = [c for c in old if not (isinstance(c, Control) and c._props.get("key") is not None)]
    used, out = set(), []
    for item in new:
        match = None
        if isinstance(item, Control):
            key = item._props.get("key")
            if key is not None:
                match = keyed.get(key)
            elif unkeyed:
                match = unkeyed.pop(0)
        if match is not None and id(match) not in used and _same_kind(match, item):
            used.add(id(match))
            out.append(reconcile(match, item))
        else:
            if match is not None and isinstance(match, Control) and id(match) not in used:
                unmount(match)
                used.add(id(match))
            out.append(item)
    for item in old:
        if id(item) not in used and item not in out:
            unmount(item)
    return out


def unmount(value):
    """Run the clean-ups of every component in a value that leaves the tree."""
    if isinstance(value, Component):
        value._unmount()
    elif isinstance(value, Control):
        for item in value._props.values():
            unmount(item)
    elif isinstance(value, (list, tuple)):
        for item in value:
            unmount(item)
    elif isinstance(value, dict):
        for item in value.values():
            unmount(item)
