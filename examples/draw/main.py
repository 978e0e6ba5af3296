"""A small paint program: draw with the mouse, pick a colour and a width, undo, save as PNG."""

import asyncio
import os

import ruvo
from ruvo import Icons
from ruvo import canvas as cv

COLOURS = ["#212121", "#e53935", "#1e88e5", "#43a047", "#fdd835"]


def main(page: ruvo.Page):
    page.title = "Draw"
    page.padding = 0

    strokes: list[list[cv.Line]] = []  # each stroke is the lines of one drag, for undo
    pen = {"colour": COLOURS[0], "width": 4.0, "last": None}
    status = ruvo.Text("Draw with the mouse", size=12)
    canvas = ruvo.Canvas(expand=True)

    def redraw():
        canvas.shapes = [line for stroke in strokes for line in stroke]
        page.update()

    def start(e):
        pen["last"] = (e.l["x"], e.l["y"])
        strokes.append([])

    def move(e):
        if pen["last"] is None or not strokes:
            return
        x, y = e.l["x"], e.l["y"]
        line = cv.Line(*pen["last"], x, y, cv.Paint(pen["colour"], style="stroke", stroke_width=pen["width"],
                                                      stroke_cap="round"))
        strokes[-1].append(line)
        canvas.shapes.append(line)  # one new shape: only its patch goes to the client
        pen["last"] = (x, y)
        page.update()

    def end(e):
        pen["last"] = None
        if strokes and not strokes[-1]:
            strokes.pop()  # a click without a move draws nothing

    def undo(e):
        if strokes:
            strokes.pop()
            redraw()

    def clear(e):
        strokes.clear()
        redraw()

    async def save(e):
        # The client renders the drawing into an image and hands over its PNG bytes.
        await canvas.capture()
        png = await canvas.get_capture()
        await canvas.clear_capture()  # the shapes stay the drawing; the capture was for the file
        if not png:
            status.value = "Nothing to save yet"
        else:
            path = os.path.abspath("drawing.png")
            await asyncio.to_thread(_write, path, png)
            status.value = f"Saved {path}"
        page.update()

    def choose(colour):
        def handler(e):
            pen["colour"] = colour
            status.value = f"Colour {colour}"
            page.update()
        return handler

    def set_width(e):
        pen["width"] = float(e.data)

    toolbar = ruvo.Row(
        [ruvo.IconButton(Icons.UNDO, tooltip="Undo", on_click=undo),
         ruvo.IconButton(Icons.DELETE_OUTLINE, tooltip="Clear", on_click=clear),
         ruvo.IconButton(Icons.SAVE, tooltip="Save as PNG", on_click=save)]
        + [ruvo.Container(width=24, height=24, bgcolor=c, border_radius=12, on_click=choose(c)) for c in COLOURS]
        + [ruvo.Slider(min=1, max=20, value=4, width=160, on_change=set_width), status],
        spacing=8,
    )
    surface = ruvo.GestureDetector(canvas, on_pan_start=start, on_pan_update=move, on_pan_end=end,
                                   mouse_cursor="precise", expand=True, key="surface")
    page.add(ruvo.Column([ruvo.Container(toolbar, padding=8), surface], expand=True, spacing=0))


def _write(path: str, data: bytes):
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    ruvo.run(main)
