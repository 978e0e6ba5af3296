"""A backend peer that drives a real client under load while cutting the connection.

It speaks the wire protocol itself (no ruvo.App: that starts the app afresh on every
registration, and this run needs one long-lived tree). The peer keeps its own model of
the tree, built with the independent client model of python/tests, and checks after
every re-registration that the client holds the same tree and that every message the
client produced reached the peer exactly once and in order.
"""

from __future__ import annotations

import argparse
import asyncio
import os
import random
import signal
import struct
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "python" / "tests"))

from client_model import CControl, apply_patch, merge, to_wire  # noqa: E402
from ruvo.wire import (PACKET_DATA, Action, StreamDecoder, decode_message,  # noqa: E402
                       encode_data_frame, encode_message, frame)

TESTER_ID = 8
COLUMN_ROWS = 40
CALL_TIMEOUT = 20.0


class Failure(AssertionError):
    pass


def visible(value):
    """The tree without client-only state: keys starting with "_" other than "_c" and "_i"."""
    if isinstance(value, dict):
        return {k: visible(v) for k, v in value.items() if not k.startswith("_") or k in ("_c", "_i")}
    if isinstance(value, list):
        return [visible(v) for v in value]
    if isinstance(value, float) and value.is_integer():
        return int(value)
    return value


def first_difference(a, b, path="views"):
    if type(a) is not type(b):
        return f"{path}: {a!r} != {b!r}"
    if isinstance(a, dict):
        for key in sorted(set(a) | set(b), key=str):
            if key not in a or key not in b:
                return f"{path}.{key}: only on the {'client' if key in a else 'peer'}"
            d = first_difference(a[key], b[key], f"{path}.{key}")
            if d:
                return d
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{path}: {len(a)} items != {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, f"{path}[{i}]")
            if d:
                return d
        return None
    return None if a == b else f"{path}: {a!r} != {b!r}"


