"""Hot reload: a saved file patches the live page; errors show over the last good page."""

import asyncio
import textwrap

from ruvo.app import App, serve
from ruvo.dev import AppFiles, watch
from ruvo.wire import Action

from fake_client import FakeClient

MAIN = '''
import ruvo
from words import GREETING


def main(page):
    count = ruvo.Text("0")

    def plus(e):
        count.value = str(int(count.value) + 1)
        page.update()
    page.title = "reload"
    page.add(ruvo.Text(GREETING), ruvo.TextField(label="Name"), count, ruvo.Button("+", on_click=plus))
'''


def test_saving_a_file_patches_the_live_page_and_errors_show_until_fixed(tmp_path):
    (tmp_path / "main.py").write_text(MAIN)
    words = tmp_path / "words.py"
    words.write_text('GREETING = "one"\n')

    def save(text):
        words.write_text(textwrap.dedent(text))

    async def body():
        files = AppFiles(str(tmp_path / "main.py"))
        app = App(files.load(), asyncio.get_running_loop())
        watcher = asyncio.ensure_future(watch(app, files, interval=0.05))
        server, address = await serve(app, "tcp://127.0.0.1:0")
        try:
            client = await FakeClient.connect(address)
            await client.register()
            greeting = await client.wait_for("Text", value="one")
            field = client.find("TextField")
            plus = client.find("Button")
            await client.update(field.id, {"value": "typed"})
            field.props["value"] = "typed"
            await client.event(plus.id, "click")
            await client.wait_for("Text", value="1")

            save('GREETING = "two"\n')
            patch = await client.expect(Action.PATCH_CONTROL)
            # Replaced values on the same controls: the new greeting, and the count the new run
            # starts from; the typed text and the title are not touched.
            assert [op[0::2] for op in patch["patch"][1:]] == [[0, "value"], [0, "value"]], patch
            assert [op[3] for op in patch["patch"][1:]] == ["two", "0"]
            assert client.find("Text", value="two") is greeting and client.find("TextField") is field
            assert field.props["value"] == "typed" and client.page.props["title"] == "reload"
            await client.event(plus.id, "click")  # the new run's handlers are live
            await client.wait_for("Text", value="1")

            save("GREETING = (\n")
            banner = await client.wait_until(lambda: client.find("Text", value="Reload failed: the last "
                                                                               "good page is still running"))
            trace = next(t.props["value"] for t in client.find_all("Text") if "SyntaxError" in
                         str(t.props.get("value")))
            assert "words.py" in trace and "ruvo/dev.py" not in trace
            await client.event(plus.id, "click")  # the old page still works beneath it
            await client.wait_for("Text", value="2")

            save('GREETING = "three"\n')
            await client.wait_for("Text", value="three")
            assert client.find("Text", value=banner.props["value"]) is None
            assert field.props["value"] == "typed"
            await client.close()
        finally:
            watcher.cancel()
            server.close()
            app.shutdown()
    asyncio.run(asyncio.wait_for(body(), 30))


def test_a_page_function_that_raises_keeps_the_old_page(tmp_path):
    (tmp_path / "main.py").write_text(MAIN)
    (tmp_path / "words.py").write_text('GREETING = "one"\n')

    async def body():
        files = AppFiles(str(tmp_path / "main.py"))
        app = App(files.load(), asyncio.get_running_loop())
        watcher = asyncio.ensure_future(watch(app, files, interval=0.05))
        server, address = await serve(app, "tcp://127.0.0.1:0")
        try:
            client = await FakeClient.connect(address)
            await client.register()
            await client.wait_for("Text", value="one")
            (tmp_path / "main.py").write_text(MAIN.replace("page.title", "1 / 0\n    page.title"))
            await client.wait_until(lambda: any("ZeroDivisionError" in str(t.props.get("value"))
                                                for t in client.find_all("Text")))
            assert client.find("Text", value="one") and client.find("Button")
            await client.close()
        finally:
            watcher.cancel()
            server.close()
            app.shutdown()
    asyncio.run(asyncio.wait_for(body(), 30))
