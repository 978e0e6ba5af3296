"""Screen readers see and drive every control: the accessible tree of a real client, its
actions and its focus events, read through AT-SPI on a private accessibility bus."""

import asyncio
import concurrent.futures
import importlib.util
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import ruvo  # noqa: E402
import ruvo.testing  # noqa: E402
from ruvo import Icons  # noqa: E402
from ruvo.app import find_client  # noqa: E402

from atspi_stack import AtspiStack, Events  # noqa: E402

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

# pyatspi itself still calls libatspi's deprecated interface getters.
pytestmark = pytest.mark.filterwarnings("ignore::DeprecationWarning")


@pytest.fixture(scope="module")
def reader():
    try:
        find_client()
    except FileNotFoundError as exc:
        pytest.skip(f"no quillmoss client: {exc}")
    pytest.importorskip("gi")
    stack = AtspiStack()
    try:
        import pyatspi  # reads the bus address set by the stack
        yield Reader(pyatspi)
    finally:
        stack.stop()


class Reader:
    """pyatspi, called on one thread of its own so the app's loop keeps running."""

    def __init__(self, pyatspi):
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=1)

    async def call(self, fn, *args):
        def run():
            # libatspi keeps its cache (the apps, names, states) current from the events
            # GLib's loop delivers; take them in first.
            while self.context.iteration(False):
                pass
            return fn(*args)
        return await asyncio.get_running_loop().run_in_executor(self.pool, run)

    def app(self, wait: float = 5.0):
        deadline = time.monotonic() + wait
        while True:
            desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                child = desktop.getChildAtIndex(i)
                if child is not None and child.name == "quillmoss":
                    return child
            assert time.monotonic() < deadline, "the client is not on the accessibility bus"
            while self.context.iteration(False):
                pass
            time.sleep(0.05)

    def nodes(self):
        """Every node under the client, in reading order: (role, name, node)."""
        out = []

        def walk(node, depth):
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is None:
                    continue
                out.append((child.getRoleName(), child.name, child))
                if depth < 40:
                    walk(child, depth + 1)
        walk(self.app(), 0)
        return out

    def states(self, node) -> set[str]:
        ss = node.getState()
        return {self.pyatspi.stateToString(s) for s in ss.getStates()}

    async def find(self, role: str, name: str, *, wait: float = 5.0, index: int = 0):
        """The node of that role and name (the index-th), waiting until it shows."""
        loop = asyncio.get_running_loop()
        deadline = loop.time() + wait
        while True:
            found = [n for r, nm, n in await self.call(self.nodes) if r == role and nm == name]
            if len(found) > index:
                return found[index]
            if loop.time() > deadline:
                tree = [(r, nm) for r, nm, _ in await self.call(self.nodes)]
                raise AssertionError(f"no {role} {name!r} (#{index}) in {tree}")
            await asyncio.sleep(0.05)

    async def gone(self, role: str, name: str, wait: float = 5.0):
        loop = asyncio.get_running_loop()
        deadline = loop.time() + wait
        while any(r == role and nm == name for r, nm, _ in await self.call(self.nodes)):
            assert loop.time() < deadline, f"{role} {name!r} is still there"
            await asyncio.sleep(0.05)

    async def act(self, node, action: str):
        def run():
            actions = node.queryAction()
            names = [actions.getName(i) for i in range(actions.nActions)]
            assert action in names, f"{node.name!r} offers {names}, not {action!r}"
            assert actions.doAction(names.index(action))
        await self.call(run)

    async def set_text(self, node, text: str):
        await self.call(lambda: node.queryEditableText().setTextContents(text))


def gallery(page: ruvo.Page):
    clicks = ruvo.Text("Clicked 0 times")
    ticks = ruvo.Text("Not ticked")

    def clicked(e):
        clicks.value = f"Clicked {int(clicks.value.split()[1]) + 1} times"
        page.update()

    def renamed(e):
        page.title = "Gallery (renamed)"
        clicked(e)

    def ticked(e):
        ticks.value = "Ticked" if e.control.value else "Not ticked"
        page.update()

    page.title = "Gallery"
    page.add(
        ruvo.Text("Gallery"),
        ruvo.Text(spans=[ruvo.TextSpan(text="Read "), ruvo.TextSpan(text="more", on_click=renamed)]),
        ruvo.Button("Press me", on_click=clicked, tooltip="Counts presses"),
        ruvo.IconButton(icon=Icons.SEARCH, tooltip="Search", on_click=clicked),
        ruvo.Checkbox(label="Remember me", value=False, on_change=ticked),
        ruvo.Switch(label="Dark mode", value=True),
        ruvo.RadioGroup(value="coffee", content=ruvo.Column([
            ruvo.Radio(value="tea", label="Tea"), ruvo.Radio(value="coffee", label="Coffee")])),
        ruvo.Slider(value=0.25, min=0, max=1, tooltip="Volume"),
        ruvo.TextField(label="Name", value="Ada"),
        ruvo.Icon(Icons.STAR, semantics_label="Starred"),
        ruvo.Icon(Icons.STAR),
        ruvo.Semantics(ruvo.Container(width=20, height=20, bgcolor="red"), label="Red square",
                       hint="Only decoration"),
        ruvo.Checkbox(label="Locked option", disabled=True),
        clicks,
        ticks,
    )


