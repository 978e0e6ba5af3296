"""Developer mode: loading an app from its file, and reloading it while it runs.

With `python3 -m ruvo run app.py --reload` the app's files are watched. When one is saved,
the app's modules are imported afresh and its page function runs again, in every session,
on a new page object. Before anything is sent, the new controls take the ids of the
controls they replace (same type and key in the same place), so the update that follows
is a patch against the live tree: the window, scroll positions, focus and text the user
typed stay. A file that does not import or a page function that raises leaves the last
good page in place with the traceback over it; the next good save clears it.
"""

from __future__ import annotations

import asyncio
import importlib.util
import inspect
import logging
import os
import sys
import sysconfig
import traceback
from pathlib import Path

from .components import Component
from .control import Control
from .page import Page

log = logging.getLogger("ruvo")

# How long a reload waits for the page function before it sends what the page has.
RELOAD_MAIN_WAIT = 2.0


class AppFiles:
    """The app given on the command line: its page function and the files it is made of."""

    def __init__(self, target: str):
        path, _, func = target.partition(":")
        file = Path(path)
        if file.is_dir():
            file = file / "main.py"
        if not file.is_file():
            raise SystemExit(f"ruvo: {target}: no such file (give a .py file or a folder with main.py)")
        self.file = file.resolve()
        self.folder = self.file.parent
        self.func = func or "main"

    def load(self):
        """Import the app afresh (its own modules too) and return its page function."""
        # Its own modules, and any module of the same name as one of its files (the app's
        # folder comes first on the path, so that name means the app's file).
        names = {p.stem for p in self.folder.glob("*.py")} | {p.name for p in self.folder.iterdir()
                                                              if (p / "__init__.py").is_file()}
        for name, module in list(sys.modules.items()):
            if self._owns(getattr(module, "__file__", None)) or name.partition(".")[0] in names:
                del sys.modules[name]
        if str(self.folder) not in sys.path:
            # The app's own modules import as they do when it runs by itself.
            sys.path.insert(0, str(self.folder))
        spec = importlib.util.spec_from_file_location(self.file.stem, self.file)
        module = importlib.util.module_from_spec(spec)
        sys.modules[self.file.stem] = module  # imported as a module of its own, not as __main__
        try:
            spec.loader.exec_module(module)
        except BaseException:
            del sys.modules[self.file.stem]
            raise
        main = getattr(module, self.func, None)
        if not callable(main):
            raise SystemExit(f"ruvo: {self.file} has no function {self.func}(page)")
        return main

    def _owns(self, filename) -> bool:
        return bool(filename) and Path(filename).resolve().is_relative_to(self.folder)

    def stamps(self) -> dict[str, float]:
        """Modification times of the app's Python files."""
        out = {}
        for top, dirs, names in os.walk(self.folder):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "__pycache__"]
            for name in names:
                if name.endswith(".py"):
                    path = os.path.join(top, name)
                    try:
                        out[path] = os.stat(path).st_mtime_ns
                    except OSError:
                        pass  # saved by replacing: it is back on the next look
        return out


async def watch(app, files: AppFiles, interval: float = 0.25):
    """Reload the app in every session whenever one of its files changes."""
    seen = files.stamps()
    while True:
        await asyncio.sleep(interval)
        now = files.stamps()
        if now == seen:
            continue
        seen = now
        try:
            main = files.load()
        except BaseException as exc:  # a syntax error must not end the server
            log.error("ruvo: reload failed:\n%s", _traceback(exc))
            for session in _sessions(app):
                show_reload_error(session, exc)
            continue
        log.info("ruvo: reloaded %s", files.file.name)
        await reload_app(app, main)


def _sessions(app):
    return [c.session for c in list(app.connections) if c.session is not None and not c.session.closed]


async def reload_app(app, main):
    """Run the new page function in every session, patching each live page."""
    app.main = main  # clients that connect from now on get it too
    await asyncio.gather(*(reload_session(s, main) for s in _sessions(app)))