class Peer:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.index: dict[int, CControl] = {}
        self.next_id = 100
        self.page = CControl({"_c": "Page", "_i": 1, "window": {"_c": "Window", "_i": 2}}, self.index)
        # The page as ruvo sends it: one view, the services with the Tester, overlay, dialogs.
        self.page.props["_services"] = CControl({"_c": "ServiceRegistry", "_i": 5,
                                                 "_services": [{"_c": "Tester", "_i": TESTER_ID}]}, self.index)
        self.column_id = self.new_id()
        self.button_id = self.new_id()
        self.slider_id = self.new_id()
        self.raw_id = self.new_id()
        view = {"_c": "View", "_i": 4, "route": "/", "controls": [
            {"_c": "Row", "_i": self.new_id(), "controls": [
                {"_c": "Button", "_i": self.button_id, "key": "button", "content": "press", "on_click": True},
                {"_c": "Slider", "_i": self.slider_id, "key": "slider", "min": 0, "max": 200, "divisions": 200, "value": 0,
                 "width": 600, "on_change": True},
                {"_c": "RawImage", "_i": self.raw_id, "width": 32, "height": 32, "on_data_channel_open": True},
            ]},
            {"_c": "Column", "_i": self.column_id, "controls": self.rows()},
        ]}
        self.page.props["views"] = [CControl(view, self.index)]
        # Connection state.
        self.reader = self.writer = None
        self.connected = asyncio.Event()
        self.registered = asyncio.Event()
        self.lost = asyncio.Event()
        self.conn_count = 0
        self.pending: dict[str, asyncio.Future] = {}
        self.call_seq = 0
        self.raw_channel = None
        self.finders: dict[str, int] = {}
        self.gesture = None  # the press or drag in progress: one at a time, as with one mouse
        self.drag_calls: set[str] = set()
        # What arrived, for the delivery checks.
        self.received = 0            # events, updates and replies
        self.in_flight_lost = 0
        self.unanswered = 0
        self.clicks_expected = 0
        self.clicks = 0
        self.replies_seen: set[str] = set()
        self.drag_values: list = []  # slider values of the current drag, in arrival order
        self.stats = dict(patches=0, cuts=0, rebuilds=0, calls=0, frames=0, acks=0, cut_mid_packet=0,
                          flushed=0, peer_queued_patches=0, checks=0)

    # --- the model ------------------------------------------------------------
    def new_id(self):
        self.next_id += 1
        return self.next_id

    def rows(self):
        return [{"_c": "Text", "_i": self.new_id(), "value": f"row {i}", "size": 12} for i in range(COLUMN_ROWS)]

    def column(self) -> CControl:
        return self.index[self.column_id]

    def random_patch(self):
        """One patch message body, applied to the model first."""
        column = self.column()
        rows = column.props["controls"]
        roll = self.rng.random()
        if roll < 0.001:
            self.stats["rebuilds"] += 1
            body = {"id": self.column_id, "patch": [[0], [0, 0, "controls", self.rows()]]}
        elif roll < 0.05 and len(rows) < 2 * COLUMN_ROWS:
            text = {"_c": "Text", "_i": self.new_id(), "value": "added", "size": 12}
            body = {"id": self.column_id, "patch": [[0, {"controls": [1]}], [1, 1, self.rng.randint(0, len(rows)), text]]}
        elif roll < 0.10 and len(rows) > COLUMN_ROWS // 2:
            body = {"id": self.column_id, "patch": [[0, {"controls": [1]}], [2, 1, self.rng.randrange(len(rows))]]}
        elif roll < 0.12 and len(rows) > 2:
            a, b = self.rng.randrange(len(rows)), self.rng.randrange(len(rows) - 1)
            body = {"id": self.column_id, "patch": [[0, {"controls": [1]}], [3, 1, a, 1, b]]}
        else:
            target = rows[self.rng.randrange(len(rows))]
            key, value = ("value", f"v{self.stats['patches']}") if roll < 0.8 else ("size", self.rng.randint(10, 16))
            body = {"id": target.id, "patch": [[0], [0, 0, key, value]]}
        target = self.index[body["id"]]
        apply_patch(target, body["patch"], self.index)
        return body

    def views_wire(self):
        return [to_wire(v) for v in self.page.props["views"]]

    # --- the wire -------------------------------------------------------------
    def send(self, action: Action, body: dict, cut_at: float | None = None):
        data = frame(encode_message(action, body))
        if cut_at is not None:
            self.writer.write(data[:max(1, int(len(data) * cut_at))])
            return
        self.writer.write(data)

    async def serve(self, reader, writer):
        if self.writer is not None:
            writer.close()  # one client at a time
            return
        self.reader, self.writer = reader, writer
        self.conn_count += 1
        self.conn_registered = False
        self.conn_received = 0
        self.registered.clear()
        self.lost.clear()
        decoder = StreamDecoder()
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                for packet in decoder.feed(data):
                    await self.on_packet(packet)
        except ConnectionError:
            pass
        except Exception as exc:  # a failed check or a bad packet ends the run, not just the link
            self.failure = exc
            self.main.cancel()
        finally:
            self.reader = self.writer = None
            writer.close()
            self.lost.set()

    async def on_packet(self, packet: bytes):
        if packet[0] == PACKET_DATA:
            channel = struct.unpack_from("<I", packet, 1)[0]
            if channel == self.raw_channel and packet[5:] == b"\xff":
                self.stats["acks"] += 1
            return
        action, body = decode_message(packet)
        if action == Action.REGISTER_CLIENT:
            await self.on_register(body)
            return
        if not self.conn_registered:
            raise Failure(f"a {action.name} message came before the registration reply")
        self.received += 1
        self.conn_received += 1
        if action == Action.CONTROL_EVENT:
            self.on_event(body)
        elif action == Action.UPDATE_CONTROL:
            target = self.index.get(body["id"])
            if target is None:
                raise Failure(f"an update for unknown control {body['id']}")
            merge(target, body["props"], self.index)
            if body["id"] == self.slider_id:
                self.drag_values.append(("update", body["props"]["value"]))
        elif action == Action.INVOKE_METHOD:
            call_id = body["call_id"]
            if call_id in self.replies_seen:
                raise Failure(f"the reply to call {call_id} came twice")
            self.replies_seen.add(call_id)
            if call_id in self.drag_calls:
                self.drag_calls.discard(call_id)
                self.check_drag()
            future = self.pending.pop(call_id, None)
            if future is not None and not future.done():
                # What had arrived by then, this reply included: later packets of the same
                # read are handled before the caller resumes.
                future.set_result({**body, "received_by_then": self.received,
                                   "on_this_link": self.conn_received})

    def on_event(self, body):
        target, name, data = body.get("target"), body.get("name"), body.get("data")
        if name == "click" and target == self.button_id:
            self.clicks += 1
        elif name == "change" and target == self.slider_id:
            self.drag_values.append(("change", data))
        elif name == "data_channel_open" and target == self.raw_id:
            self.raw_channel = data["channel_id"] if isinstance(data, dict) else None

    async def on_register(self, body):
        # The peer stays "down" a little longer, changing its tree meanwhile: those
        # changes reach the client only through the registration reply.
        if self.conn_count > 1:
            # Longer than any press or drag, so those end before the rebuilt page replaces them.
            await asyncio.sleep(self.rng.uniform(0.1, 0.4))
            for _ in range(self.rng.randint(0, 200)):
                self.random_patch()
                self.stats["peer_queued_patches"] += 1
        page_patch = {"views": self.views_wire()}
        if self.conn_count == 1:
            # The services go once: sent again they would be rebuilt, ending a press under way.
            page_patch["_services"] = to_wire(self.page.props["_services"])
        self.send(Action.REGISTER_CLIENT, {"session_id": "soak", "page_patch": page_patch, "error": None})
        self.conn_registered = True
        self.registered.set()

    async def call(self, name: str, args: dict | None = None, cut_at: float | None = None):
        """Invoke a Tester method; returns a future of the reply body (None when cut mid-packet)."""
        self.call_seq += 1
        call_id = f"c{self.call_seq}"
        self.stats["calls"] += 1
        future = asyncio.get_running_loop().create_future()
        if cut_at is None:
            self.pending[call_id] = future
        else:
            future.set_result(None)  # the client never saw it
        self.send(Action.INVOKE_METHOD, {"control_id": TESTER_ID, "call_id": call_id, "name": name,
                                         "args": args or {}, "timeout": CALL_TIMEOUT}, cut_at)
        return future

    async def answer(self, name: str, args: dict | None = None, timeout: float = CALL_TIMEOUT):
        reply = await asyncio.wait_for(await self.call(name, args), timeout)
        self.last_reply = reply
        if reply.get("error"):
            raise Failure(f"Tester.{name} failed: {reply['error']}")
        return reply.get("result")

    async def finder(self, key):
        if key not in self.finders:
            found = await self.answer("find_by_key", {"key": key})
            self.finders[key] = found["id"]
        return {"finder": self.finders[key]}

    # --- the run --------------------------------------------------------------
    async def check_sync(self):
        """Quiet the load, then compare trees and message counts with the client."""
        await self.settle()
        snap = await self.answer("session_snapshot")
        self.stats["checks"] += 1
        client_views = visible(snap["tree"].get("views"))
        peer_views = visible(self.views_wire())
        diff = first_difference(client_views, peer_views)
        if diff:
            raise Failure(f"after registration {self.conn_count} the trees differ at {diff}")
        # The snapshot's own reply was produced after the count was taken.
        received = self.last_reply["received_by_then"] - 1
        missing = snap["produced"] - received
        if missing < self.in_flight_lost:
            raise Failure(f"the client produced {snap['produced']} messages, the peer received {received}: "
                          "some arrived twice")
        if self.unanswered > missing:
            raise Failure(f"the client stopped answering: {self.unanswered} calls got no reply")
        # What waited in the client's queue comes first on a new connection, all of it.
        queued = snap["flushed"] - self.stats["flushed"]
        on_this_link = self.last_reply["on_this_link"] - 1
        if on_this_link < queued:
            raise Failure(f"{queued} messages waited for registration {self.conn_count}; "
                          f"{on_this_link} arrived")
        # The rest went missing in flight: written just before a cut, when the peer had
        # stopped listening. Nothing acknowledges messages, so nothing can resend them.
        self.in_flight_lost = missing
        self.stats["flushed"] = snap["flushed"]
        if not 0 <= self.clicks_expected - self.clicks <= self.in_flight_lost:
            raise Failure(f"{self.clicks_expected} presses made {self.clicks} clicks")

    def check_drag(self):
        """A drag to the right sends each new value once, rising: as updates and as events."""
        values = self.drag_values
        self.drag_values = []
        for kind in ("update", "change"):
            seen = [v for k, v in values if k == kind]
            if any(b <= a for a, b in zip(seen, seen[1:])):
                raise Failure(f"slider {kind}s not rising once each: {seen}")

    async def settle(self):
        if self.pending:
            await asyncio.wait(list(self.pending.values()), timeout=5)
        for call_id, future in list(self.pending.items()):
            # Answered just before a cut and lost with the link, or never answered: the
            # message counts of the next check tell which.
            del self.pending[call_id]
            future.set_result({"lost": True})
            self.unanswered += 1
            if call_id in self.drag_calls:
                self.drag_calls.discard(call_id)
                self.check_drag()
        await self.answer("pump", {"count": 2})

    def rss_kb(self, pid):
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    async def start_gesture(self):
        """A press or a drag that ends later: its messages may be made while the link is down."""
        if self.gesture is not None and not self.gesture.done():
            return
        if self.rng.random() < 0.5:
            self.clicks_expected += 1
            self.gesture = await self.call("long_press", {**await self.finder("button"),
                                                          "duration": self.rng.randint(20, 150)})
            return
        # From the slider's centre to past its right end: each new value once, rising.
        self.gesture = await self.call("drag", {**await self.finder("slider"), "dx": 320, "dy": 0,
                                                "steps": self.rng.randint(5, 25),
                                                "interval_ms": self.rng.randint(2, 10)})
        self.drag_calls.add(f"c{self.call_seq}")

    async def run(self):
        self.main = asyncio.current_task()
        self.failure = None
        try:
            await self.drive()
        except asyncio.CancelledError:
            if self.failure is None:
                raise
            raise self.failure from None

    async def drive(self):
        args = self.args
        server = await asyncio.start_server(self.serve, "127.0.0.1", 0)
        port = server.sockets[0].getsockname()[1]
        env = {**os.environ, "QM_TEST_HOOKS": "1"}
        log = open(args.log, "wb")
        client = subprocess.Popen([args.client, f"tcp://127.0.0.1:{port}"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=subprocess.STDOUT)
        started = time.monotonic()
        try:
            await asyncio.wait_for(self.registered.wait(), 60)
            await self.answer("pump_and_settle", {"timeout_ms": 20000}, timeout=30)
            await self.finder("button")
            await self.finder("slider")
            await self.check_sync()
            cuts_at = sorted(self.rng.sample(range(1, args.patches), args.cuts)) if args.cuts else []
            warm_rss = None
            warm_at = args.patches // 10
            batch = 0
            while self.stats["patches"] < args.patches:
                if client.poll() is not None:
                    raise Failure(f"the client ended with status {client.returncode}")
                if cuts_at and self.stats["patches"] >= cuts_at[0]:
                    cuts_at.pop(0)
                    await self.cut()
                    continue
                # A batch of patches, then some other traffic.
                n = min(self.rng.randint(50, 400), args.patches - self.stats["patches"])
                for _ in range(n):
                    self.send(Action.PATCH_CONTROL, self.random_patch())
                self.stats["patches"] += n
                batch += 1
                if self.raw_channel is not None and batch % 3 == 0:
                    pixels = bytes(self.rng.getrandbits(8) for _ in range(16))
                    self.writer.write(frame(encode_data_frame(self.raw_channel, b"\x04" + struct.pack("<II", 2, 2) + pixels)))
                    self.stats["frames"] += 1
                if batch % 10 == 0:
                    await self.start_gesture()
                await self.writer.drain()
                if batch % 25 == 0:
                    # The client keeps answering under load.
                    await self.answer("pump", {"count": 1})
                if warm_rss is None and self.stats["patches"] >= warm_at:
                    await self.settle()
                    warm_rss = self.rss_kb(client.pid)
                if args.seconds and time.monotonic() - started > args.seconds:
                    break
            await self.check_sync()
            end_rss = self.rss_kb(client.pid)
            elapsed = time.monotonic() - started
            self.report(elapsed, warm_rss or end_rss, end_rss)
            if warm_rss and end_rss > warm_rss * 1.10:
                raise Failure(f"resident memory grew from {warm_rss} kB to {end_rss} kB")
        finally:
            if client.poll() is None:
                client.send_signal(signal.SIGTERM)
                try:
                    client.wait(10)
                except subprocess.TimeoutExpired:
                    client.kill()
            server.close()
            log.close()

    async def cut(self):
        """Cut the link at a random point, with messages queued on both sides."""
        self.stats["cuts"] += 1
        self.registered.clear()
        await self.start_gesture()
        await self.writer.drain()
        await asyncio.sleep(self.rng.uniform(0, 0.01))
        # Often in the middle of a packet: the client must drop the partial one.
        if self.rng.random() < 0.5:
            self.stats["cut_mid_packet"] += 1
            self.send(Action.PATCH_CONTROL, self.random_patch(), cut_at=self.rng.random())
        self.writer.write_eof()
        await asyncio.wait_for(self.lost.wait(), 30)
        await asyncio.wait_for(self.registered.wait(), 30)
        await self.check_sync()

    def report(self, elapsed, warm_rss, end_rss):
        s = self.stats
        print(f"soak: {elapsed:.0f} s, {s['patches']} patches ({s['rebuilds']} column rebuilds, "
              f"{s['peer_queued_patches']} made while down), {s['calls']} method calls, "
              f"{self.clicks} clicks, {s['frames']} data frames ({s['acks']} acknowledged)")
        print(f"soak: {s['cuts']} cuts ({s['cut_mid_packet']} inside a packet), {self.conn_count} connections, "
              f"{s['checks']} tree checks; {s['flushed']} messages made while down delivered, 0 lost; "
              f"{self.in_flight_lost} sent just before a cut lost in flight")
        print(f"soak: resident memory {warm_rss} kB after warm-up, {end_rss} kB at the end "
              f"({(end_rss - warm_rss) * 100.0 / warm_rss:+.1f}%)")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--client", required=True)
    parser.add_argument("--patches", type=int, default=1_000_000)
    parser.add_argument("--cuts", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=0, help="stop the load after this long (0: no limit)")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--log", default="soak-client.log")
    args = parser.parse_args()
    print(f"soak: seed {args.seed}, client log in {args.log}", flush=True)
    try:
        asyncio.run(Peer(args).run())
    except Failure as exc:
        print(f"soak: FAILED: {exc}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
