"""Packaged mode: the app talks through a stand-in for the embedding library's module."""

import os
import subprocess
import sys
import textwrap
import threading
import time
import types

import ruvo
from ruvo.wire import Action, decode_message, encode_message


class StubBridge(types.ModuleType):
    """Records posts and plays the client's side of the ports."""

    def __init__(self):
        super().__init__("vane_bridge")
        self.handlers, self.restart_handlers, self.posts = {}, [], []
        self.lock = threading.Lock()

    # the module's functions, as the Python program sees them
    def send_bytes(self, port, payload):
        if port == 0:
            raise RuntimeError("Vane port is 0 (invalid)")
        with self.lock:
            self.posts.append((port, bytes(payload)))
        return True

    def set_enqueue_handler_func(self, port, func):
        if func is None:
            self.handlers.pop(port, None)
        elif not callable(func):
            raise TypeError("second argument must be callable or None")
        else:
            self.handlers[port] = func

    def add_session_restart_handler(self, func):
        self.restart_handlers.insert(0, func)

    # the client's side
    def enqueue(self, port, packet):
        handler = self.handlers.get(port)
        if handler is None:
            return -1
        handler(packet)
        return 0

    def signal(self, ports):
        for func in list(self.restart_handlers):
            func(dict(ports))

    def wait_message(self, port, action, start=0, timeout=5):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                posts = self.posts[start:]
            for i, (p, packet) in enumerate(posts):
                if p != port:
                    continue
                got, body = decode_message(packet)
                if got == action:
                    return start + i + 1, body
            time.sleep(0.01)
        raise AssertionError(f"no {action.name} on port {port}")


def wait(predicate, timeout=5):
    deadline = time.monotonic() + timeout
    while not predicate():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.01)


def ids_in(message, type_="Button"):
    """Ids of the controls of that type that a patch (or a registration's answer) carries, in order."""
    found = []
    pending = [op[3] for op in message["patch"][1:] if len(op) > 3] if "patch" in message else [message["page_patch"]]
    while pending:
        value = pending.pop(0)
        if isinstance(value, dict):
            if value.get("_c") == type_:
                found.append(value["_i"])
            pending.extend(value.values())
        elif isinstance(value, list):
            pending.extend(value)
    return found


REGISTER = encode_message(Action.REGISTER_CLIENT, {"session_id": None, "page_name": "", "page": {
    "route": "/", "width": 640.0, "height": 480.0, "window": {"width": 640.0}}})


def test_packaged_mode_over_the_bridge(monkeypatch):
    bridge = StubBridge()
    monkeypatch.setitem(sys.modules, "vane_bridge", bridge)
    monkeypatch.setenv("RUVO_VANE_BRIDGE_PORT", "41")
    app_threads, outcome, released = set(), {}, threading.Event()

    def main(page):
        app_threads.add(threading.get_ident())
        released.wait(5)  # a slow start must hold neither the client's thread nor the answer

        def clicked(e):
            app_threads.add(threading.get_ident())
            if e.control.content == "quit":
                page.exit(3)
            else:
                page.add(ruvo.Text("clicked"))
        def opened(e):
            e.channel.on_message = lambda payload: e.channel.send(payload.upper())
        page.add(ruvo.Button("go", on_click=clicked), ruvo.Button("quit", on_click=clicked),
                 ruvo.RawImage(on_data_channel_open=opened))

    def program():
        try:
            ruvo.run(main)
        except SystemExit as exc:
            outcome["status"] = exc.code

    runner = threading.Thread(target=program)
    runner.start()
    try:
        wait(lambda: 41 in bridge.handlers)
        started = time.monotonic()
        assert bridge.enqueue(41, REGISTER) == 0
        assert time.monotonic() - started < 0.2
        seen, reply = bridge.wait_message(41, Action.REGISTER_CLIENT)
        assert reply["page_patch"]["window"]["_i"] == 2
        released.set()
        seen, patch = bridge.wait_message(41, Action.PATCH_CONTROL, seen)
        patch_with_image = patch
        go, _ = ids_in(patch)
        bridge.enqueue(41, encode_message(Action.CONTROL_EVENT, {"target": go, "name": "click", "data": None}))
        seen, patch = bridge.wait_message(41, Action.PATCH_CONTROL, seen)
        assert patch["patch"][1][3]["value"] == "clicked"
        assert threading.get_ident() not in app_threads

        # A data channel is a port of its own.
        image, = ids_in(patch_with_image, "RawImage")
        bridge.enqueue(41, encode_message(Action.CONTROL_EVENT, {
            "target": image, "name": "data_channel_open", "data": {"channel_name": "frames", "channel_id": 55}}))
        wait(lambda: 55 in bridge.handlers)
        assert bridge.enqueue(55, b"frame") == 0
        wait(lambda: (55, b"FRAME") in bridge.posts)

        # The user interface restarts in the same process with new ports.
        bridge.signal({"protocol": 77, "exit": 78})
        assert 77 in bridge.handlers
        wait(lambda: 41 not in bridge.handlers)
        bridge.enqueue(77, REGISTER)
        seen, reply = bridge.wait_message(77, Action.REGISTER_CLIENT, seen)
        _, quit_ = ids_in(reply)  # main is quick now: its page is in the answer
        bridge.enqueue(77, encode_message(Action.CONTROL_EVENT, {"target": quit_, "name": "click", "data": None}))
        runner.join(5)
        assert outcome == {"status": 3}
    finally:
        if runner.is_alive():
            bridge.enqueue(77, b"")
        runner.join(1)


def test_first_page_goes_out_whole_before_the_loop_is_imported_and_the_loop_waits_for_its_frame(tmp_path):
    # In a fresh interpreter: this one has long imported asyncio.
    script = tmp_path / "program.py"
    script.write_text(textwrap.dedent("""
        import os, sys, threading, time
        from test_packaged import REGISTER, StubBridge
        from ruvo.wire import Action

        bridge = StubBridge()
        sys.modules["vane_bridge"] = bridge
        os.environ["RUVO_VANE_BRIDGE_PORT"] = "41"
        os.environ["RUVO_VANE_BRIDGE_FRAME_PORT"] = "43"
        loaded = []
        send = bridge.send_bytes
        bridge.send_bytes = lambda port, payload: loaded.append(
            sorted({"asyncio", "logging", "inspect"} & set(sys.modules))) or send(port, payload)
        import ruvo

        def client():
            while 41 not in bridge.handlers:
                pass
            bridge.enqueue(41, REGISTER)
            _, reply = bridge.wait_message(41, Action.REGISTER_CLIENT)
            time.sleep(0.2)  # the client draws the page
            before_frame = "asyncio" in sys.modules
            bridge.enqueue(43, b"")
            deadline = time.monotonic() + 10
            while "asyncio" not in sys.modules and time.monotonic() < deadline:
                time.sleep(0.01)
            # Straight to the descriptor: ruvo forwards what the program prints to the client.
            os.write(1, repr([loaded[0], "Hello there" in repr(reply["page_patch"]), before_frame,
                              "asyncio" in sys.modules]).encode())
            os._exit(0)

        threading.Thread(target=client, daemon=True).start()
        ruvo.run(lambda page: page.add(ruvo.Text("Hello there")))
    """))
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([os.path.dirname(__file__), os.path.dirname(ruvo.__path__[0])])}
    out = subprocess.run([sys.executable, str(script)], env=env, capture_output=True, text=True, timeout=60)
    # The answer to the registration already holds the page main built, made without the
    # loop, logging or inspect; the loop is set up once the client has drawn that page.
    assert out.stdout == repr([[], True, False, True]), out.stderr
