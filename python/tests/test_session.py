import asyncio
import logging
import sys
import threading
import time

import pytest

import ruvo
from ruvo.app import App, serve
from ruvo.wire import Action, pack

from client_model import apply_patch
from fake_client import FakeClient


KINDS = ["tcp", "unix", "websocket"]


@pytest.fixture(params=KINDS)
def address(request, tmp_path):
    """A loopback address of each kind the app serves."""
    return {"tcp": "tcp://127.0.0.1:0", "unix": str(tmp_path / "app.sock"),
            "websocket": "http://127.0.0.1:0/app/"}[request.param]


def run_app(main, address, script):
    """Serve main at address on a fresh loop and run the async test script against it."""
    async def body():
        app = App(main, asyncio.get_running_loop())
        server, client_address = await serve(app, address)
        try:
            await asyncio.wait_for(script(client_address), 20)
        finally:
            server.close()
            app.shutdown()
    asyncio.run(body())


def counter_app(page):
    count = ruvo.Text("0")
    threads = []

    def plus(e):
        threads.append(threading.get_ident())
        count.value = str(int(count.value) + 1)
        page.update()

    async def minus():  # a handler may ignore the event
        count.value = str(int(count.value) - 1)
        count.update()

    page.title = "counter"
    page.add(count, ruvo.Button("+", on_click=plus), ruvo.Button("-", on_click=minus))
    page.session_threads = threads


def test_register_events_and_patches(address):
    async def script(addr):
        client = await FakeClient.connect(addr)
        reply = await client.register()
        assert reply["page_patch"]["views"][0]["_c"] == "View"
        assert reply["page_patch"]["window"]["_i"] == 2
        text = await client.wait_for("Text", value="0")
        plus = client.find("Button", content="+")
        minus = client.find("Button", content="-")
        assert plus.props["on_click"] is True and client.page.props["title"] == "counter"
        await client.event(plus.id, "click")
        await client.wait_for("Text", value="1")
        await client.event(minus.id, "click")
        await client.event(minus.id, "click")
        await client.wait_for("Text", value="-1")
        assert client.index[text.id].props["value"] == "-1"
        await client.close()
    run_app(counter_app, address, script)


def test_client_updates_reach_python_objects_and_are_not_sent_back(address):
    seen = []

    def main(page):
        field = ruvo.TextField(label="Name")
        echo = ruvo.Text("")

        def changed(e):
            seen.append((e.data, field.value))
            echo.value = "hello " + field.value
            page.update()
        field.on_change = changed
        page.add(field, echo)

    async def script(addr):
        client = await FakeClient.connect(addr)
        await client.register()
        field = await client.wait_for("TextField", label="Name")
        await client.update(field.id, {"value": "Ada"})
        await client.event(field.id, "change", "Ada")
        await client.wait_for("Text", value="hello Ada")
        # the field's own value came from the client, so no patch touched it
        assert "value" not in field.props
        await client.update(1, {"width": 1024.0, "media": {"device_pixel_ratio": 2.0}})
        await client.close()

    run_app(main, address, script)
    assert seen == [("Ada", "Ada")]


def test_method_calls_results_errors_and_timeouts(address):
    def main(page):
        out = ruvo.Text("")

        async def go(e):
            results = []
            results.append(await page.clipboard.get())
            try:
                await page.clipboard.set("x")
            except ruvo.MethodError as exc:
                results.append(str(exc))
            try:
                await page.window.center(timeout=0.3)
            except TimeoutError as exc:
                results.append("timeout" if "center" in str(exc) else str(exc))
            out.value = "|".join(results)
            page.update()
        def from_thread(e):  # a plain handler waits on a call through run_task
            out.value = "sync " + page.run_task(page.clipboard.get).result(timeout=5)
            page.update()
        page.add(out, ruvo.Button("go", on_click=go), ruvo.Button("sync", on_click=from_thread))

    async def script(addr):
        client = await FakeClient.connect(addr)
        await client.register()
        button = await client.wait_for("Button", content="go")
        await client.event(button.id, "click")
        call = await client.expect(Action.INVOKE_METHOD)
        clipboard = client.index[call["control_id"]]
        assert clipboard.type == "Clipboard" and call["name"] == "get" and call["timeout"] == 10
        assert client.page.props["_services"].props["_services"] == [clipboard]
        await client.send(Action.INVOKE_METHOD, {"control_id": clipboard.id, "call_id": call["call_id"],
                                                 "result": "clip", "error": None})
        call = await client.expect(Action.INVOKE_METHOD)
        assert call["args"] == {"data": "x"}
        await client.send(Action.INVOKE_METHOD, {"control_id": clipboard.id, "call_id": call["call_id"],
                                                 "result": None, "error": "Exception: denied"})
        call = await client.expect(Action.INVOKE_METHOD)
        assert (call["control_id"], call["name"], call["args"]) == (2, "center", None)
        await client.wait_for("Text", value="clip|Exception: denied|timeout")
        # the late answer to the timed-out call is dropped, the session goes on
        await client.send(Action.INVOKE_METHOD, {"control_id": 2, "call_id": call["call_id"],
                                                 "result": None, "error": None})
        await client.event(client.find("Button", content="sync").id, "click")
        call = await client.expect(Action.INVOKE_METHOD)
        await client.send(Action.INVOKE_METHOD, {"control_id": clipboard.id, "call_id": call["call_id"],
                                                 "result": "S", "error": None})
        await client.wait_for("Text", value="sync S")
        await client.close()

    run_app(main, address, script)


