"""Running an app: the loop, the connections to clients, and ruvo.run."""

from __future__ import annotations

import collections
import os
import sys
import threading

# asyncio is imported where a loop is made or used: in packaged mode the first page goes
# out before that, and asyncio (with ssl, sockets and subprocesses behind it) is the
# largest part of start-up's imports.
from .session import Session, _is_coroutine_function, log
from .wire import (PACKET_DATA, Action, StreamDecoder, WireError, decode_message, encode_data_frame,
                   frame)


# A stream peer announcing more than this is broken or hostile; drop it.
MAX_PACKET = 256 * 1024 * 1024


class App:
    """The app's own loop (where sessions live) and the worker threads for plain handlers."""

    def __init__(self, main, loop: asyncio.AbstractEventLoop):
        if not callable(main):
            raise TypeError("ruvo.run needs a function main(page)")
        self.main = main
        self.loop = loop
        self.packaged = False  # inside the client's own process, whose console is the client's
        from concurrent.futures import ThreadPoolExecutor
        self.executor = ThreadPoolExecutor(max_workers=32, thread_name_prefix="ruvo-handler")
        self.connections: set[Connection] = set()
        self._loop_thread = threading.get_ident()
        self._stopped = loop.create_future()
        # Called with the traceback text of every error raised by app code.
        self.error_listeners: list = []

    def on_loop_thread(self) -> bool:
        return threading.get_ident() == self._loop_thread

    def report_error(self, text: str):
        for listener in list(self.error_listeners):
            try:
                listener(text)
            except Exception:
                log.exception("ruvo: an error listener failed")

    def stop(self, code: int = 0):
        def finish():
            if not self._stopped.done():
                self._stopped.set_result(code)
        if self.on_loop_thread():
            finish()
        else:
            self.loop.call_soon_threadsafe(finish)

    async def wait_stopped(self) -> int:
        return await self._stopped

    def shutdown(self):
        for conn in list(self.connections):
            conn.close()
        self.executor.shutdown(wait=False, cancel_futures=True)


class Connection:
    """One client link. Packets out keep their order whatever thread produced them."""

    def __init__(self, app: App):
        import asyncio
        self.app = app
        self.session: Session | None = None
        self.closed = False
        self._out: collections.deque = collections.deque()
        self._lock = threading.Lock()
        self._wake = asyncio.Event()
        app.connections.add(self)
        self._writer = app.loop.create_task(self._write_loop())

    def send_packet(self, packet: bytes, port: int | None = None):
        with self._lock:
            if self.closed:
                return
            self._out.append((packet, port))
        try:
            self.app.loop.call_soon_threadsafe(self._wake.set)
        except RuntimeError:
            pass  # the loop is gone: the program is ending

    async def _write_loop(self):
        while True:
            await self._wake.wait()
            self._wake.clear()
            while True:
                with self._lock:
                    if not self._out:
                        break
                    packet, port = self._out.popleft()
                try:
                    await self.write(packet, port)
                except Exception as exc:  # any transport failure ends this link only
                    log.warning("ruvo: sending to the client failed: %s", exc)
                    self.close()
                    return

    async def write(self, packet: bytes, port: int | None):
        raise NotImplementedError

    # Data channels travel inside the packet stream, as type-1 frames.
    def send_data(self, channel_id: int, payload: bytes):
        self.send_packet(encode_data_frame(channel_id, payload))

    def open_data(self, channel):
        pass

    def close_data(self, channel_id: int):
        pass

    def on_packet(self, packet: bytes):
        """Handle one whole packet from the client (on the app's loop)."""
        if packet and packet[0] == PACKET_DATA:
            if len(packet) < 5:
                log.warning("ruvo: dropped a malformed data-channel frame (len=%d)", len(packet))
            elif self.session is not None:
                self.session.on_data_frame(int.from_bytes(packet[1:5], "little"), packet[5:])
            return
        try:
            action, body = decode_message(packet)
        except WireError as exc:
            log.warning("ruvo: dropped a bad packet from the client: %s", exc)
            return
        try:
            if action == Action.REGISTER_CLIENT:
                self._register(body)
            elif self.session is None:
                log.warning("ruvo: dropped a %s message before registration", action.name)
            else:
                self.session.handle(action, body)
        except Exception:
            log.exception("ruvo: failed to handle a %s message", action.name)

    def _register(self, body: dict):
        if self.session is not None:
            self.session.close()
        session = Session(self.app, self, body)
        self.session = session
        session.start(self.app.main)

    def close(self):
        if self.closed:
            return
        with self._lock:
            self.closed = True
            self._out.clear()
        if self.session is not None:
            self.session.close()
        self.app.connections.discard(self)
        import asyncio
        if not self._writer.done() and asyncio.current_task() is not self._writer:
            self._writer.cancel()
        self.on_close()

    def on_close(self):
        pass


