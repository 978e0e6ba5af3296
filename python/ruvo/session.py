"""One client session: its page, the snapshot of what the client holds, and the messages."""

from __future__ import annotations

import math
import os
import threading
import time
import types

from . import output
from .control import Control
from .events import ControlEvent, MethodError  # noqa: F401 - MethodError is part of this module's face
from .page import Page
from .patch import PatchBuilder, reachable
from .wire import Action, encode_message


class _Log:
    """The "ruvo" logger, made when something is first logged: the logging module is
    a noticeable part of an app's start-up, and a session that goes well logs nothing."""

    def __getattr__(self, name):
        import logging
        return getattr(logging.getLogger("ruvo"), name)


log = _Log()

_NAVIGATION = ("route_change", "view_pop")

# How long the registration's answer waits for main to build the page: the client holds
# its first frame for that answer, so a page built in time is in that frame whole.
FIRST_PAGE_WAIT = 0.25
MAX_FLUSH_DELAY = 0.1  # the longest an update waits for the loop to send it


class DataChannel:
    """A numbered byte stream to one control, announced by its "data_channel_open" event.

    Messages from the client reach `on_message` one at a time, in order;
    `send` may be called from any thread.
    """

    def __init__(self, session: "Session", control: Control, name: str, channel_id: int):
        import asyncio
        self.session = session
        self.control = control
        self.name = name
        self.id = channel_id
        self.closed = False
        self._on_message = None
        self._has_handler = asyncio.Event()
        self._inbox: asyncio.Queue = asyncio.Queue()
        self._reader = session.loop.create_task(self._read())

    @property
    def on_message(self):
        return self._on_message

    @on_message.setter
    def on_message(self, handler):
        # Frames that came before the app chose a handler wait for it.
        self._on_message = handler
        if handler is not None:
            self.session.loop.call_soon_threadsafe(self._has_handler.set)

    def send(self, payload: bytes) -> bool:
        if self.closed:
            return False
        self.session.conn.send_data(self.id, bytes(payload))
        return True

    def _deliver(self, payload: bytes):
        if not self.closed:
            self._inbox.put_nowait(payload)

    async def _read(self):
        loop = self.session.loop
        while True:
            payload = await self._inbox.get()
            while (handler := self._on_message) is None:
                self._has_handler.clear()
                await self._has_handler.wait()
            try:
                if _is_coroutine_function(handler):
                    await handler(payload)
                else:
                    result = await loop.run_in_executor(self.session.app.executor, handler, payload)
                    if _is_awaitable(result):
                        await result
            except Exception as exc:
                self.session._report(exc, False)

    def close(self):
        """Stop the channel; safe from any thread."""
        if self.closed:
            return
        self.closed = True
        self.session._call_on_loop(self._finish_close)

    def _finish_close(self):
        self._reader.cancel()
        self.session.data_channels.pop(self.id, None)
        self.session.conn.close_data(self.id)