def test_bad_input_is_dropped_and_the_session_goes_on(address, caplog):
    caplog.set_level(logging.WARNING, logger="ruvo")

    async def script(addr):
        client = await FakeClient.connect(addr)
        await client.send_raw(b"\x00\xc1")                        # not MessagePack
        await client.send_raw(b"")                                # empty packet
        await client.send_raw(b"\x07junk")                        # unknown packet type
        await client.send_raw(b"\x00" + pack([9, {}]))            # unknown action
        await client.send_raw(b"\x00" + pack({"not": "a list"}))
        await client.event(3, "click")                            # before registration
        await client.register()
        text = await client.wait_for("Text", value="0")
        plus = client.find("Button", content="+")
        await client.event(999999, "click")                       # unknown control
        await client.send(Action.CONTROL_EVENT, {"target": "x"})  # malformed body
        await client.update(424242, {"value": "x"})               # unknown control
        await client.update(text.id, "not a map")
        await client.update(plus.id, {"on_click": False})        # handlers are not the client's
        await client.send(Action.INVOKE_METHOD, {"call_id": "nope", "result": 1})
        await client.send(Action.PATCH_CONTROL, {"id": 1, "patch": []})  # wrong direction
        await client.event(plus.id, "click")
        await client.wait_for("Text", value="1")
        await client.close()

    run_app(counter_app, address, script)
    dropped = [r.getMessage() for r in caplog.records if r.name == "ruvo"]
    assert sum("dropped" in m for m in dropped) >= 8


def test_a_slow_handler_does_not_block_others_and_clients_have_own_sessions():
    def main(page):
        slow_text, fast_text = ruvo.Text("slow"), ruvo.Text("fast")

        def slow(e):
            time.sleep(1.0)
            slow_text.value = "slow done"
            page.update()

        async def fast(e):
            fast_text.value = f"fast done {page.session_id[:4]}"
            page.update()
        page.add(slow_text, fast_text, ruvo.Button("slow", on_click=slow), ruvo.Button("fast", on_click=fast))

    async def script(addr):
        one, two = await FakeClient.connect(addr), await FakeClient.connect(addr)
        await one.register()
        await two.register()
        assert one.session_id != two.session_id
        for client in (one, two):
            await client.wait_for("Text", value="fast")
        slow = one.find("Button", content="slow")
        await one.event(slow.id, "click")
        await one.event(one.find("Button", content="fast").id, "click")
        await one.wait_for("Text", value=f"fast done {one.session_id[:4]}")
        assert one.find("Text", value="slow done") is None    # still sleeping
        await one.wait_for("Text", value="slow done")
        assert two.find("Text", value="slow done") is None    # other session untouched
        await one.close()
        await two.close()

    run_app(main, "tcp://127.0.0.1:0", script)