class StreamConnection(Connection):
    def __init__(self, app, reader: asyncio.StreamReader, writer: asyncio.StreamWriter):
        super().__init__(app)
        self.reader, self.writer = reader, writer

    async def write(self, packet: bytes, port):
        self.writer.write(frame(packet))
        await self.writer.drain()

    async def serve(self):
        decoder = StreamDecoder(MAX_PACKET)
        try:
            while not self.closed:
                data = await self.reader.read(65536)
                if not data:
                    break
                for packet in decoder.feed(data):
                    self.on_packet(packet)
        except (ConnectionError, WireError) as exc:
            log.warning("ruvo: client connection lost: %s", exc)
        finally:
            self.close()

    def on_close(self):
        self.writer.close()


class WebSocketConnection(Connection):
    def __init__(self, app, ws):
        super().__init__(app)
        self.ws = ws

    async def write(self, packet: bytes, port):
        await self.ws.send(packet)

    async def serve(self):
        import websockets
        try:
            async for message in self.ws:
                if isinstance(message, (bytes, bytearray)):
                    self.on_packet(bytes(message))
                else:
                    log.warning("ruvo: dropped a text WebSocket message")
        except websockets.ConnectionClosed:
            pass
        finally:
            self.close()


def _send_to_port(bridge, port: int, packet: bytes):
    try:
        bridge.send_bytes(port, packet)
    except RuntimeError as exc:
        log.warning("ruvo: the client port refused a packet: %s", exc)


class BridgeConnection(Connection):
    """Packaged mode: packets through the embedding library's ports.

    The library calls us on the client's UI thread holding the interpreter
    lock, so bytes are only handed over to our loop there.
    """

    def __init__(self, app, bridge, port: int, listen: bool = True):
        super().__init__(app)
        self.bridge = bridge
        self.port = port
        if listen:  # else an EarlyLink listens and hands packets over
            bridge.set_enqueue_handler_func(port, self._from_client)
        if hasattr(bridge, "add_session_restart_handler"):
            bridge.add_session_restart_handler(self._on_restart)

    def _from_client(self, data):
        self.app.loop.call_soon_threadsafe(self.on_packet, bytes(data))

    def _on_restart(self, ports):
        port = ports.get("protocol") if isinstance(ports, dict) else None
        if not isinstance(port, int) or port == self.port:
            return
        # Listen on the new port at once so the new UI's first packet finds us.
        self.bridge.set_enqueue_handler_func(port, self._from_client)
        self.app.loop.call_soon_threadsafe(self._switch, port)

    def _switch(self, port: int):
        old, self.port = self.port, port
        self.bridge.set_enqueue_handler_func(old, None)
        with self._lock:
            self._out.clear()  # addressed to the old UI
        if self.session is not None:
            self.session.close()
            self.session = None

    async def write(self, packet: bytes, port):
        _send_to_port(self.bridge, self.port if port is None else port, packet)

    # Here a data channel is a port of its own; its number is the channel id.
    def send_data(self, channel_id: int, payload: bytes):
        self.send_packet(payload, channel_id)

    def open_data(self, channel):
        def from_client(data):
            self.app.loop.call_soon_threadsafe(channel._deliver, bytes(data))
        self.bridge.set_enqueue_handler_func(channel.id, from_client)

    def close_data(self, channel_id: int):
        self.bridge.set_enqueue_handler_func(channel_id, None)


# --- servers -----------------------------------------------------------------------

def websocket_path(address: str) -> str:
    from urllib.parse import urlsplit
    path = urlsplit(address).path
    if path.startswith("/"):
        path = path[1:]
    if path.endswith("/"):
        path = path[:-1]
    return "/" + (path + "/ws" if path else "ws")


