"""The Linux accessibility stack for one test run, started privately.

An X server, a session bus, the AT-SPI bus launcher (which starts the accessibility bus and
the registry), and pyatspi talking to that bus. The client started by ruvo.testing inherits
the environment set here, with Qt's accessibility switched on.
"""

import os
import shutil
import subprocess
import tempfile
import time

from ruvo.testing import ClientError, _Xvfb

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class AtspiStack:
    def __init__(self):
        self.procs: list[subprocess.Popen] = []
        self.saved_env = dict(os.environ)
        self.runtime_dir = tempfile.mkdtemp(prefix="qm-a11y-")
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        for exe in ("dbus-daemon", BUS_LAUNCHER):
            if not shutil.which(exe) and not os.access(exe, os.X_OK):
                raise ClientError(f"{exe} is missing: install dbus and at-spi2-core")
        self.xvfb = _Xvfb()
        os.environ["DISPLAY"] = self.xvfb.display
        os.environ["XDG_RUNTIME_DIR"] = self.runtime_dir
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise ClientError("the private session bus did not start")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        self.procs.append(subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # Both sides find the accessibility bus through the session bus. Not through
        # AT_SPI_BUS_ADDRESS: Qt 6.4 connects to that one but never registers the app.
        self.a11y_address = self._a11y_address()
        # The client: report to assistive technologies even though no screen reader said so.
        os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        os.environ["QT_ACCESSIBILITY"] = "1"
        os.environ.pop("RUVO_HIDE_WINDOW_ON_START", None)

    def _a11y_address(self, timeout: float = 10.0) -> str:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            out = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                  "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                 capture_output=True, text=True)
            if out.returncode == 0 and out.stdout.strip():
                return out.stdout.strip()
            time.sleep(0.05)
        raise ClientError("the AT-SPI bus did not start")

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if getattr(self, "xvfb", None):
            self.xvfb.stop()
        os.environ.clear()
        os.environ.update(self.saved_env)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)


class Events:
    """AT-SPI events of some kinds. Delivered while `pump` runs GLib's loop, on the thread
    that makes every pyatspi call, so libatspi is only ever used from one thread."""

    def __init__(self, pyatspi, *kinds: str):
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.kinds = kinds
        self.seen: list[tuple[str, str, str, int]] = []
        self.context = GLib.MainContext.default()
        pyatspi.Registry.registerEventListener(self._on_event, *kinds)

    def _on_event(self, event):
        try:
            name, role = event.source.name, event.source.getRoleName()
        except Exception:  # the source may be gone already
            name, role = "", ""
        self.seen.append((event.type, role, name, event.detail1))

    def pump(self, seconds: float = 0.0) -> list[tuple[str, str, str, int]]:
        """The events so far: (kind, role, name, detail1) after `seconds` more of waiting."""
        deadline = time.monotonic() + seconds
        while True:
            while self.context.iteration(False):
                pass
            if time.monotonic() >= deadline:
                return list(self.seen)
            time.sleep(0.01)

    def stop(self):
        self.pyatspi.Registry.deregisterEventListener(self._on_event, *self.kinds)
