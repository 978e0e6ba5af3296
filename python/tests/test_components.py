"""Components with state: minimal patches, effects and their clean-up, keyed lists."""

import pytest

import ruvo
from ruvo.patch import REPLACE
from ruvo.wire import Action

from fake_client import FakeClient
from test_session import run_app

ADDRESS = "tcp://127.0.0.1:0"


async def connect(addr):
    client = await FakeClient.connect(addr)
    await client.register()
    return client


def test_a_state_change_sends_one_patch_of_that_component_only():
    @ruvo.component
    def Counter(label: str):
        count, set_count = ruvo.use_state(0)
        return ruvo.Row([ruvo.Text(f"{label}: {count}"),
                         ruvo.Button("+", on_click=lambda e: set_count(lambda c: c + 1))])

    def main(page):
        page.add(Counter("a"), Counter("b"), ruvo.TextField(value="typed"))

    async def script(addr):
        client = await connect(addr)
        a = await client.wait_for("Text", value="a: 0")
        b = client.find("Text", value="b: 0")
        plus = next(row.props["controls"][1] for row in client.find_all("Row")
                    if row.props["controls"][0] is a)
        await client.event(plus.id, "click")
        patch = await client.expect(Action.PATCH_CONTROL)
        # Rooted at the first component, one replaced value, the same control on the client.
        assert client.index[patch["id"]].type == "C"
        assert [op[0] for op in patch["patch"][1:]] == [REPLACE]
        assert patch["patch"][1][2:] == ["value", "a: 1"]
        assert client.index[a.id].props["value"] == "a: 1" and client.find("Text", value="a: 1") is a
        await client.event(plus.id, "click")
        await client.wait_for("Text", value="a: 2")
        assert b.props["value"] == "b: 0"
        await client.close()
    run_app(main, ADDRESS, script)


def test_effects_run_after_showing_and_clean_up_on_change_and_removal():
    log = []

    @ruvo.component
    def Clock(zone: str):
        ruvo.use_effect(lambda: log.append(f"every render {zone}"))

        def subscribe():
            log.append(f"subscribe {zone}")
            return lambda: log.append(f"unsubscribe {zone}")
        ruvo.use_effect(subscribe, [zone])
        return ruvo.Text(zone)

    @ruvo.component
    def Screen():
        zone, set_zone = ruvo.use_state("UTC")
        shown, set_shown = ruvo.use_state(True)
        return ruvo.Column([
            Clock(zone) if shown else ruvo.Text("off"),
            ruvo.Button("zone", on_click=lambda e: set_zone("CET")),
            ruvo.Button("hide", on_click=lambda e: set_shown(False)),
        ])

    def main(page):
        page.add(Screen())

    async def script(addr):
        client = await connect(addr)
        await client.wait_for("Text", value="UTC")
        await client.wait_until(lambda: len(log) == 2)
        assert log == ["every render UTC", "subscribe UTC"]
        await client.event(client.find("Button", content="zone").id, "click")
        await client.wait_until(lambda: len(log) == 5)
        assert log[2:] == ["every render CET", "unsubscribe UTC", "subscribe CET"]
        await client.event(client.find("Button", content="hide").id, "click")
        await client.wait_for("Text", value="off")
        await client.wait_until(lambda: len(log) == 6)
        assert log[5:] == ["unsubscribe CET"]
        await client.close()
    run_app(main, ADDRESS, script)


def test_keyed_items_keep_their_state_and_controls_when_reordered():
    @ruvo.component
    def Item(name: str):
        done, set_done = ruvo.use_state(False)
        return ruvo.Checkbox(label=name, value=done, on_change=lambda e: set_done(not done))

    @ruvo.component
    def List():
        names, set_names = ruvo.use_state(["a", "b", "c"])
        return ruvo.Column([Item(n, key=n) for n in names] + [
            ruvo.Button("reverse", on_click=lambda e: set_names(list(reversed(names))))])

    def main(page):
        page.add(List())

    async def script(addr):
        client = await connect(addr)
        await client.wait_for("Checkbox", label="a")
        before = {c.props["label"]: c.id for c in client.find_all("Checkbox")}
        await client.event(before["a"], "change")
        await client.wait_for("Checkbox", label="a", value=True)
        await client.event(client.find("Button", content="reverse").id, "click")
        patch = await client.expect(Action.PATCH_CONTROL)
        column = client.find("Column")
        order = [client.index[c.props["_b"].id].props["label"] if c.type == "C" else None
                 for c in column.props["controls"]][:3]
        assert order == ["c", "b", "a"]
        # Moves, not new controls: the same checkboxes, "a" still ticked.
        assert {c.props["label"]: c.id for c in client.find_all("Checkbox")} == before
        assert client.find("Checkbox", label="a").props["value"] is True
        assert all(op[0] == 3 for op in patch["patch"][1:]), patch
        await client.close()
    run_app(main, ADDRESS, script)


def test_a_re_render_keeps_what_the_user_typed_into_an_uncontrolled_field():
    @ruvo.component
    def Form():
        clicks, set_clicks = ruvo.use_state(0)
        return ruvo.Column([ruvo.TextField(label=f"clicked {clicks}"),
                            ruvo.Button("click", on_click=lambda e: set_clicks(clicks + 1))])

    def main(page):
        page.add(Form())

    async def script(addr):
        client = await connect(addr)
        field = await client.wait_for("TextField", label="clicked 0")
        await client.update(field.id, {"value": "hello"})
        field.props["value"] = "hello"
        await client.event(client.find("Button", content="click").id, "click")
        await client.wait_for("TextField", label="clicked 1")
        assert client.find("TextField") is field and field.props["value"] == "hello"
        await client.close()
    run_app(main, ADDRESS, script)


@pytest.mark.parametrize("hook", [lambda: ruvo.use_state(1), lambda: ruvo.use_ref(),
                                  lambda: ruvo.use_effect(lambda: None)])
def test_hooks_outside_a_component_say_where_they_belong(hook):
    with pytest.raises(RuntimeError, match="only inside a component function"):
        hook()


def test_a_component_must_return_a_control():
    @ruvo.component
    def Broken():
        return "text"
    with pytest.raises(TypeError, match="returned str, not a control"):
        Broken().wire_props()
