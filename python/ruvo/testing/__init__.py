"""End-to-end tests of a ruvo app: the real quillmoss client, real input events.

    import ruvo.testing

    async def scenario(t):
        await t.tap(await t.find_by_text("+"))
        assert (await t.find_by_text("1", wait=5)).count == 1

    def test_counter():
        ruvo.testing.run(main, scenario)

`run_app` is the same as an async context manager, for tests that run their own loop.
The client is found like ruvo.run finds it; without a DISPLAY a private X server
(Xvfb) is started for the test and stopped after it.
"""

from __future__ import annotations

import asyncio
import contextlib
import inspect
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass, field

from ..app import App, client_env, find_client, serve
from ..icons import icon_code
from ..session import MethodError

__all__ = ["AppTester", "Finder", "Rect", "run", "run_app", "run_packaged", "AppError", "ClientError",
           "MethodError"]

DEFAULT_SETTLE_TIMEOUT = 10.0
_POLL = 0.05


class ClientError(RuntimeError):
    """The client did not start, or ended during the test; carries the tail of its output."""


class AppError(AssertionError):
    """The app's own code raised during the test (in main or a handler); carries its traceback."""


@dataclass(frozen=True)
class Rect:
    left: float
    top: float
    width: float
    height: float

    @property
    def center(self) -> tuple[float, float]:
        return (self.left + self.width / 2, self.top + self.height / 2)


@dataclass(frozen=True)
class Finder:
    """What a find_by_* call matched: the controls on screen, in window coordinates.

    The client keeps the finder and looks again on every action, so it still
    finds a control that was rebuilt since.
    """
    id: int
    count: int
    bounds: list[Rect] = field(default_factory=list)
    query: str = ""

    def __bool__(self) -> bool:
        return self.count > 0

    def __len__(self) -> int:
        return self.count

    def __repr__(self) -> str:
        return f"<Finder {self.query} count={self.count}>"