async def reload_session(session, main):
    from .session import _call

    old = session.page
    fresh = Page(session)
    # What the client reported (size, route, media, window state) stays true of the new page.
    for source, target in ((old, fresh), (old.window, fresh.window)):
        for name, value in source._props.items():
            if not callable(value) and not isinstance(value, (Control, list)):
                target._props[name] = value
    # The old run's work would keep changing controls that are no longer shown.
    session.cancel_app_tasks()

    session.flush(report=True)  # the old page's last updates go out against the old page
    session.holding = True  # the new page goes out as one patch once it is built
    try:
        if inspect.iscoroutinefunction(main):
            work = session.loop.create_task(main(fresh))
            session._tasks.add(work)
            work.add_done_callback(session._tasks.discard)
        else:
            work = session.loop.run_in_executor(session.app.executor, _call, main, fresh)
        done, _ = await asyncio.wait({work}, timeout=RELOAD_MAIN_WAIT)
        error = work.exception() if work in done and not work.cancelled() else None
        if work not in done:  # still working: the page so far goes out, a late failure shows
            work.add_done_callback(lambda w: w.cancelled() or w.exception() is None
                                   or show_reload_error(session, w.exception()))
    finally:
        session.holding = False
    if error is not None:
        log.error("ruvo: the page function failed on reload:\n%s", _traceback(error))
        show_reload_error(session, error)
        return
    with session.lock:
        adopt(old, fresh)
        session.page = fresh
        session.update(fresh)


def show_reload_error(session, exc: BaseException):
    """The traceback over the last good page, which stays usable beneath it."""
    from . import controls as c

    with session.lock:
        page = session.page
        page.overlay[:] = [o for o in page.overlay if not getattr(o, "_reload_error", False)]
        banner = c.Container(
            content=c.Column([
                c.Text("Reload failed: the last good page is still running", weight="bold", color="onErrorContainer"),
                c.Text(_traceback(exc), selectable=True, font_family="monospace", size=12,
                       color="onErrorContainer"),
            ], spacing=8, scroll="auto"),
            bgcolor="errorContainer", padding=16, left=0, right=0, bottom=0, max_height=320)
        object.__setattr__(banner, "_reload_error", True)
        page.overlay.append(banner)
        session.update(page)


def _traceback(exc: BaseException) -> str:
    # The app's frames only: not ruvo's, not the standard library's (threads, the importer).
    ours = (str(Path(__file__).parent), sysconfig.get_paths()["stdlib"], "<frozen ")
    frames = [f for f in traceback.extract_tb(exc.__traceback__) if not f.filename.startswith(ours)]
    lines = traceback.format_list(frames) + traceback.format_exception_only(exc)
    return "Traceback (most recent call last):\n" + "".join(lines)


# --- giving new controls the identity of the ones they replace --------------------
def _kind(control: Control):
    if isinstance(control, Component):
        func = control._func
        return ("C", func.__module__, func.__qualname__, control._props.get("key"))
    return (control._type, control._props.get("key"))


def adopt(old: Control, new: Control):
    """Give `new` and its descendants the ids of the old controls in the same places.

    Values the user changed in the old control (typed text, ticks) carry over; a component
    keeps its state when its hooks are still the same kinds in the same order.
    """
    if old is new or _kind(old) != _kind(new):
        return
    object.__setattr__(new, "_id", old._id)
    # The old run's threads may still hold it: updating it now fails instead of undoing the new page.
    object.__setattr__(old, "_session", None)
    for name in old._two_way:
        if name in old._props:
            new._props[name] = old._props[name]
    if isinstance(new, Component):
        _adopt_component(old, new)
        return
    for name, value in new._props.items():
        before = old._props.get(name)
        if isinstance(value, Control) and isinstance(before, Control):
            adopt(before, value)
        elif isinstance(value, list) and isinstance(before, list):
            _adopt_list(before, value)


def _adopt_component(old: Component, new: Component):
    if [type(h) for h in old._hooks] and [type(h) for h in old._hooks] == _hook_kinds(new):
        object.__setattr__(new, "_hooks", old._hooks)
        object.__setattr__(old, "_mounted", False)  # its effects now belong to the new one
    else:
        old._unmount()
    new._render()
    before, shown = old._props.get("_b"), new._props.get("_b")
    if isinstance(before, Control) and isinstance(shown, Control):
        adopt(before, shown)


def _hook_kinds(component: Component):
    """The kinds of hooks the new function asks for, from a trial render with fresh state."""
    trial = Component(component._func, component._args, component._kwargs)
    try:
        trial._render()
    except Exception:
        return None
    finally:
        object.__setattr__(trial, "_mounted", False)
    return [type(h) for h in trial._hooks]


def _adopt_list(old: list, new: list):
    keyed = {c._props["key"]: c for c in old if isinstance(c, Control) and c._props.get("key") is not None}
    plain = [c for c in old if isinstance(c, Control) and c._props.get("key") is None]
    for item in new:
        if not isinstance(item, Control):
            continue
        key = item._props.get("key")
        match = keyed.pop(key, None) if key is not None else (plain.pop(0) if plain else None)
        if match is not None:
            adopt(match, item)