def test_routes_views_and_view_pop():
    routes, pages = [], []

    def main(page):
        def route_change(e):
            routes.append(e.route)
            page.views = [ruvo.View(route="/", controls=[ruvo.Text("home")])]
            if e.route == "/settings":
                page.views.append(ruvo.View(route="/settings", controls=[ruvo.Text("settings")]))
            page.update()

        def view_pop(e):
            page.views.pop()
            page.go(page.views[-1].route)
        page.on_route_change = route_change
        page.on_view_pop = view_pop
        pages.append(page)
        page.go(page.route)

    async def script(addr):
        client = await FakeClient.connect(addr)
        await client.register(route="/settings")
        await client.wait_for("Text", value="settings")
        assert [v.props["route"] for v in client.page.props["views"]] == ["/", "/settings"]
        await client.event(1, "view_pop", {"route": "/settings"})
        call = await client.expect(Action.INVOKE_METHOD)
        assert (call["control_id"], call["name"], call["args"]) == (1, "push_route", {"route": "/"})
        # the client echoes the new route as it does after any navigation
        await client.update(1, {"route": "/"})
        await client.event(1, "route_change", {"route": "/"})
        await client.send(Action.INVOKE_METHOD, {"control_id": 1, "call_id": call["call_id"],
                                                 "result": None, "error": None})
        await client.wait_until(lambda: [v.props["route"] for v in client.page.props["views"]] == ["/"])
        # Two quick navigations: late echoes of the first must not bring its views back.
        pages[0].go("/settings")
        pages[0].go("/")
        for route in ("/settings", "/"):
            call = await client.expect(Action.INVOKE_METHOD)
            assert call["args"] == {"route": route}
            await client.update(1, {"route": route})
            await client.event(1, "route_change", {"route": route})
        while len(routes) < 4:
            await asyncio.sleep(0.01)
        assert pages[0].route == "/"  # echoes of the earlier push do not move it back
        await client.event(1, "route_change", {"route": "/settings"})  # the user navigates
        while len(routes) < 5:
            await asyncio.sleep(0.01)
        await client.close()

    run_app(main, "tcp://127.0.0.1:0", script)
    assert routes == ["/settings", "/", "/settings", "/", "/settings"]


def test_errors_of_app_code_reach_the_client_with_the_apps_own_traceback():
    def open_db():
        raise ValueError("no database")

    def main(page):
        def save(e):
            raise KeyError("title")
        page.add(ruvo.Button("Save", on_click=save))
        page.update()
        open_db()

    async def script(addr):
        client = await FakeClient.connect(addr)
        await client.register()
        # main failed: the page is lost, so the crash is fatal (no "fatal" key).
        crash = await client.expect(Action.SESSION_CRASHED)
        assert "fatal" not in crash
        first, traceback = crash["message"].split("\n", 1)
        assert first == "ValueError: no database"
        assert traceback.startswith("Traceback (most recent call last):")
        assert "in main" in traceback and "in open_db" in traceback
        assert "ruvo" + "/session.py" not in traceback  # ruvo's frames lead nowhere useful

        # A handler failed: the page still works, and the client is told so.
        await client.event(client.find("Button").id, "click")
        crash = await client.expect(Action.SESSION_CRASHED)
        assert crash["fatal"] is False
        assert crash["message"].startswith("KeyError: 'title'\nTraceback")
        assert "in save" in crash["message"]
        await client.close()

    run_app(main, "tcp://127.0.0.1:0", script)


def test_data_channels_carry_frames_both_ways(address):
    got = []

    def main(page):
        image = ruvo.RawImage(width=10, height=10)

        def opened(e):
            assert image.data_channel("frames") is e.channel
            e.channel.on_message = lambda payload: (got.append(payload), e.channel.send(payload[::-1]))
            e.channel.send(b"\x03")
        image.on_data_channel_open = opened
        page.add(image)

    async def script(addr):
        client = await FakeClient.connect(addr)
        await client.register()
        image = await client.wait_for("RawImage")
        await client.send_raw(b"\x01\x07\x00\x00\x00early")        # no such channel yet: dropped
        await client.event(image.id, "data_channel_open", {"channel_name": "frames", "channel_id": 7})
        assert await asyncio.wait_for(client.frames.get(), 5) == (7, b"\x03")
        await client.send_raw(b"\x01\x07\x00")                     # malformed: dropped
        for payload in (b"\xff", b"", b"abc"):
            await client.send_raw(b"\x01\x07\x00\x00\x00" + payload)
        for payload in (b"\xff", b"", b"cba"):
            assert await asyncio.wait_for(client.frames.get(), 5) == (7, payload)
        await client.close()

    run_app(main, address, script)
    assert got == [b"\xff", b"", b"abc"]


def test_a_client_going_away_ends_its_session_work():
    seen = []

    async def main(page):
        page.on_disconnect = lambda e: seen.append("disconnect")
        clock = ruvo.Text("0")
        page.add(clock)
        try:
            while True:
                await asyncio.sleep(0.01)
                clock.value = str(int(clock.value) + 1)
                page.update()
        except asyncio.CancelledError:
            seen.append("cancelled")
            raise

    async def script(addr):
        client = await FakeClient.connect(addr)
        await client.register()
        await client.wait_for("Text", value="3")
        await client.close()
        for _ in range(200):
            if len(seen) == 2:
                break
            await asyncio.sleep(0.01)

    run_app(main, "tcp://127.0.0.1:0", script)
    assert sorted(seen) == ["cancelled", "disconnect"]


