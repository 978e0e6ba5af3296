"""The draw and gestures examples in the real client, driven by real drags, wheel turns,
pinches and keys."""

from pathlib import Path

from e2e_support import load_example, require_renderers, run
from kit_app import pixel


def dark(rgb) -> bool:
    return sum(rgb) < 200


async def draw(t):
    await require_renderers(t)
    surface = await t.find_by_key("surface")
    x, y = (int(v) for v in surface.bounds[0].center)
    stroke = [(-100 + 10 * i, 0) for i in range(21)]
    await t.drag_path(surface, stroke)
    assert dark(pixel(await t.take_screenshot(), x, y))
    await t.tap(await t.find_by_tooltip("Undo"))
    assert not dark(pixel(await t.take_screenshot(), x, y))
    await t.drag_path(surface, stroke)
    await t.tap(await t.find_by_tooltip("Save as PNG"))
    assert await t.find_by_text("Saved", substring=True, wait=5)
    # Saving goes through a capture that is cleared again: the stroke is drawn once, still there.
    assert dark(pixel(await t.take_screenshot(), x, y))


def test_draw(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    run(load_example("draw"), draw)
    saved = Path(tmp_path, "drawing.png").read_bytes()
    assert saved[:8] == b"\x89PNG\r\n\x1a\n"


async def gallery(t):
    await require_renderers(t)
    pad = await t.find_by_key("pad")
    await t.tap(pad)
    assert await t.find_by_text("tap at", substring=True, wait=5)
    await t.scroll(pad, dy=50)
    assert await t.find_by_text("scrolled +50", wait=5)
    await t.drag_path(pad, [(0, 0), (-40, 0), (-60, 0)], button="right")
    await t.key_down("A")
    await t.key_up("A")
    assert await t.find_by_text("key down: 'A'", wait=5)
    viewer = await t.find_by_key("viewer")
    await t.pinch(viewer, 10.0)
    await t.tap(await t.find_by_text("Apple"))  # nothing dropped by a tap
    assert await t.find_by_text("Basket: 0")
    apple, basket = (await t.find_by_text("Apple")).bounds[0], (await t.find_by_text("Basket: 0")).bounds[0]
    dx, dy = basket.center[0] - apple.center[0], basket.center[1] - apple.center[1]
    await t.drag_path(await t.find_by_text("Apple"), [(dx * i / 10, dy * i / 10) for i in range(1, 11)])
    assert await t.find_by_text("Basket: 1", wait=5)


def test_gallery_gestures():
    run(load_example("gallery_gestures"), gallery)