class Session:
    def __init__(self, app, conn, registration: dict):
        self.app = app
        self.conn = conn
        self.loop: asyncio.AbstractEventLoop = app.loop  # None until attach() while the first page is built
        self.id = _random_id()
        self.lock = threading.RLock()
        self.snaps = {}
        self.index: dict[int, Control] = {}
        self.pending: dict[str, asyncio.Future] = {}
        self.closed = False
        self.holding = False  # while a reloaded page is built: updates wait for the whole page
        self.registered = False  # the registration is answered
        # Controls updated since the loop last ran, by id, sent as one patch each on its next
        # turn: a loop of page.add() diffs the page a few times, not once per control.
        self._unsent: dict[int, Control] = {}
        self._flush_queued = False
        self._flush_cost = 0.0  # seconds the last of those sends took
        self._flush_end = 0.0  # and when it ended (time.perf_counter)
        self._early_awaitable = None  # what a main run before the loop returned to be awaited
        self._before_loop: list = []  # calls for the loop made before it existed
        self._loop_ready = threading.Event()
        if self.loop is not None:
            self._loop_ready.set()
        self._tasks: set = set()
        self.data_channels: dict[int, DataChannel] = {}
        self._lanes: dict[str, asyncio.Queue] = {}
        self.page = Page(self)
        page_info = registration.get("page")
        if isinstance(page_info, dict):
            self._take_registration(page_info)
            if page_info.get("embedded") is True:
                output.forward_to(self)  # nobody reads an embedded app's console
            elif getattr(app, "packaged", False):
                output.forward_to(self, console=True)  # the hosting client prints it

    def _take_registration(self, info: dict):
        for key, value in info.items():
            if key == "window" and isinstance(value, dict):
                for wkey, wvalue in value.items():
                    if wkey not in ("_c", "_i"):
                        self.page.window.set_from_client(wkey, wvalue)
            elif isinstance(key, str) and not key.startswith("_"):
                self.page.set_from_client(key, value)

    # --- outgoing ---------------------------------------------------------
    def send(self, action: Action, body: dict):
        if self._unsent and action is not Action.PATCH_CONTROL:
            self.flush(report=True)  # whatever follows an update must find it on the client
        if not self.closed:
            self.conn.send_packet(encode_message(action, body))

    def start_before_loop(self, main):
        """Build the first page and answer the registration before the app's loop
        exists; a plain main only. main runs on a thread of its own, so one that goes
        on (a clock, a wait) keeps running while the loop starts."""
        self._prime()
        built = threading.Event()

        def run():
            try:
                result = _call(main, self.page)
                if _is_awaitable(result):
                    with self.lock:
                        if self.loop is None:
                            self._early_awaitable = result
                        else:
                            self.loop.call_soon_threadsafe(self.spawn, result, True)
            except BaseException as exc:  # shown like any error of main
                self._report(exc, True)
            finally:
                built.set()
            self.register_reply()

        threading.Thread(target=run, name="ruvo-main", daemon=True).start()
        built.wait(FIRST_PAGE_WAIT)
        self.register_reply()

    def attach(self, app, conn):
        """Move a session started before the loop onto the app's loop and connection."""
        with self.lock:
            self.app, self.conn, self.loop = app, conn, app.loop
            conn.session = self
            awaitable, self._early_awaitable = self._early_awaitable, None
            for func, args in self._before_loop:
                self.loop.call_soon_threadsafe(func, *args)
            self._before_loop.clear()
        self._loop_ready.set()
        if awaitable is not None:
            self.spawn(awaitable, True)

    def start(self, main):
        """Run main and answer the registration with the page it built.

        A coroutine main is answered with the page as it stands when main first
        waits; a plain one when it returns, at most FIRST_PAGE_WAIT later, so one
        that runs on (a clock, a wait) sends the page as far as it got. Later
        changes go out as patches as usual.
        """
        self._prime()
        work = self.dispatch(main, self.page, crash_on_error=True)
        if work is None:
            self.register_reply()
        elif _is_coroutine_function(main):
            self.loop.call_soon(self.register_reply)  # after the task's first step
        else:
            work.add_done_callback(lambda _: self.register_reply())
            self.loop.call_later(FIRST_PAGE_WAIT, self.register_reply)

    def _prime(self):
        """Snapshots of the page for main to update against; nothing is sent until
        the answer, which starts again from none."""
        with self.lock:
            PatchBuilder(self.snaps).encode(self.page)
            self._reindex()

    def register_reply(self):
        """Answer the registration with the whole page as the page patch; once."""
        with self.lock:
            if self.registered or self.closed:
                return
            self.registered = True
            self.snaps.clear()
            builder = PatchBuilder(self.snaps)
            wire, _ = builder.encode(self.page)
            self._reindex()
            page_patch = {k: v for k, v in wire.items() if k not in ("_c", "_i")}
            # Under the lock: an update made meanwhile on another thread follows the answer.
            self.send(Action.REGISTER_CLIENT, {"session_id": self.id, "page_patch": page_patch, "error": None})

    def update(self, root: Control):
        with self.lock:
            if self.closed or self.holding:
                return
            if root.id not in self.snaps and self._unsent:
                self.flush()  # it may be on its way in an update not sent yet
            if root.id not in self.snaps:
                raise RuntimeError(f"{root!r} is not on the page: add it to a control that is")
            if not self.registered or self.loop is None:
                return self._send_update(root)
            self._unsent.setdefault(root.id, root)
            if not self._flush_queued:
                self._flush_queued = True
                # Right after a send, waiting as long as it took keeps a burst on a large
                # page (each diff walks all of it) from spending more time diffing than
                # building; an update after a quiet spell goes at once.
                delay = min(self._flush_end + self._flush_cost - time.perf_counter(), MAX_FLUSH_DELAY)
                try:
                    if delay < 0.001:
                        self.loop.call_soon_threadsafe(self._flush_on_loop)
                    else:
                        self.loop.call_soon_threadsafe(self.loop.call_later, delay, self._flush_on_loop)
                except RuntimeError:  # the loop has closed: nothing will run it, send now
                    self._flush_queued = False
                    self.flush()

    def flush(self, report: bool = False):
        """Send the updates made since the loop last ran, in the order they were made.

        An error of one (a value that cannot be sent) does not hold back the others; it is
        raised after them, or shown like an error of app code when `report` is set.
        """
        with self.lock:
            error = None
            started = time.perf_counter()
            while self._unsent and not self.closed:
                roots = list(self._unsent.values())
                self._unsent.clear()
                for root in roots:
                    if root.id not in self.snaps:
                        continue  # left the page meanwhile
                    try:
                        self._send_update(root)
                    except Exception as exc:  # noqa: BLE001 - raised or reported below
                        error = error or exc
            self._unsent.clear()
            self._flush_end = time.perf_counter()
            self._flush_cost = self._flush_end - started
        if error is not None:
            if not report:
                raise error
            self._report(error, False)

    def _flush_on_loop(self):
        with self.lock:
            self._flush_queued = False
        self.flush(report=True)

    def _send_update(self, root: Control):
        builder = PatchBuilder(self.snaps)
        try:
            builder.diff_control(root, ())
        finally:
            # Operations made before a bad value are consistent with the
            # snapshot, so they go out; the error is raised or reported.
            # The index is ready before the client can answer the patch.
            self._reindex(None if builder.dropped else builder.added)
            if builder.ops and self.registered:  # before, the answer carries the whole page
                self.send(Action.PATCH_CONTROL, {"id": root.id, "patch": builder.patch()})

    def _reindex(self, added: list[int] | None = None):
        """Brings the index up to date; `added` alone when nothing was let go."""
        if added is not None:
            for cid in added:
                control = self.index[cid] = self.snaps[cid].control
                object.__setattr__(control, "_session", self)
            return
        live = reachable(self.snaps, self.page.id)
        for cid in [c for c in self.snaps if c not in live]:
            self.snaps.pop(cid).control._detached()
        self.index = {cid: snap.control for cid, snap in self.snaps.items()}
        for control in self.index.values():
            object.__setattr__(control, "_session", self)

    async def invoke(self, control: Control, name: str, args, timeout: float):
        if not self.app.on_loop_thread():
            raise RuntimeError(f"{control.type}.{name}() runs on the app's loop: await it in an async "
                               "handler, or use page.run_task from a plain one")
        self.register_reply()  # the client must have the page before a control of it is called
        if control.id not in self.snaps:
            self.update(self.page)  # a service made on first use goes out now
            self.flush()
        if control.id not in self.snaps:
            raise RuntimeError(f"{control!r} is not on the page: cannot call {name}")
        if self.closed:
            raise ConnectionError("the client has gone away")
        import asyncio
        call_id = _random_id()
        future = self.loop.create_future()
        self.pending[call_id] = future
        self.send(Action.INVOKE_METHOD, {
            "control_id": control.id, "call_id": call_id, "name": name, "args": args,
            "timeout": max(1, math.ceil(timeout)),
        })
        try:
            return await asyncio.wait_for(future, timeout)
        except asyncio.TimeoutError:
            raise TimeoutError(
                f"{control.type}({control.id}).{name} got no answer within {timeout:g} s") from None
        finally:
            self.pending.pop(call_id, None)

    # --- incoming (on the app's loop) --------------------------------------
    def handle(self, action: Action, body: dict):
        if action == Action.CONTROL_EVENT:
            self._on_event(body)
        elif action == Action.UPDATE_CONTROL:
            self._on_update(body)
        elif action == Action.INVOKE_METHOD:
            self._on_method_result(body)
        else:
            log.warning("ruvo: ignoring a %s message from the client", action.name)

    def _on_event(self, body: dict):
        target, name, data = body.get("target"), body.get("name"), body.get("data")
        control = self.index.get(target)
        if control is None or not isinstance(name, str):
            log.warning("ruvo: dropped event %r for unknown control %r", name, target)
            return
        if control is self.page and not self.page._take_event(name, data):
            return
        event = ControlEvent(control, name, data, self.page)
        if name == "data_channel_open":
            event.channel = self._open_channel(control, data)
            if event.channel is None:
                return
        handler = control._props.get("on_" + name)
        if callable(handler):
            lane = "navigation" if control is self.page and name in _NAVIGATION else None
            self.dispatch(handler, event, lane=lane)

    def _open_channel(self, control: Control, data):
        if not isinstance(data, dict) or not isinstance(data.get("channel_id"), int) \
                or isinstance(data.get("channel_id"), bool):
            log.warning("ruvo: dropped a data_channel_open without a channel id: %r", data)
            return None
        old = self.data_channels.get(data["channel_id"])
        if old is not None:
            old.close()
        channel = DataChannel(self, control, str(data.get("channel_name", "")), data["channel_id"])
        self.data_channels[channel.id] = channel
        self.conn.open_data(channel)
        return channel

    def data_channel(self, control: Control, name: str):
        for channel in self.data_channels.values():
            if channel.control is control and channel.name == name:
                return channel
        return None

    def on_data_frame(self, channel_id: int, payload: bytes):
        channel = self.data_channels.get(channel_id)
        if channel is not None:
            channel._deliver(payload)  # frames for unknown channels are dropped silently

    def _on_update(self, body: dict):
        cid, props = body.get("id"), body.get("props")
        if not isinstance(props, dict):
            log.warning("ruvo: dropped an update without props for control %r", cid)
            return
        with self.lock:
            snap = self.snaps.get(cid)
            if snap is None:
                log.warning("ruvo: dropped an update for unknown control %r", cid)
                return
            for key, value in props.items():
                # Handlers are the app's own; the client never changes them.
                if not isinstance(key, str) or key in ("_i", "_c") or key.startswith("on_"):
                    continue
                _merge_snapshot(snap.props, key, value)
                if snap.control is self.page and key == "route" and value in self.page._pushed_routes:
                    continue  # an echo of go(); a later go() may already have moved on
                snap.control.set_from_client(key, value)

    def _on_method_result(self, body: dict):
        future = self.pending.pop(body.get("call_id"), None)
        if future is None:
            log.warning("ruvo: dropped a method result for unknown call %r", body.get("call_id"))
            return
        if future.done():
            return
        error = body.get("error")
        if error:
            future.set_exception(MethodError(str(error)))
        else:
            future.set_result(body.get("result"))

    # --- running app code ----------------------------------------------------
    def dispatch(self, handler, arg, crash_on_error: bool = False, lane: str | None = None):
        """Run a handler: coroutine functions on the loop, plain ones on a worker thread.

        Handlers run side by side; those given the same lane run one after another
        in the order they were dispatched (navigation must not overtake itself).
        """
        if lane is not None:
            self._call_on_loop(self._enqueue_lane, lane, handler, arg)
        elif self.app.on_loop_thread():
            return self._dispatch_now(handler, arg, crash_on_error)
        else:
            self.loop.call_soon_threadsafe(self._dispatch_now, handler, arg, crash_on_error)
        return None

    def call_soon_threadsafe(self, func, *args):
        """Run func on the app's loop; before the loop exists, as soon as it does."""
        with self.lock:
            if self.loop is None:
                self._before_loop.append((func, args))
                return
        self.loop.call_soon_threadsafe(func, *args)

    def wait_loop(self):
        """The app's loop, waited for while the first page is still being built without it."""
        self._loop_ready.wait()
        return self.loop

    def _call_on_loop(self, func, *args):
        if self.app.on_loop_thread():
            func(*args)
        else:
            self.loop.call_soon_threadsafe(func, *args)

    def _enqueue_lane(self, lane: str, handler, arg):
        import asyncio
        queue = self._lanes.get(lane)
        if queue is None:
            queue = self._lanes[lane] = asyncio.Queue()
            self.spawn(self._run_lane(queue))
        queue.put_nowait((handler, arg))

    async def _run_lane(self, queue: asyncio.Queue):
        while True:
            handler, arg = await queue.get()
            try:
                if _is_coroutine_function(handler):
                    await _call(handler, arg)
                else:
                    result = await self.loop.run_in_executor(self.app.executor, _call, handler, arg)
                    if _is_awaitable(result):
                        await result
            except Exception as exc:
                self._report(exc, False)

    def _dispatch_now(self, handler, arg, crash_on_error):
        if _is_coroutine_function(handler):
            return self.spawn(_call(handler, arg), crash_on_error)
        return self.loop.run_in_executor(self.app.executor, self._run_sync, handler, arg, crash_on_error)

    def _run_sync(self, handler, arg, crash_on_error):
        try:
            result = _call(handler, arg)
        except BaseException as exc:  # a handler must never take the session down
            self._report(exc, crash_on_error)
            return
        if _is_awaitable(result):
            self.loop.call_soon_threadsafe(self.spawn, result, crash_on_error)

    def spawn(self, awaitable, crash_on_error: bool = False):
        import asyncio
        async def guarded():
            try:
                return await awaitable
            except asyncio.CancelledError:
                raise
            except BaseException as exc:
                self._report(exc, crash_on_error)
        task = self.loop.create_task(guarded())
        self._tasks.add(task)
        task.add_done_callback(self._tasks.discard)
        return task

    def cancel_app_tasks(self):
        for task in list(self._tasks):
            task.cancel()
        self._lanes.clear()

    def _report(self, exc: BaseException, crash: bool):
        """Show an error of app code to the user, and tell whoever listens (the test kit).

        An error in main() leaves no usable page: the client shows it in place of
        the page. An error in a handler leaves the page working: the client shows
        it above the page and the user can dismiss it.
        """
        self.register_reply()  # the error is shown over the page
        text = format_app_error(exc)
        log.error("ruvo: unhandled error in app code:\n%s", text)
        self.app.report_error(text)
        import traceback
        summary = traceback.format_exception_only(exc)[-1].strip()
        body = {"message": f"{summary}\n{text}"}
        if not crash:
            body["fatal"] = False
        self.send(Action.SESSION_CRASHED, body)

    def close(self):
        if self.closed:
            return
        self.closed = True
        output.stop_forwarding(self)
        for future in self.pending.values():
            if not future.done():
                future.set_exception(ConnectionError("the client has gone away"))
        self.pending.clear()
        for channel in list(self.data_channels.values()):
            channel.close()
        # The app's coroutines for this session (main, handlers) have nobody to talk to now.
        self.cancel_app_tasks()
        handler = getattr(self.page, "on_disconnect", None)
        if callable(handler):
            self.dispatch(handler, ControlEvent(self.page, "disconnect", None, self.page))


