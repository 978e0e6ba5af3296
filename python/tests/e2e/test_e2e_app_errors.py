"""What a new user meets first, in real client windows: errors of the app's code, an app
that goes away, and what the client prints on a normal run.

The client writes what it shows (title, then text) to $QUILLMOSS_BOOT_ERROR_FILE each
time an error or notice appears; $QUILLMOSS_SCREENSHOT keeps the frame for a look.
"""

import asyncio
import os
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import ruvo
import ruvo.testing
from ruvo.app import find_client
from ruvo.testing import scratch_bundle

ROOT = Path(__file__).resolve().parents[3]
PYTHON_DIR = ROOT / "python"
BUILD = Path(os.environ.get("QM_BUILD_DIR") or ROOT / "build")

FAILING_MAIN = """
import ruvo

def open_db():
    raise ValueError("no database")

def main(page):
    page.add(ruvo.Text("half built"))
    page.update()
    open_db()

ruvo.run(main)
"""


@pytest.fixture
def client():
    try:
        return find_client()
    except FileNotFoundError as exc:
        pytest.skip(f"no quillmoss client: {exc}")


@pytest.fixture
def display():
    if os.environ.get("DISPLAY"):
        yield os.environ["DISPLAY"]
        return
    xvfb = ruvo.testing._Xvfb()
    try:
        yield xvfb.display
    finally:
        xvfb.stop()


@pytest.fixture(scope="module")
def bundle(tmp_path_factory):
    if not (BUILD / "bridge" / "libvane_bridge.so").exists():
        pytest.skip(f"no vane_bridge library in {BUILD} to bundle")
    out = tmp_path_factory.mktemp("bundle") / "hello"
    made = subprocess.run([str(ROOT / "scripts" / "bundle"), str(ROOT / "tests" / "app" / "apps" / "hello"),
                           str(out)], env={**os.environ, "QM_BUILD_DIR": str(BUILD)}, capture_output=True, text=True)
    assert made.returncode == 0, made.stdout + made.stderr
    return out