async def serve(app: App, address: str):
    """Listen at a client address; returns (server, the address clients should use)."""
    import asyncio
    from urllib.parse import urlsplit
    if address.startswith("tcp://"):
        parts = urlsplit(address)
        host = parts.hostname or "127.0.0.1"

        async def on_client(reader, writer):
            await StreamConnection(app, reader, writer).serve()
        server = await asyncio.start_server(on_client, host, parts.port or 0)
        port = server.sockets[0].getsockname()[1]
        shown = f"[{host}]" if ":" in host else host
        return server, f"tcp://{shown}:{port}"
    if address.startswith("http://"):
        import websockets
        parts = urlsplit(address)
        expected = websocket_path(address)

        async def on_ws(ws, *_):
            if ws.path != expected:
                log.warning("ruvo: refused a WebSocket at %s (serving %s)", ws.path, expected)
                await ws.close(1008, "unknown path")
                return
            await WebSocketConnection(app, ws).serve()
        server = await websockets.serve(on_ws, parts.hostname or "127.0.0.1", parts.port or 0,
                                        max_size=MAX_PACKET)
        port = list(server.sockets)[0].getsockname()[1]
        path = parts.path or ""
        return server, f"http://{parts.hostname or '127.0.0.1'}:{port}{path}"
    if address.startswith("https://"):
        raise ValueError("ruvo serves plain http; put a TLS proxy in front for https clients")
    path = address[len("unix://"):] if address.startswith("unix://") else address

    async def on_unix(reader, writer):
        await StreamConnection(app, reader, writer).serve()
    server = await asyncio.start_unix_server(on_unix, path)
    return server, path


def find_client() -> str:
    """The quillmoss client: $QUILLMOSS_CLIENT, then PATH, then the build tree."""
    import shutil
    from pathlib import Path
    env = os.environ.get("QUILLMOSS_CLIENT")
    if env:
        if os.access(env, os.X_OK):
            return env
        raise FileNotFoundError(f"QUILLMOSS_CLIENT names {env!r}, which is not an executable")
    found = shutil.which("quillmoss")
    if found:
        return found
    root = Path(__file__).resolve().parents[2]
    builds = [os.environ.get("QM_BUILD_DIR"), str(root / "build")]
    for build in filter(None, builds):
        candidate = Path(build) / "client" / "app" / "quillmoss"
        if os.access(candidate, os.X_OK):
            return str(candidate)
    raise FileNotFoundError("cannot find the quillmoss client: set QUILLMOSS_CLIENT, put it on PATH, "
                            "or build it into build/client/app/quillmoss")


def client_env() -> dict:
    """The environment of a client this process starts: it closes when we end, even when killed."""
    return {**os.environ, "RUVO_OWNER_PID": str(os.getpid())}


async def _run_dev(main, address: str | None, assets_dir: str | None, start_client: bool, on_app=None):
    import asyncio
    app = App(main, asyncio.get_running_loop())
    if on_app is not None:
        on_app(app)  # developer tools that live as long as the app (the reload watcher)
    server, client_address = await serve(app, address or "tcp://127.0.0.1:0")
    # Worth a line only when the user must start a client on that address themselves.
    (log.debug if start_client else log.info)("ruvo: serving at %s", client_address)
    proc = None
    try:
        if start_client:
            exe = find_client()
            args = [exe, client_address]
            if assets_dir:
                import tempfile
                pid_file = os.path.join(tempfile.mkdtemp(prefix="ruvo-"), "client.pid")
                args += [pid_file, os.path.abspath(assets_dir)]
            proc = await asyncio.create_subprocess_exec(*args, env=client_env())
            waiter = asyncio.ensure_future(proc.wait())
            stopped = asyncio.ensure_future(app.wait_stopped())
            done, _ = await asyncio.wait({waiter, stopped}, return_when=asyncio.FIRST_COMPLETED)
            if stopped in done:
                return stopped.result()
            stopped.cancel()
            return waiter.result()
        return await app.wait_stopped()
    finally:
        if proc is not None and proc.returncode is None:
            proc.terminate()
            await proc.wait()
        server.close()
        app.shutdown()