_RUVO_DIR = os.path.dirname(os.path.abspath(__file__))


def format_app_error(exc: BaseException) -> str:
    """The traceback as the app's developer wants it: ruvo's own calling frames left out."""
    tb = exc.__traceback__
    # Frames of ruvo that lead into the app's code say nothing about the error.
    while tb is not None and tb.tb_next is not None and \
            os.path.abspath(tb.tb_frame.f_code.co_filename).startswith(_RUVO_DIR + os.sep):
        tb = tb.tb_next
    import traceback
    return "".join(traceback.format_exception(type(exc), exc, tb))


def _random_id() -> str:
    # 128 random bits as 32 hex digits; the uuid module would cost every start-up.
    return os.urandom(16).hex()


# Plain functions (almost every main and handler) are answered from their code object:
# the inspect module would cost every app's start-up, so it is imported for the rest.
_CO_VARARGS, _CO_COROUTINE = 0x04, 0x80


def _plain_code(handler):
    """The code of a plain function whose signature is its code's; None for anything else."""
    if type(handler) is types.FunctionType and not hasattr(handler, "__wrapped__") \
            and not hasattr(handler, "__signature__"):
        return handler.__code__
    return None


def _is_coroutine_function(handler) -> bool:
    code = _plain_code(handler)
    if code is not None:
        return bool(code.co_flags & _CO_COROUTINE)
    import inspect
    return inspect.iscoroutinefunction(handler) or inspect.iscoroutinefunction(getattr(handler, "__call__", None))


def _is_awaitable(result) -> bool:
    if result is None:
        return False
    import inspect
    return inspect.isawaitable(result)


def _call(handler, arg):
    """Call a handler with the event, or with nothing when it takes no argument."""
    code = _plain_code(handler)
    if code is not None:
        return handler(arg) if code.co_argcount or code.co_flags & _CO_VARARGS else handler()
    import inspect
    try:
        params = inspect.signature(handler).parameters.values()
    except (TypeError, ValueError):
        return handler(arg)
    takes = [p for p in params if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD, p.VAR_POSITIONAL)]
    return handler(arg) if takes else handler()


def _merge_snapshot(props: dict, key, value):
    old = props.get(key)
    if isinstance(old, dict) and isinstance(value, dict):
        for k, v in value.items():
            _merge_snapshot(old, k, v)
    elif value is None:
        props.pop(key, None)
    else:
        props[key] = _copy(value)


def _copy(value):
    if isinstance(value, dict):
        return {k: _copy(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_copy(v) for v in value]
    return value