def client_env(tmp_path, display, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON") and k != "RUVO_HIDE_WINDOW_ON_START"}
    env.update(DISPLAY=display, QUILLMOSS_BOOT_ERROR_FILE=str(tmp_path / "shown.txt"),
               QUILLMOSS_SCREENSHOT=str(tmp_path / "shown.png"), XDG_CACHE_HOME=str(tmp_path / "cache"),
               XDG_DATA_HOME=str(tmp_path / "data"), **extra)
    return env


def wait_shown(tmp_path, proc, expect: str, timeout: float = 30.0) -> str:
    """What the client shows once it contains `expect`."""
    path = tmp_path / "shown.txt"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        text = path.read_text(encoding="utf-8") if path.exists() else ""
        if expect in text:
            return text
        assert proc.poll() is None, f"the client ended with status {proc.returncode}; it showed {text!r}"
        time.sleep(0.05)
    raise AssertionError(f"the client did not show {expect!r} within {timeout:g} s; it showed {text!r}")


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def start_server(tmp_path, source: str, address: str) -> subprocess.Popen:
    """A developer-mode app in a process of its own, serving `address` without a client."""
    script = tmp_path / "server.py"
    script.write_text(source.replace("ruvo.run(main)", f"ruvo.run(main, address={address!r}, start_client=False)"),
                      encoding="utf-8")
    return subprocess.Popen([sys.executable, str(script)], env={**os.environ, "PYTHONPATH": str(PYTHON_DIR)},
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


HELLO_MAIN = """
import ruvo

def main(page):
    page.add(ruvo.Text("hello"))

ruvo.run(main)
"""


def start_client(mode, source, client, tmp_path, request, env):
    """The client on `source`: served by a process of its own, or as a bundle's app."""
    if mode == "developer":
        address = str(tmp_path / "app.sock")
        server = start_server(tmp_path, source, address)
        request.addfinalizer(lambda: stop(server))
        while not (tmp_path / "app.sock").exists():
            assert server.poll() is None, "the app server ended"
            time.sleep(0.05)
        args = [client, address]
    else:
        work = tmp_path / "bundle"
        work.mkdir()
        scratch_bundle(str(request.getfixturevalue("bundle")), str(work), textwrap.dedent(source))
        args = [str(work / "quillmoss")]
    proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, cwd=tmp_path)
    request.addfinalizer(lambda: stop(proc))
    return proc


@pytest.mark.parametrize("mode", ["developer", "packaged"])
def test_a_normal_run_prints_nothing(mode, client, display, tmp_path, request):
    # A session without a runtime directory or a locale of its own, as in a container.
    env = client_env(tmp_path, display, QUILLMOSS_EXIT_ON_FIRST_FRAME="1")
    for name in ("XDG_RUNTIME_DIR", "LC_ALL", "LC_CTYPE", "LANG"):
        env.pop(name, None)
    proc = start_client(mode, HELLO_MAIN, client, tmp_path, request, env)
    output, _ = proc.communicate(timeout=60)
    assert proc.returncode == 0
    assert output.decode("utf-8", "replace") == ""


PRINTING_MAIN = """
import sys
import ruvo

def main(page):
    print("hello from the app")
    print("a warning", file=sys.stderr)
    sys.stdout.write("two\\nlines, the second ")
    sys.stdout.write("written in pieces\\n")
    sys.stdout.write("no newline at the end")
    sys.stdout.flush()
    page.add(ruvo.Text("hello"))

ruvo.run(main)
"""


def test_a_packaged_app_prints_through_the_client_once_and_in_order(client, display, tmp_path, request):
    env = client_env(tmp_path, display, QUILLMOSS_EXIT_ON_FIRST_FRAME="1")
    proc = start_client("packaged", PRINTING_MAIN, client, tmp_path, request, env)
    output, _ = proc.communicate(timeout=60)
    assert proc.returncode == 0
    assert output.decode("utf-8", "replace").splitlines() == [
        "hello from the app", "[stderr] a warning", "two", "lines, the second written in pieces",
        "no newline at the end"]


@pytest.mark.parametrize("mode", ["developer", "packaged"])
def test_an_error_in_main_replaces_the_page_with_its_traceback(mode, client, display, tmp_path, request):
    proc = start_client(mode, FAILING_MAIN, client, tmp_path, request, client_env(tmp_path, display))
    shown = wait_shown(tmp_path, proc, "no database")
    title, message = shown.split("\n", 1)
    assert title == "Error running app"
    assert "ValueError: no database" in message
    assert "Traceback (most recent call last):" in message and "in open_db" in message
    assert "<sp_script>" not in message and "ruvo/session.py" not in message


def test_a_failing_handler_fails_the_test_and_shows_over_the_page(client, tmp_path, monkeypatch):
    monkeypatch.setenv("QUILLMOSS_BOOT_ERROR_FILE", str(tmp_path / "shown.txt"))
    monkeypatch.setenv("QUILLMOSS_SCREENSHOT", str(tmp_path / "shown.png"))

    def main(page):
        def save(e):
            raise KeyError("title")
        page.add(ruvo.Text("Notes"), ruvo.Button("Save", on_click=save))

    async def scenario(t):
        # The error fails the tester's first call after it, which may be the tap itself.
        error = None
        try:
            await t.tap(await t.find_by_text("Save"), settle=False)
            for _ in range(200):  # the handler runs on its own time
                t.check_app_errors()
                await asyncio.sleep(0.05)
        except ruvo.testing.AppError as exc:
            error = exc
        shown = tmp_path / "shown.txt"
        for _ in range(200):
            if shown.exists():
                break
            await asyncio.sleep(0.05)
        # The page is still there and working beside the error.
        assert (await t.find_by_text("Notes")).count == 1
        assert error is not None, "the handler's error did not fail the test"
        raise error

    with pytest.raises(ruvo.testing.AppError, match="KeyError: 'title'") as failure:
        ruvo.testing.run(main, scenario)
    assert "in save" in str(failure.value)
    title, message = (tmp_path / "shown.txt").read_text(encoding="utf-8").split("\n", 1)
    assert title == "The app raised an error"
    assert message.startswith("The application encountered an error: KeyError: 'title'")
    assert "in save" in message


def test_a_client_shows_a_lost_app_and_reconnects_when_it_is_back(client, display, tmp_path, request):
    address = str(tmp_path / "app.sock")
    source = textwrap.dedent(f"""
        import os
        import ruvo

        def main(page):
            page.add(ruvo.Text("served by " + str(os.getpid())))
            page.update()
            with open({str(tmp_path / "sessions.txt")!r}, "a") as f:
                f.write(str(os.getpid()) + "\\n")

        ruvo.run(main)
        """)
    servers = []

    def serve_app():
        (tmp_path / "app.sock").unlink(missing_ok=True)
        servers.append(start_server(tmp_path, source, address))
        while not (tmp_path / "app.sock").exists():
            time.sleep(0.05)

    def sessions():
        path = tmp_path / "sessions.txt"
        return path.read_text().split() if path.exists() else []

    request.addfinalizer(lambda: [stop(s) for s in servers])
    serve_app()
    proc = subprocess.Popen([client, address], env=client_env(tmp_path, display), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    request.addfinalizer(lambda: stop(proc))
    deadline = time.monotonic() + 30
    # The page on screen (its frame's screenshot): the session was answered, not just started.
    while len(sessions()) < 1 or not (tmp_path / "shown.png").exists():
        assert time.monotonic() < deadline and proc.poll() is None, "the first session did not start"
        time.sleep(0.05)

    servers[0].kill()
    shown = wait_shown(tmp_path, proc, "The app disconnected")
    assert shown.startswith("The app disconnected\n")

    serve_app()
    deadline = time.monotonic() + 30
    while len(sessions()) < 2:
        assert time.monotonic() < deadline, f"the client did not reconnect; it shows {shown!r}"
        assert proc.poll() is None, "the client ended instead of reconnecting"
        time.sleep(0.05)
    assert sessions() == [str(servers[0].pid), str(servers[1].pid)]


def test_a_client_started_by_ruvo_closes_when_the_app_is_killed(client, display, tmp_path):
    script = tmp_path / "app.py"
    script.write_text(textwrap.dedent(f"""
        import os
        import ruvo

        def main(page):
            page.add(ruvo.Text("hello"))
            open({str(tmp_path / "started")!r}, "w").close()

        ruvo.run(main)
        """), encoding="utf-8")
    env = {**client_env(tmp_path, display), "PYTHONPATH": str(PYTHON_DIR), "QUILLMOSS_CLIENT": client}
    app = subprocess.Popen([sys.executable, str(script)], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while not (tmp_path / "started").exists():
            assert time.monotonic() < deadline and app.poll() is None, "the app did not start its client"
            time.sleep(0.05)
        children = Path(f"/proc/{app.pid}/task/{app.pid}/children").read_text().split()
        assert len(children) == 1
        client_pid = int(children[0])
    finally:
        app.kill()  # no chance to stop its client itself
        app.wait()

    def running(pid):
        try:
            return Path(f"/proc/{pid}/stat").read_text().split(") ")[1][0] != "Z"
        except (FileNotFoundError, IndexError):
            return False

    deadline = time.monotonic() + 10
    while running(client_pid):
        if time.monotonic() > deadline:
            os.kill(client_pid, signal.SIGKILL)
            raise AssertionError("the client outlived the app that started it")
        time.sleep(0.05)
