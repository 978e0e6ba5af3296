"""Gestures: taps and pans, drag and drop, swipe to dismiss, pan and zoom, keys, a window drag strip."""

import ruvo
from ruvo import Icons


def main(page: ruvo.Page):
    page.title = "Gestures"
    page.scroll = "auto"
    page.padding = 16

    log = ruvo.Text("Try the boxes below", size=13)

    def say(text):
        log.value = text
        page.update()

    def section(title, *controls):
        return ruvo.Column([ruvo.Text(title, size=16, weight="w500"), *controls], spacing=8)

    # 1. A detector: taps of each button, a box that follows pans, the wheel.
    puck = ruvo.Container(width=40, height=40, bgcolor="#7e57c2", border_radius=20, left=80, top=30)

    def pan(e):
        puck.left = max(0, min(260, (puck.left or 0) + e.ld["x"]))
        puck.top = max(0, min(60, (puck.top or 0) + e.ld["y"]))
        page.update()

    pad = ruvo.GestureDetector(
        ruvo.Container(ruvo.Stack([puck], width=300, height=100), bgcolor="#ede7f6", border_radius=8),
        on_tap=lambda e: say(f"tap at {e.l['x']:.0f}, {e.l['y']:.0f}"),
        on_secondary_tap=lambda e: say("right click"),
        on_double_tap=lambda e: say("double tap"),
        on_long_press_start=lambda e: say("long press"),
        on_pan_update=pan, drag_interval=10,
        on_scroll=lambda e: say(f"scrolled {e.sd['y']:+.0f}"),
        mouse_cursor="move", key="pad",
    )

    # 2. Drag and drop: fruit goes in the basket, stones do not.
    basket_count = ruvo.Text("Basket: 0", size=14)
    basket = {"n": 0}

    def dropped(e):
        basket["n"] += 1
        basket_count.value = f"Basket: {basket['n']}"
        page.update()

    def chip(label, group, colour):
        face = ruvo.Container(ruvo.Text(label, color="white"), bgcolor=colour, padding=10, border_radius=16)
        return ruvo.Draggable(face, group=group, content_when_dragging=ruvo.Container(width=60, height=36))

    target = ruvo.DragTarget(
        ruvo.Container(basket_count, width=140, height=80, bgcolor="#fff3e0", border_radius=8, alignment={"x": 0, "y": 0}),
        group="fruit", on_accept=dropped,
        on_will_accept=lambda e: say("the basket takes it" if e.accept else "not in the basket"),
    )
    dnd = ruvo.Row([chip("Apple", "fruit", "#e53935"), chip("Pear", "fruit", "#7cb342"), chip("Stone", "rock", "#757575"),
                    target], spacing=12)

    # 3. Swipe to dismiss, asking first for the last one.
    items = ruvo.Column(spacing=4)

    async def confirm(e):
        await e.control.confirm_dismiss(dismiss=e.direction == "startToEnd")
        say("kept it: swipe right to delete" if e.direction != "startToEnd" else "deleted")

    def gone(e):
        items.controls.remove(e.control)
        page.update()

    for n in range(1, 4):
        items.controls.append(ruvo.Dismissible(
            ruvo.Container(ruvo.Text(f"Message {n}"), padding=12, bgcolor="#e3f2fd", width=320),
            background=ruvo.Container(ruvo.Icon(Icons.DELETE), bgcolor="#ef9a9a", padding=12),
            secondary_background=ruvo.Container(ruvo.Icon(Icons.ARCHIVE), bgcolor="#a5d6a7", padding=12),
            on_dismiss=gone, on_confirm_dismiss=confirm if n == 3 else None,
        ))

    # 4. Pan and zoom, by hand or by buttons.
    grid = ruvo.Column([ruvo.Row([ruvo.Container(width=38, height=38, bgcolor="#90caf9" if (r + c) % 2 else "#1565c0")
                                  for c in range(8)], spacing=2) for r in range(5)], spacing=2)
    viewer = ruvo.InteractiveViewer(grid, width=320, height=200, max_scale=4, boundary_margin=40, key="viewer")

    async def zoom(factor):
        await viewer.zoom(factor)
        say(f"scale {await viewer.get_scale():.2f}")

    zoom_bar = ruvo.Row([
        ruvo.IconButton(Icons.ZOOM_IN, on_click=lambda e: zoom(1.5)),
        ruvo.IconButton(Icons.ZOOM_OUT, on_click=lambda e: zoom(1 / 1.5)),
        ruvo.IconButton(Icons.RESTART_ALT, on_click=lambda e: viewer.reset(animation_duration=300)),
    ])

    # 5. Keys, once the box has the focus (click it or press Tab).
    keys = ruvo.KeyboardListener(
        ruvo.Container(ruvo.Text("Press a key"), padding=12, bgcolor="#f1f8e9", width=320),
        autofocus=True, on_key_down=lambda e: say(f"key down: {e.key!r}"),
    )

    # 6. A strip that moves the window; double-click it to maximise.
    strip = ruvo.WindowDragArea(ruvo.Container(ruvo.Text("Drag the window here", color="white"), bgcolor="#37474f",
                                               padding=8), on_double_tap=lambda e: say(e.data))

    page.add(strip, log, ruvo.Row([
        ruvo.Column([section("Gesture detector", pad), section("Drag and drop", dnd), section("Keyboard", keys)],
                    spacing=16),
        ruvo.Column([section("Swipe to dismiss", items), section("Pan and zoom", viewer, zoom_bar)], spacing=16),
    ], spacing=32, vertical_alignment="start"))


if __name__ == "__main__":
    ruvo.run(main)