class EarlyLink:
    """Packaged mode before the app's loop exists: listens at once, keeps what the
    client sends in order, and sends straight through the port; then hands over to
    the loop's connection."""

    def __init__(self, bridge, port: int):
        self.bridge, self.port = bridge, port
        self._cond = threading.Condition()
        self._packets: list[bytes] = []
        self._forward: BridgeConnection | None = None
        bridge.set_enqueue_handler_func(port, self._receive)

    def _receive(self, data):
        with self._cond:
            if self._forward is not None:
                self._forward._from_client(data)
                return
            self._packets.append(bytes(data))
            self._cond.notify_all()

    def registration(self) -> dict | None:
        """Waits for the client's first packet; its body when that is the registration."""
        with self._cond:
            while not self._packets:
                self._cond.wait()
            try:
                action, body = decode_message(self._packets[0])
            except WireError:
                return None  # the loop's connection reports it
            if action != Action.REGISTER_CLIENT:
                return None
            del self._packets[0]
            return body

    def send_packet(self, packet: bytes, port: int | None = None):
        forward = self._forward
        if forward is not None:
            forward.send_packet(packet, port)
            return
        _send_to_port(self.bridge, self.port if port is None else port, packet)

    def send_data(self, channel_id: int, payload: bytes):
        self.send_packet(payload, channel_id)

    def hand_over(self, conn: BridgeConnection):
        with self._cond:
            self._forward = conn
            for packet in self._packets:
                conn._from_client(packet)
            self._packets.clear()


class _EarlyApp:
    """What a session started before the loop sees of the app until attach()."""

    packaged = True
    loop = None

    def __init__(self, main):
        self.main = main

    def on_loop_thread(self) -> bool:
        return False

    def report_error(self, text: str):
        pass  # nobody listens yet: error listeners belong to the app made with the loop


# The longest the app's loop waits for the client to draw the first page.
FIRST_FRAME_WAIT = 0.5


def _watch_first_frame(bridge) -> threading.Event:
    """Set once the client has drawn its first frame (it posts to the frame port then),
    or at once when the client names no such port."""
    shown = threading.Event()
    port = os.environ.get("RUVO_VANE_BRIDGE_FRAME_PORT")
    if port:
        bridge.set_enqueue_handler_func(int(port), lambda _message: shown.set())
    else:
        shown.set()
    return shown


def _run_packaged(main, bridge, port: int) -> int:
    if not callable(main):
        raise TypeError("ruvo.run needs a function main(page)")
    link = EarlyLink(bridge, port)
    session = None
    # The client holds its first frame for the page: a plain main builds it and the
    # registration is answered before asyncio is even imported.
    if not _is_coroutine_function(main):
        frame_shown = _watch_first_frame(bridge)
        registration = link.registration()
        if registration is not None:
            session = Session(_EarlyApp(main), link, registration)
            session.start_before_loop(main)
            # The loop's imports would compete with the client drawing that page, and
            # nothing can reach a handler before the page is on screen.
            frame_shown.wait(FIRST_FRAME_WAIT)
    setup_logging()
    import asyncio
    return asyncio.run(_serve_packaged(main, bridge, port, link, session))


async def _serve_packaged(main, bridge, port: int, link: EarlyLink, session: Session | None) -> int:
    import asyncio
    app = App(main, asyncio.get_running_loop())
    app.packaged = True
    conn = BridgeConnection(app, bridge, port, listen=False)
    if session is not None:
        session.attach(app, conn)
    link.hand_over(conn)
    try:
        return await app.wait_stopped()
    finally:
        app.shutdown()


def setup_logging():
    import logging
    if not logging.getLogger().handlers:
        logging.basicConfig(level=logging.INFO, format="%(message)s")
        logging.getLogger("websockets").setLevel(logging.WARNING)  # one line per connection is noise


def run(main, *, address: str | None = None, assets_dir: str | None = None, start_client: bool = True):
    """Run an app: main(page) is called once for every client that connects.

    Inside the quillmoss client (packaged mode) the app talks through the
    embedding library. Otherwise it serves `address` ("tcp://host:port", a
    Unix socket path, or "http://host:port/path" for WebSocket clients; by
    default a free loopback TCP port), starts the client on it and returns
    the client's exit status when it ends.
    """
    port = os.environ.get("RUVO_VANE_BRIDGE_PORT")
    if port:
        import vane_bridge
        # Inside the client the first page goes out before logging is set up, unless the
        # app has imported logging itself and so may log while main builds that page.
        if "logging" in sys.modules:
            setup_logging()
        code = _run_packaged(main, vane_bridge, int(port))
        sys.exit(code)
        # Inside the client sys.exit only reports the status, and the client then
        # ends the process. Returning would make the host report a second status.
        threading.Event().wait()
    setup_logging()
    import asyncio
    try:
        return asyncio.run(_run_dev(main, address, assets_dir, start_client))
    except KeyboardInterrupt:
        return 130  # Ctrl-C ends the server and the client it started, quietly