class AppTester:
    """Finders and actions on one running app. Every method is awaited on the test's loop."""

    def __init__(self, page, tester, client: "_Client | None"):
        self.page = page
        self._tester = tester
        self._client = client
        # A handler that raised fails the test even when the screen looks right.
        self._app_errors: list[str] = []
        page._session.app.error_listeners.append(self._app_errors.append)

    def check_app_errors(self):
        """Raise AppError if app code raised since the test began."""
        if self._app_errors:
            errors = self._app_errors[:]
            self._app_errors.clear()
            more = f" (and {len(errors) - 1} more)" if len(errors) > 1 else ""
            raise AppError(f"the app raised an exception{more}:\n{errors[0]}")

    # --- frames ----------------------------------------------------------------------
    async def pump(self, frames: int = 1):
        """Let `frames` frames pass."""
        await self._call("pump", count=frames)

    async def pump_and_settle(self, timeout: float = DEFAULT_SETTLE_TIMEOUT) -> int:
        """Pump frames until no rebuild is pending and no animation runs; returns the frames pumped."""
        result = await self._call("pump_and_settle", timeout_ms=int(timeout * 1000), _wait=timeout + 10)
        return int(result["frames"])

    # --- finders -----------------------------------------------------------------------
    async def find_by_text(self, text: str, *, substring: bool = False, wait: float = 0.0) -> Finder:
        """Controls showing `text`: a Text's value, a field's value, a button's content or a label."""
        return await self._find("find_by_text", f"text={text!r}", wait, text=text, substring=substring or None)

    async def find_by_key(self, key, *, wait: float = 0.0) -> Finder:
        return await self._find("find_by_key", f"key={key!r}", wait, key=key)

    async def find_by_tooltip(self, tooltip: str, *, wait: float = 0.0) -> Finder:
        return await self._find("find_by_tooltip", f"tooltip={tooltip!r}", wait, tooltip=tooltip)

    async def find_by_icon(self, icon, *, wait: float = 0.0) -> Finder:
        """`icon` is a code or a name ("add", "cupertino.add")."""
        code = icon_code(icon) if isinstance(icon, str) else int(icon)
        return await self._find("find_by_icon", f"icon={icon!r}", wait, icon=code)

    async def find_by_semantics_id(self, identifier: str, *, wait: float = 0.0) -> Finder:
        """Semantics controls with this "identifier"."""
        return await self._find("find_by_semantics_id", f"semantics_id={identifier!r}", wait,
                                semantics_id=identifier)

    # --- actions -----------------------------------------------------------------------
    # Each action is a real input event at the centre of the finder's match `index`;
    # with settle (the default) the frames after it are pumped until the window settles.
    async def tap(self, finder: Finder, index: int = 0, *, settle: bool = True):
        await self._act("tap", finder, index, settle)

    async def click(self, finder: Finder, index: int = 0, *, settle: bool = True):
        await self._act("click", finder, index, settle)

    async def long_press(self, finder: Finder, index: int = 0, *, duration: float = 0.8, settle: bool = True):
        await self._act("long_press", finder, index, settle, duration=int(duration * 1000))

    async def drag(self, finder: Finder, dx: float, dy: float, index: int = 0, *, steps: int = 10,
                   settle: bool = True):
        await self._act("drag", finder, index, settle, dx=dx, dy=dy, steps=steps)

    async def drag_path(self, finder: Finder, points, index: int = 0, *, button: str = "left",
                        interval: float = 0.016, settle: bool = True):
        """Press at the centre, move through `points` ((dx, dy) from the centre) one every
        `interval` seconds, and release at the last; `button` is "left", "right" or "middle"."""
        moves = [[float(dx), float(dy)] for dx, dy in points]
        await self._act("drag", finder, index, settle, points=moves, button=button,
                        interval_ms=max(1, int(interval * 1000)))

    async def scroll(self, finder: Finder, dx: float = 0.0, dy: float = 0.0, index: int = 0, *, settle: bool = True):
        """Turn the wheel over the centre: (dx, dy) pixels towards the end of the content."""
        await self._act("scroll", finder, index, settle, dx=dx, dy=dy)

    async def pinch(self, finder: Finder, scale: float, index: int = 0, *, steps: int = 5, settle: bool = True):
        """A two-finger trackpad pinch over the centre that scales by `scale` in `steps` steps."""
        await self._act("pinch", finder, index, settle, scale=scale, steps=steps)

    async def key_down(self, key: str, *, repeat: bool = False):
        """Press a key by label ("A", "Enter", "Arrow Left") on whatever has the keyboard focus."""
        await self._call("key_down", key=key, repeat=repeat)

    async def key_up(self, key: str):
        await self._call("key_up", key=key)

    async def enter_text(self, finder: Finder, text: str, index: int = 0, *, settle: bool = True):
        """Focus the field with a tap and replace its text with `text`."""
        await self._act("enter_text", finder, index, settle, text=text)

    async def mouse_hover(self, finder: Finder, index: int = 0, *, settle: bool = True):
        await self._act("mouse_hover", finder, index, settle)

    async def take_screenshot(self) -> bytes:
        """The window as PNG bytes."""
        return bytes(await self._call("take_screenshot"))

    async def missing_renderers(self) -> list[str]:
        """Control types on screen that this client cannot draw yet."""
        return list(await self._call("missing_renderers"))

    @property
    def client_output(self) -> str:
        """What the client printed so far (for failure messages); empty inside the client."""
        return self._client.output() if self._client else ""

    # --- plumbing ----------------------------------------------------------------------
    async def _call(self, method: str, _wait: float = 30.0, **args):
        self.check_app_errors()
        if self._client is not None:
            self._client.check_alive()
        call = getattr(self._tester, method)
        try:
            result = await call(timeout=_wait, **args)
        except (ConnectionError, TimeoutError):
            # A client that died mid-call is the failure to report, not the lost call.
            if self._client is not None:
                await self._client.check_ended(2.0)
            raise
        self.check_app_errors()
        return result

    async def _find(self, method: str, query: str, wait: float, **args) -> Finder:
        deadline = asyncio.get_running_loop().time() + max(0.0, wait)
        while True:
            raw = await self._call(method, **args)
            bounds = [Rect(b["left"], b["top"], b["width"], b["height"]) for b in raw.get("bounds", [])]
            found = Finder(int(raw["id"]), int(raw["count"]), bounds, query)
            # The app answers input on its own time: a waiting find looks again until it sees something.
            if found or asyncio.get_running_loop().time() >= deadline:
                return found
            await asyncio.sleep(_POLL)

    async def _act(self, method: str, finder: Finder, index: int, settle: bool, **args):
        if not isinstance(finder, Finder):
            raise TypeError(f"{method} needs a Finder from one of the find_by_* methods, not {finder!r}")
        slow = args.get("duration", 0) / 1000 + 30
        try:
            await self._call(method, _wait=slow, finder=finder.id, index=index, **args)
        except MethodError as exc:
            raise MethodError(f"{method} on the finder for {finder.query}: {exc}") from None
        if settle:
            await self.pump_and_settle()


