"""A scripted stand-in for the quillmoss client, speaking the real wire formats."""

import asyncio
import struct

from ruvo.wire import Action, StreamDecoder, decode_message, encode_message

from client_model import CControl, apply_patch, merge

TIMEOUT = 5


class FakeClient:
    def __init__(self):
        self.index = {}
        self.page = CControl({"_c": "Page", "_i": 1, "window": {"_c": "Window", "_i": 2}}, self.index)
        self.inbox: asyncio.Queue = asyncio.Queue()
        self.frames: asyncio.Queue = asyncio.Queue()
        self.session_id = None
        self.calls = []

    @classmethod
    async def connect(cls, address):
        self = cls()
        if address.startswith("http://"):
            import websockets
            from ruvo.app import websocket_path
            rest = address[len("http://"):]
            authority = rest.split("/", 1)[0]
            self.ws = await websockets.connect(f"ws://{authority}{websocket_path(address)}")
            self._reader_task = asyncio.ensure_future(self._read_ws())
        else:
            if address.startswith("tcp://"):
                host, port = address[len("tcp://"):].rsplit(":", 1)
                reader, self.writer = await asyncio.open_connection(host.strip("[]"), int(port))
            else:
                reader, self.writer = await asyncio.open_unix_connection(address)
            self.ws = None
            self._reader_task = asyncio.ensure_future(self._read_stream(reader))
        return self

    async def _read_stream(self, reader):
        decoder = StreamDecoder()
        while True:
            data = await reader.read(65536)
            if not data:
                break
            for packet in decoder.feed(data):
                self._take(packet)

    async def _read_ws(self):
        async for message in self.ws:
            self._take(message)

    def _take(self, packet):
        if packet[:1] == b"\x01":
            self.frames.put_nowait((int.from_bytes(packet[1:5], "little"), packet[5:]))
        else:
            self.inbox.put_nowait(decode_message(packet))

    async def send_raw(self, packet: bytes):
        if self.ws is not None:
            await self.ws.send(packet)
        else:
            self.writer.write(struct.pack("<I", len(packet)) + packet)
            await self.writer.drain()

    async def send(self, action, body):
        await self.send_raw(encode_message(action, body))

    async def recv(self, timeout=TIMEOUT):
        return await asyncio.wait_for(self.inbox.get(), timeout)

    async def expect(self, action, timeout=TIMEOUT):
        """Next message of that action; patches met on the way are applied."""
        while True:
            got, body = await self.recv(timeout)
            if got == Action.PATCH_CONTROL:
                apply_patch(self.index[body["id"]], body["patch"], self.index)
            if got == action:
                return body

    async def register(self, route="/", width=800.0, height=600.0, embedded=False):
        await self.send(Action.REGISTER_CLIENT, {"session_id": None, "page_name": "", "page": {
            "route": route, "pwa": False, "web": False, "debug": False, "wasm": False, "test": False,
            "multi_view": False, "pyodide": False, "platform_brightness": "light",
            "width": width, "height": height, "platform": "linux", "embedded": embedded,
            "window": {"width": width, "height": height, "maximized": False},
            "media": {"padding": {"top": 0, "right": 0, "bottom": 0, "left": 0}, "device_pixel_ratio": 1.0},
        }})
        reply = await self.expect(Action.REGISTER_CLIENT)
        assert not reply.get("error")
        merge(self.page, reply["page_patch"], self.index)
        self.session_id = reply["session_id"]
        return reply

    async def event(self, control_id, name, data=None):
        await self.send(Action.CONTROL_EVENT, {"target": control_id, "name": name, "data": data})

    async def update(self, control_id, props):
        await self.send(Action.UPDATE_CONTROL, {"id": control_id, "props": props})

    def find(self, type_, **props):
        """The client-side control of that type whose properties include the given ones."""
        for control in self.live():
            if control.type == type_ and all(control.props.get(k) == v for k, v in props.items()):
                return control
        return None

    def find_all(self, type_, **props):
        return [c for c in self.live()
                if c.type == type_ and all(c.props.get(k) == v for k, v in props.items())]

    def live(self):
        """The controls now in the tree (the index may still hold dropped ones)."""
        found, pending = [], [self.page]
        while pending:
            value = pending.pop()
            if isinstance(value, CControl):
                found.append(value)
                pending.extend(value.props.values())
            elif isinstance(value, dict):
                pending.extend(value.values())
            elif isinstance(value, list):
                pending.extend(value)
        return found

    async def wait_until(self, predicate, timeout=TIMEOUT):
        """Apply incoming patches until predicate() gives something true; return that."""
        async def loop():
            while not (found := predicate()):
                got, body = await self.recv(timeout)
                if got == Action.PATCH_CONTROL:
                    apply_patch(self.index[body["id"]], body["patch"], self.index)
                elif got == Action.INVOKE_METHOD:
                    self.calls.append(body)
            return found
        return await asyncio.wait_for(loop(), timeout)

    async def wait_for(self, type_, timeout=TIMEOUT, **props):
        """Apply incoming patches until such a control shows up."""
        return await self.wait_until(lambda: self.find(type_, **props), timeout)

    async def close(self):
        self._reader_task.cancel()
        if self.ws is not None:
            await self.ws.close()
        else:
            self.writer.close()
