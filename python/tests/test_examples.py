"""The example apps, driven by the scripted client."""

import importlib.util
from pathlib import Path

import pytest

from ruvo.wire import Action

from fake_client import FakeClient
from test_session import run_app

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def load(name):
    spec = importlib.util.spec_from_file_location(f"example_{name}", EXAMPLES / name / "main.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.main


async def counter(client):
    await client.register()
    field = await client.wait_for("TextField", value="0")
    plus = client.find("Button", content="+")
    await client.event(plus.id, "click")
    await client.wait_for("TextField", value="1")
    await client.update(field.id, {"value": "41"})
    await client.event(plus.id, "click")
    await client.wait_for("TextField", value="42")


async def todo(client):
    await client.register()
    new = await client.wait_for("TextField", hint_text="What needs to be done?")
    for name in ("milk", "bread"):
        await client.update(new.id, {"value": name})
        await client.event(new.id, "submit", name)
        await client.wait_for("Checkbox", label=name)
    await client.wait_for("Text", value="2 items left")
    milk = client.find("Checkbox", label="milk")
    await client.update(milk.id, {"value": True})
    await client.event(milk.id, "change", True)
    await client.wait_for("Text", value="1 item left")
    await client.event(client.find("TextButton", content="Active").id, "click")
    await client.wait_until(lambda: client.find("Checkbox", label="milk") is None)
    assert client.find("Checkbox", label="bread")


async def form(client):
    await client.register()
    name = await client.wait_for("TextField", label="Name")
    email, age = client.find("TextField", label="E-mail"), client.find("TextField", label="Age")
    await client.event(name.id, "blur")
    await client.wait_for("TextField", label="Name", error_text="Please enter your name")
    for field, value in ((name, "Ada"), (email, "ada@example.org"), (age, "36")):
        await client.update(field.id, {"value": value})
        await client.event(field.id, "change", value)
    await client.wait_until(lambda: "error_text" not in client.find("TextField", label="Name").props)
    terms = client.find("Checkbox", label="I accept the terms")
    await client.update(terms.id, {"value": True})
    await client.event(terms.id, "change", True)
    submit = await client.wait_for("FilledButton", content="Sign up", disabled=False)
    await client.event(submit.id, "click")
    await client.wait_for("Text", value="Welcome, Ada!")
    assert client.find("SnackBar", open=True).props["content"] == "Signed up as ada@example.org"


async def routing(client):
    await client.register(route="/store/2")
    await client.wait_for("Text", value="This is the Chair.")
    routes = [v.props["route"] for v in client.page.props["views"]]
    assert routes == ["/", "/store", "/store/2"]
    kept = [v.id for v in client.page.props["views"][:2]]
    await client.event(1, "view_pop", {"route": "/store/2"})
    call = await client.expect(Action.INVOKE_METHOD)
    assert call["args"] == {"route": "/store"}
    await client.wait_until(lambda: len(client.page.props["views"]) == 2)
    assert [v.id for v in client.page.props["views"]] == kept  # the views below were not rebuilt
    await client.update(1, {"route": "/store"})
    await client.event(1, "route_change", {"route": "/store"})
    tile = client.find("ListTile", title="Desk")
    await client.event(tile.id, "click")
    call = await client.expect(Action.INVOKE_METHOD)
    assert call["args"] == {"route": "/store/3"}
    await client.wait_for("Text", value="This is the Desk.")


async def player(client):
    import datetime

    await client.register()
    path = await client.wait_for("TextField", label="Audio file")
    await client.update(path.id, {"value": "/music/song.ogg"})
    await client.event(path.id, "submit", "/music/song.ogg")
    audio = await client.wait_for("Audio", src="/music/song.ogg", autoplay=True)
    await client.event(audio.id, "loaded")
    await client.event(audio.id, "duration_change", {"duration": datetime.timedelta(minutes=3, seconds=5)})
    await client.wait_for("Text", value="3:05")
    await client.event(audio.id, "state_change", {"state": "playing"})
    play = await client.wait_for("IconButton", tooltip="Pause")
    await client.event(audio.id, "position_change", {"position": 61000})
    await client.wait_for("Slider", value=61000)
    await client.wait_for("Text", value="1:01")

    # The user drags the thumb: the player seeks where it was let go.
    slider = client.find("Slider", value=61000)
    await client.event(slider.id, "change_start")
    await client.update(slider.id, {"value": 120000})
    await client.event(slider.id, "change_end", 120000)
    call = await client.expect(Action.INVOKE_METHOD)
    assert (call["control_id"], call["name"], call["args"]) == (audio.id, "seek", {"position": 120000})
    await client.send(Action.INVOKE_METHOD, {"control_id": audio.id, "call_id": call["call_id"],
                                             "result": None, "error": None})
    await client.event(play.id, "click")
    call = await client.expect(Action.INVOKE_METHOD)
    assert (call["name"], call["args"]) == ("pause", None)


async def gallery_dialogs(client):
    import datetime

    await client.register()
    await client.wait_for("Text", value="Open something")
    await client.event(client.find("FilledButton", content="Alert").id, "click")
    alert = await client.wait_for("AlertDialog", open=True)
    # The user closes it: the client writes "open" back, then sends "dismiss".
    await client.update(alert.id, {"open": False})
    await client.event(alert.id, "dismiss")
    await client.wait_for("Text", value="Alert dismissed")
    await client.event(client.find("OutlinedButton", content="Date").id, "click")
    picker = await client.wait_for("DatePicker", open=True)
    picked = datetime.datetime(2024, 5, 17, tzinfo=datetime.timezone.utc)
    await client.update(picker.id, {"value": picked, "open": False})
    await client.event(picker.id, "change", picked)
    await client.wait_for("Text", value="Date: 2024-05-17 00:00:00+00:00")
    await client.event(client.find("FilledTonalButton", content="With action").id, "click")
    snack = await client.wait_for("SnackBar", open=True)
    assert snack.props["action"] == "Undo" and snack.props["content"] == "Photo deleted"


async def device(client):
    await client.register()
    await client.wait_for("Text", value="Device services")

    async def answer(expected_name, expected_args, result=None, error=None):
        call = await client.expect(Action.INVOKE_METHOD)
        assert (call["name"], call["args"]) == (expected_name, expected_args)
        await client.send(Action.INVOKE_METHOD, {"control_id": call["control_id"], "call_id": call["call_id"],
                                                 "result": result, "error": error})

    await client.event(client.find("OutlinedButton", content="Copy to clipboard").id, "click")
    await answer("set", {"data": "Hello from ruvo"})
    await answer("get", None, "Hello from ruvo")
    await client.wait_for("Text", value="'Hello from ruvo'")
    # A service's failure is shown as its error text.
    await client.event(client.find("OutlinedButton", content="Keep screen awake").id, "click")
    await answer("is_enabled", None, False)
    await answer("enable", None, error="Exception: No screen saver is running to keep the screen awake")
    await client.wait_for("Text", value="error: Exception: No screen saver is running to keep the screen awake")
    # The note goes out as an in-memory file; a desktop without a portal answers unavailable.
    await client.event(client.find("OutlinedButton", content="Share as a file").id, "click")
    unavailable = {"status": "unavailable", "raw": "No desktop portal with a mail composer is running"}
    await answer("share_files", {"files": [{"data": list(b"Hello from ruvo"), "name": "note.txt",
                                            "mime_type": "text/plain"}], "text": "A note"}, unavailable)
    await client.wait_for("Text", value=repr(unavailable))
    battery = client.find("Battery")
    assert battery.props["on_state_change"] is True


async def gallery_data(client):
    await client.register()
    await client.wait_for("Text", value="1000 shown, 0 selected")
    price = client.find("DataColumn", label="Price")
    await client.event(price.id, "sort", {"ci": 2, "asc": False})
    await client.wait_for("DataTable", sort_column_index=2, sort_ascending=False)
    await client.event(client.find("SearchBar").id, "change", "0999")
    await client.wait_for("Text", value="1 shown, 0 selected")
    row = client.find("DataTable").props["rows"][0]
    await client.event(row.id, "select_change", True)
    await client.wait_for("Text", value="1 shown, 1 selected")


async def gallery_pickers(client):
    await client.register()
    await client.wait_for("Text", value="Fruit: Cherry")
    await client.event(client.find("CupertinoPicker").id, "change", 5)
    await client.wait_for("Text", value="Fruit: Kiwi")
    await client.event(client.find("CupertinoTimerPicker").id, "change", 150)
    await client.wait_for("Text", value="Timer: 0:02:30")
    await client.event(client.find("GestureDetector").id, "tap")
    call = await client.expect(Action.INVOKE_METHOD)
    assert call["args"] == {"route": "/lemon"}
    await client.update(1, {"route": "/lemon"})
    await client.event(1, "route_change", {"route": "/lemon"})
    await client.wait_until(lambda: [v.props["route"] for v in client.page.props["views"]] == ["/", "/lemon"])
    assert [h.props["tag"] for h in client.find_all("Hero")] == ["lemon", "lemon"]


async def files_sensors(client):
    await client.register()
    picker = await client.wait_for("FilePicker")
    await client.event(client.find("FilledTonalButton", content="Pick files").id, "click")
    call = await client.expect(Action.INVOKE_METHOD)
    assert (call["control_id"], call["name"]) == (picker.id, "pick_files")
    assert call["args"]["allow_multiple"] is True
    await client.send(Action.INVOKE_METHOD, {"control_id": picker.id, "call_id": call["call_id"], "error": None,
                                             "result": [{"id": 0, "name": "a.txt", "path": "/tmp/a.txt",
                                                         "size": 3, "bytes": None}]})
    await client.wait_for("Text", value="a.txt (3 bytes)")
    await client.event(picker.id, "upload", {"file_name": "a.txt", "progress": 0.5, "error": None})
    await client.wait_for("Text", value="a.txt: 50 %")
    gyro = client.find("Gyroscope")
    await client.event(gyro.id, "error", {"message": "No Gyroscope sensor found on this machine"})
    await client.wait_for("Text", value="No Gyroscope sensor found on this machine")
    await client.event(client.find("ShakeDetector").id, "shake")
    await client.wait_for("Text", value="Shaken 1 time.")


@pytest.mark.parametrize("name,script", [("counter", counter), ("todo", todo), ("form", form),
                                         ("routing", routing), ("player", player),
                                         ("gallery_dialogs", gallery_dialogs), ("device", device),
                                         ("gallery_data", gallery_data), ("gallery_pickers", gallery_pickers),
                                         ("files_sensors", files_sensors)])
def test_example(name, script):
    async def drive(address):
        client = await FakeClient.connect(address)
        await script(client)
        await client.close()
    run_app(load(name), "tcp://127.0.0.1:0", drive)