# --- the X server and the client process -----------------------------------------------

class _Xvfb:
    """A private X server for one test, on a display number it picks itself."""

    def __init__(self):
        exe = shutil.which("Xvfb")
        if exe is None:
            raise ClientError("no DISPLAY and no Xvfb to start one: install xvfb or set DISPLAY")
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            [exe, "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            self.stop()
            raise ClientError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class _Client:
    def __init__(self, proc: asyncio.subprocess.Process, log_path: str):
        self.proc = proc
        self.log_path = log_path

    def output(self, tail: int = 4000) -> str:
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")[-tail:]
        except OSError:
            return ""

    def check_alive(self):
        if self.proc.returncode is not None:
            raise ClientError(f"the client ended with status {self.proc.returncode}:\n{self.output()}")

    async def check_ended(self, grace: float):
        """Raise ClientError if the client ends within `grace` seconds."""
        with contextlib.suppress(asyncio.TimeoutError):
            await asyncio.wait_for(asyncio.shield(self.proc.wait()), grace)
        self.check_alive()

    async def stop(self):
        if self.proc.returncode is None:
            self.proc.terminate()
            try:
                await asyncio.wait_for(self.proc.wait(), 5)
            except asyncio.TimeoutError:
                self.proc.kill()
                await self.proc.wait()


def _wrap(main, ready: asyncio.Future, loop: asyncio.AbstractEventLoop):
    """main(page) with the Tester service put on the page first."""
    def report(page=None, error=None):
        def settle():
            if ready.done():
                return
            if error is not None:
                ready.set_exception(error)
            else:
                ready.set_result(page)
        loop.call_soon_threadsafe(settle)

    if inspect.iscoroutinefunction(main):
        async def wrapped(page):
            page.tester  # noqa: B018 - created on first use, sent with the page
            try:
                await main(page)
            except BaseException as exc:
                report(error=exc)
                raise
            page.update()
            report(page)
    else:
        def wrapped(page):
            page.tester  # noqa: B018
            try:
                result = main(page)
            except BaseException as exc:
                report(error=exc)
                raise
            if inspect.isawaitable(result):
                raise TypeError("main returned an awaitable: make it an async def")
            page.update()
            report(page)
    return wrapped


@contextlib.asynccontextmanager
async def run_app(main, *, client: str | None = None, startup_timeout: float = 30.0,
                  assets_dir: str | None = None):
    """Serve `main` in developer mode, start the client on it and yield an AppTester.

    `client` is the quillmoss executable (default: found like ruvo.run finds it).
    Leaving the block stops the client, the server and any X server started here.
    """
    loop = asyncio.get_running_loop()
    exe = client or find_client()
    xvfb = None if os.environ.get("DISPLAY") else _Xvfb()
    env = client_env()
    if xvfb is not None:
        env["DISPLAY"] = xvfb.display
    env.pop("RUVO_HIDE_WINDOW_ON_START", None)  # input goes to a shown window only
    ready = loop.create_future()
    app = App(_wrap(main, ready, loop), loop)
    server = None
    proc_client = None
    log_dir = tempfile.mkdtemp(prefix="ruvo-test-")
    log_path = os.path.join(log_dir, "client.log")
    try:
        server, address = await serve(app, "tcp://127.0.0.1:0")
        args = [exe, address]
        if assets_dir:
            args += [os.path.join(log_dir, "client.pid"), os.path.abspath(assets_dir)]
        with open(log_path, "wb") as log:
            proc = await asyncio.create_subprocess_exec(*args, env=env, stdin=subprocess.DEVNULL,
                                                        stdout=log, stderr=subprocess.STDOUT)
        proc_client = _Client(proc, log_path)
        ended = asyncio.ensure_future(proc.wait())
        try:
            done, _ = await asyncio.wait({ready, ended}, timeout=startup_timeout,
                                         return_when=asyncio.FIRST_COMPLETED)
        finally:
            ended.cancel()
        if ready not in done:
            if proc.returncode is not None:
                raise ClientError(f"the client ended with status {proc.returncode} before the app started:\n"
                                  f"{proc_client.output()}")
            raise ClientError(f"the app did not start within {startup_timeout:g} s:\n{proc_client.output()}")
        page = ready.result()
        tester = AppTester(page, page.tester, proc_client)
        try:
            await tester._call("pump", count=1, _wait=10.0)
        except (MethodError, TimeoutError) as exc:
            raise ClientError(f"the client does not answer the Tester service ({exc}); an older build?\n"
                              f"{proc_client.output()}") from None
        await tester.pump_and_settle()
        yield tester
        tester.check_app_errors()
    finally:
        if proc_client is not None:
            await proc_client.stop()
        if server is not None:
            server.close()
        app.shutdown()
        if xvfb is not None:
            xvfb.stop()
        shutil.rmtree(log_dir, ignore_errors=True)


def run(main, scenario, **options):
    """Run `scenario(tester)` (an async function) against `main` in a fresh loop; for plain pytest tests."""
    async def body():
        async with run_app(main, **options) as tester:
            await scenario(tester)
    asyncio.run(body())


_PACKAGED_MAIN = """from ruvo.testing._packaged import main

main()
"""


def run_packaged(bundle: str, main: str, scenario: str, *, timeout: float = 60.0):
    """Run a scenario inside a bundle's client, in packaged mode.

    `bundle` is a folder made by scripts/bundle. `main` and `scenario` name functions
    as "path/to/file.py:function"; both are loaded inside the client's interpreter, so
    their files may import only what the bundle ships (ruvo, not pytest). The bundle's
    own app is left alone: the client runs from a scratch copy whose app is the test's.
    Raises AssertionError with the scenario's traceback when it fails.
    """
    from . import _packaged
    bundle = os.path.abspath(bundle)
    if not os.access(os.path.join(bundle, "quillmoss"), os.X_OK):
        raise ClientError(f"{bundle} is not a bundle: it has no quillmoss executable")
    work = tempfile.mkdtemp(prefix="ruvo-packaged-")
    xvfb = None
    try:
        scratch_bundle(bundle, work, _PACKAGED_MAIN)
        result = os.path.join(work, "result.txt")
        # The bundle's interpreter is self-contained: paths of the test's own Python would mislead it.
        env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")}
        env.pop("RUVO_HIDE_WINDOW_ON_START", None)
        env.update({_packaged.MAIN_VAR: _absolute(main), _packaged.SCENARIO_VAR: _absolute(scenario),
                    _packaged.RESULT_VAR: result})
        if not env.get("DISPLAY"):
            xvfb = _Xvfb()
            env["DISPLAY"] = xvfb.display
        try:
            done = subprocess.run([os.path.join(work, "quillmoss")], env=env, cwd=work, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        except subprocess.TimeoutExpired as exc:
            output = (exc.output or b"").decode("utf-8", "replace")[-4000:]
            raise ClientError(f"the packaged client did not end within {timeout:g} s:\n{output}") from None
        output = done.stdout.decode("utf-8", "replace")[-4000:]
        outcome = open(result, encoding="utf-8").read() if os.path.exists(result) else ""
        if done.returncode != 0 or outcome != "passed":
            raise AssertionError(f"the scenario failed in the packaged client (status {done.returncode}):\n"
                                 f"{outcome or '(no outcome written)'}\nclient output:\n{output}")
    finally:
        if xvfb is not None:
            xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)


def scratch_bundle(bundle: str, work: str, main_source: str):
    """Make `work` a bundle that runs `main_source` as its app, sharing the rest with `bundle`."""
    # The client finds its app beside its real path, so the executable is a copy
    # (a hard link where possible) and the rest are links to the bundle.
    for entry in os.listdir(bundle):
        if entry == "app":
            continue
        source, target = os.path.join(bundle, entry), os.path.join(work, entry)
        if entry == "quillmoss":
            try:
                os.link(source, target)
            except OSError:
                shutil.copy2(source, target)
        else:
            os.symlink(source, target)
    os.mkdir(os.path.join(work, "app"))
    with open(os.path.join(work, "app", "main.py"), "w", encoding="utf-8") as f:
        f.write(main_source)


def _absolute(reference: str) -> str:
    path, sep, name = reference.rpartition(":")
    if not sep or not path or not name:
        raise ValueError(f"expected 'file.py:function', not {reference!r}")
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no such file: {path}")
    return f"{os.path.abspath(path)}:{name}"
