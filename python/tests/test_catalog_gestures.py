"""The gesture and canvas classes: what goes on the wire, and the draw example's strokes."""

import importlib.util
from pathlib import Path

import pytest

import ruvo
from ruvo import canvas as cv

from test_session import run_app
from fake_client import FakeClient


def test_canvas_shapes_are_their_own_classes():
    # Shape names shared with controls stay apart: ruvo.Text is the control, cv.Text the shape.
    assert cv.Text is not ruvo.Text and cv.Text(1, 2, "hi").type == "Text"
    line = cv.Line(0, 1, 10, 11, cv.Paint("red", style="stroke", stroke_width=2, stroke_dash_pattern=[4, 2]))
    assert line.wire_props() == {"x1": 0, "y1": 1, "x2": 10, "y2": 11,
                                 "paint": {"color": "red", "style": "stroke", "stroke_width": 2,
                                           "stroke_dash_pattern": [4, 2]}}
    path = cv.Path([cv.MoveTo(0, 0), cv.ArcTo(10, 0, radius=5, clockwise=False), cv.Close()])
    assert [e["_type"] for e in path.elements] == ["MoveTo", "ArcTo", "Close"]
    assert cv.Gradient.sweep((5, 5), ["red", "blue"], rotation=1.0) == {
        "_type": "sweep", "center": [5, 5], "colors": ["red", "blue"], "rotation": 1.0}
    with pytest.raises(TypeError):
        cv.Circle(1, 2, radius="big")


@pytest.mark.parametrize("cls, events, methods", [
    (ruvo.GestureDetector, ["pan_update", "secondary_tap", "right_pan_update", "multi_tap", "scroll"], []),
    (ruvo.Draggable, ["drag_start", "drag_complete"], []),
    (ruvo.DragTarget, ["will_accept", "accept", "move", "leave"], []),
    (ruvo.Dismissible, ["dismiss", "update", "confirm_dismiss", "resize"], ["confirm_dismiss"]),
    (ruvo.InteractiveViewer, ["interaction_update", "transform_changed"], ["zoom", "pan", "reset", "get_transform"]),
    (ruvo.KeyboardListener, ["key_down", "key_up", "key_repeat"], ["focus"]),
    (ruvo.WindowDragArea, ["drag_start", "drag_end", "double_tap"], []),
    (ruvo.Canvas, ["resize"], ["capture", "get_capture", "clear_capture"]),
])
def test_events_and_methods(cls, events, methods):
    control = cls(ruvo.Text("x")) if cls is not ruvo.Canvas else cls([])
    for event in events:
        setattr(control, "on_" + event, lambda e: None)
        assert control.wire_props()["on_" + event] is True
    for method in methods:
        assert callable(getattr(control, method))


def test_draw_adds_one_line_per_pan_update():
    path = Path(__file__).resolve().parents[2] / "examples" / "draw" / "main.py"
    spec = importlib.util.spec_from_file_location("example_draw", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)

    async def drive(address):
        client = await FakeClient.connect(address)
        await client.register()
        surface = await client.wait_for("GestureDetector")
        canvas = client.find("Canvas")
        await client.event(surface.id, "pan_start", {"l": {"x": 10, "y": 10}, "g": {"x": 10, "y": 60}})
        for x in (20, 30, 40):
            await client.event(surface.id, "pan_update", {"l": {"x": x, "y": 10}, "g": {"x": x, "y": 60}})
        await client.wait_until(lambda: len(client.find("Canvas").props.get("shapes", [])) == 3)
        await client.event(surface.id, "pan_end", {})
        undo = client.find("IconButton", tooltip="Undo")
        await client.event(undo.id, "click")
        await client.wait_until(lambda: client.find("Canvas").props.get("shapes", []) == [])
        await client.close()
        assert canvas.id == client.find("Canvas").id

    run_app(module.main, "tcp://127.0.0.1:0", drive)
