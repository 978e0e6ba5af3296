"""A small app the client draws today, and a scenario that drives it.

Imports only ruvo: the packaged test loads this file inside the client's interpreter.
"""

import struct
import zlib

import ruvo
from ruvo.testing import MethodError


def clicker(page: ruvo.Page):
    count = ruvo.Text("0", key="count")
    status = ruvo.Text("idle")

    def bump(e):
        count.value = str(int(count.value) + 1)
        page.update()

    def held(e):
        status.value = "held"
        page.update()

    def hover(e):
        status.value = "inside" if e.data in (True, "true") else "outside"
        page.update()

    page.add(ruvo.Column([
        count,
        ruvo.Container(ruvo.Icon("add"), key="plus", tooltip="Add one", width=80, height=40,
                       bgcolor="#0000ff", on_click=bump, on_hover=hover),
        status,
        ruvo.Button("Hold me", on_long_press=held),
    ]))


def pixel(png: bytes, x: int, y: int) -> tuple[int, int, int]:
    """One pixel of an 8-bit RGB or RGBA PNG (enough for the client's screenshots)."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, channels = 8, b"", 0, 0
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        data = png[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, _, depth, colour = struct.unpack(">IIBB", data[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += data
        pos += 12 + length
    raw, stride = zlib.decompress(idat), width * channels
    rows, prev = [], bytearray(stride)
    for row in range(y + 1):
        line = raw[row * (stride + 1):(row + 1) * (stride + 1)]
        kind, cur = line[0], bytearray(line[1:])
        for i in range(stride):
            a = cur[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            if kind == 1:
                cur[i] = (cur[i] + a) & 255
            elif kind == 2:
                cur[i] = (cur[i] + b) & 255
            elif kind == 3:
                cur[i] = (cur[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(cur)
        prev = cur
    return tuple(rows[y][x * channels:x * channels + 3])


async def scenario(t):
    count = await t.find_by_key("count")
    assert count.count == 1 and (await t.find_by_text("0")).count == 1
    plus = await t.find_by_tooltip("Add one")
    assert [b.width for b in plus.bounds] == [80]
    assert (await t.find_by_key("plus")).bounds == plus.bounds
    assert (await t.find_by_icon("add")).count == 1
    assert not await t.find_by_text("nothing like this")

    # Taps reach the app and its answer reaches the screen.
    for expected in ("1", "2"):
        await t.tap(plus)
        assert (await t.find_by_text(expected, wait=5)).count == 1
    await t.mouse_hover(plus)
    assert await t.find_by_text("inside", wait=5)
    await t.long_press(await t.find_by_text("Hold me"))
    assert await t.find_by_text("held", wait=5)

    png = await t.take_screenshot()
    x, y = (int(v) for v in plus.bounds[0].center)
    assert pixel(png, x, y) != (255, 255, 255)
    left, top = int(plus.bounds[0].left) + 2, int(plus.bounds[0].top) + 2
    assert pixel(png, left, top) == (0, 0, 255)

    # Errors of the client come back as MethodError with the reason and what was looked for.
    missing = await t.find_by_text("nothing like this")
    try:
        await t.tap(missing)
    except MethodError as exc:
        assert "matches no control on screen" in str(exc) and "text='nothing like this'" in str(exc), str(exc)
    else:
        raise AssertionError("a tap on nothing succeeded")


async def failing_scenario(t):
    assert (await t.find_by_text("no such text")).count == 1