def test_tree_actions_and_focus(reader):
    async def scenario(t):
        r = reader
        # Roles, names, descriptions and states, in reading order.
        expected = [
            ("label", "Gallery", "", set()),
            ("push button", "Press me", "Counts presses", {"enabled", "focusable"}),
            ("push button", "Search", "Search", {"enabled", "focusable"}),
            ("check box", "Remember me", "", {"enabled", "focusable"}),
            ("check box", "Dark mode", "", {"checked", "enabled", "focusable"}),
            ("radio button", "Tea", "", {"enabled", "focusable"}),
            ("radio button", "Coffee", "", {"checked", "enabled", "focusable"}),
            ("slider", "Volume", "Volume", {"focusable"}),
            ("text", "Name", "", {"editable", "focusable"}),
            ("image", "Starred", "", set()),
            ("panel", "Red square", "Only decoration", set()),
            ("check box", "Locked option", "", set()),
            ("label", "Clicked 0 times", "", set()),
        ]
        nodes = await r.call(r.nodes)
        shown = [(role, name) for role, name, _ in nodes]
        assert [(role, name) for role, name, *_ in expected] == [p for p in shown if p in
                                                                  {(e[0], e[1]) for e in expected}], shown
        assert ("image", "") not in shown, "a picture without a label is decoration"
        for role, name, description, states in expected:
            node = await r.find(role, name)
            assert await r.call(lambda: node.description) == description, name
            have = await r.call(r.states, node)
            assert states <= have, f"{name}: {states - have} missing from {have}"
        remember = await r.find("check box", "Remember me")
        assert "checked" not in await r.call(r.states, remember)
        locked = await r.find("check box", "Locked option")
        assert "enabled" not in await r.call(r.states, locked)
        slider = await r.find("slider", "Volume")
        assert await r.call(lambda: slider.queryValue().currentValue) == pytest.approx(0.25)
        name_field = await r.find("text", "Name")
        assert await r.call(lambda: name_field.queryText().getText(0, -1)) == "Ada"

        # Actions reach the backend, and the tree follows its patches.
        await r.act(await r.find("push button", "Press me"), "Press")
        await r.find("label", "Clicked 1 times")
        await r.act(await r.find("push button", "Search"), "Press")
        await r.find("label", "Clicked 2 times")
        # The window is named by the page's title and follows it; a link drawn inside a text
        # is a node of its own, pressed like a button.
        window = await r.call(lambda: r.app().getChildAtIndex(0))
        assert await r.call(lambda: window.name) == "Gallery"
        await r.act(await r.find("link", "more"), "Press")
        await r.find("label", "Clicked 3 times")
        loop = asyncio.get_running_loop()
        deadline = loop.time() + 5
        while await r.call(lambda: window.name) != "Gallery (renamed)":
            assert loop.time() < deadline, await r.call(lambda: window.name)
            await asyncio.sleep(0.05)
        await r.act(remember, "Toggle")
        await r.find("label", "Ticked")
        assert "checked" in await r.call(r.states, await r.find("check box", "Remember me"))
        await r.act(slider, "Increase")
        await t.pump_and_settle()
        assert await r.call(lambda: slider.queryValue().currentValue) > 0.25

        # Tab moves the focus through the controls in reading order, and each move is reported.
        events = await r.call(Events, r.pyatspi, "object:state-changed:focused")
        try:
            # The app hears of a new listener over the bus and sends nothing before; on a
            # loaded machine the first key could beat that news.
            await asyncio.sleep(0.3)
            await t.pump_and_settle()
            for _ in range(3):
                await t.key_down("Tab")
                await t.key_up("Tab")
                await t.pump_and_settle()
            seen = await r.call(events.pump, 0.5)
        finally:
            await r.call(events.stop)
        focused = [(role, name) for kind, role, name, gained in seen if gained]
        assert focused[:3] == [("push button", "Press me"), ("push button", "Search"),
                               ("check box", "Remember me")], seen

    ruvo.testing.run(gallery, scenario)


def load_example(name):
    spec = importlib.util.spec_from_file_location(f"a11y_example_{name}", EXAMPLES / name / "main.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.main


def test_todo_through_atspi_alone(reader):
    async def scenario(t):
        r = reader
        field = await r.find("text", "What needs to be done?")
        await r.set_text(field, "Buy milk")
        await r.act(await r.find("push button", "Add"), "Press")
        task = await r.find("check box", "Buy milk")
        await r.find("label", "1 item left")
        assert "checked" not in await r.call(r.states, task)

        await r.act(task, "Toggle")
        await r.find("label", "0 items left")
        assert "checked" in await r.call(r.states, await r.find("check box", "Buy milk"))

        # The task's own Delete: the first one after its checkbox.
        nodes = await r.call(r.nodes)
        at = next(i for i, (role, name, _) in enumerate(nodes) if (role, name) == ("check box", "Buy milk"))
        delete = next(n for role, name, n in nodes[at:] if (role, name) == ("push button", "Delete"))
        await r.act(delete, "Press")
        await r.gone("check box", "Buy milk")

    ruvo.testing.run(load_example("todo"), scenario)