def test_updates_from_many_threads_reach_the_client_in_a_consistent_order():
    def main(page):
        texts = [ruvo.Text("0") for _ in range(6)]
        column = ruvo.Column(list(texts))
        page.add(column)

        def work(i):
            for n in range(1, 41):
                texts[i].value = str(n)
                if n % 10 == 0:
                    column.controls.reverse()  # structure changes race with value changes
                    page.update()
                else:
                    texts[i].update()
        for i in range(len(texts)):
            page.run_thread(work, i)

    async def script(addr):
        client = await FakeClient.connect(addr)
        await client.register()
        await client.wait_until(lambda: len(client.find_all("Text", value="40")) == 6, timeout=15)
        await client.close()

    run_app(main, "tcp://127.0.0.1:0", script)


def test_a_burst_of_updates_goes_out_as_one_patch_before_what_follows_it():
    rows = 300

    def main(page):
        column = ruvo.Column()

        async def fill(e):
            for i in range(rows):  # each add asks for an update
                column.controls.append(ruvo.Text(f"row {i}"))
                column.update()
            await page.window.center()  # must find every row on the client

        def spoil(e):
            page.add(ruvo.Text("kept"), ruvo.Control("Widget", weight=object()))

        page.add(column, ruvo.Button("fill", on_click=fill), ruvo.Button("spoil", on_click=spoil))

    async def script(addr):
        client = await FakeClient.connect(addr)
        await client.register()
        await client.event((await client.wait_for("Button", content="fill")).id, "click")
        patches = 0
        while (message := await client.recv())[0] != Action.INVOKE_METHOD:
            assert message[0] == Action.PATCH_CONTROL
            apply_patch(client.index[message[1]["id"]], message[1]["patch"], client.index)
            patches += 1
        assert patches == 1
        shown = client.find("Column").props["controls"]
        assert [t.props["value"] for t in shown] == [f"row {i}" for i in range(rows)]

        # A value that cannot be sent is shown as an error of the app, and what came
        # before it in the same burst still arrives.
        await client.event(client.find("Button", content="spoil").id, "click")
        crash = await client.expect(Action.SESSION_CRASHED)
        assert crash["fatal"] is False and "cannot send a value of type object" in crash["message"]
        assert client.find("Text", value="kept") is not None
        await client.close()

    run_app(main, "tcp://127.0.0.1:0", script)


def test_an_embedded_client_gets_what_the_program_prints():
    def main(page):
        def talk(e):
            print("hello from the app")
            print("and a warning", file=sys.stderr)
        page.add(ruvo.Button("talk", on_click=talk))

    async def script(addr):
        host = await FakeClient.connect(addr)
        await host.register(embedded=True)
        plain = await FakeClient.connect(addr)
        await plain.register()
        button = await host.wait_for("Button", content="talk")
        await host.event(button.id, "click")
        said = [await host.expect(Action.PYTHON_OUTPUT) for _ in range(4)]
        assert [(o["text"], o["is_stderr"]) for o in said] == [
            ("hello from the app", False), ("\n", False), ("and a warning", True), ("\n", True)]
        await host.close()
        with pytest.raises(asyncio.TimeoutError):  # a client with a console of its own is not sent it
            await plain.expect(Action.PYTHON_OUTPUT, timeout=0.3)
        await plain.close()
    run_app(main, "tcp://127.0.0.1:0", script)


def _wraps(func):
    import functools

    @functools.wraps(func)
    def wrapper(*args):
        return func(*args)
    return wrapper


class _Handlers:
    def method(self, e):
        return e

    def bare_method(self):
        return "bare"

    def __call__(self, e=None):
        return e


async def _async_handler(e):
    return e


@pytest.mark.parametrize("handler, gets_event, is_async", [
    (lambda e: e, True, False),
    (lambda: "bare", False, False),
    (lambda *args: args[0], True, False),
    (lambda e=1: e, True, False),
    (lambda *, key=None: "bare", False, False),
    (_Handlers().method, True, False),
    (_Handlers().bare_method, False, False),
    (_Handlers(), True, False),
    (_wraps(lambda: "bare"), False, False),  # the signature is the wrapped function's
    (_async_handler, True, True),
])
def test_a_handler_gets_the_event_only_when_it_takes_an_argument(handler, gets_event, is_async):
    import inspect
    from ruvo.session import _call, _is_coroutine_function

    result = _call(handler, "event")
    if inspect.iscoroutine(result):
        result = asyncio.run(result)
    assert result == ("event" if gets_event else "bare")
    assert _is_coroutine_function(handler) is is_async
