"""Icons, images from several sources, a streamed raw image, avatars, markdown and progress."""

import asyncio
import base64
import struct
import zlib

import ruvo

SVG_LOGO = (
    '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">'
    '<circle cx="32" cy="32" r="30" fill="#6750a4"/>'
    '<path d="M18 34 l10 10 l18 -22" stroke="white" stroke-width="6" fill="none" stroke-linecap="round"/>'
    "</svg>"
)

DOCUMENT = """\
# Markdown

Text with *emphasis*, **strength**, ~~strikes~~ and `inline code`.

- a list item
- [x] a finished task
- [ ] an open one

```python
def greet(name):
    return f"Hello, {name}!"  # a comment
```

| Control | Shows |
|---------|------:|
| Icon | glyphs |
| Image | pictures |
"""


def checker_png(size=48, cell=8):
    """A small PNG made here, so the gallery needs no files beside it."""
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            dark = (x // cell + y // cell) % 2
            row += bytes((0x21, 0x96, 0xF3) if dark else (0xBB, 0xDE, 0xFB))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")


def raw_frame(width, height, phase):
    """Opcode 4: width and height, then RGBA pixels."""
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes(((x * 8 + phase) % 256, (y * 8) % 256, (phase * 2) % 256, 255))
    return b"\x04" + struct.pack("<II", width, height) + bytes(pixels)


def section(title, *controls):
    return ruvo.Column([ruvo.Text(title, size=16, weight="w600"), *controls], spacing=8)


def main(page: ruvo.Page):
    page.title = "Media gallery"
    page.scroll = "auto"
    png = checker_png()

    async def stream(e):
        channel = e.control.data_channel("frames")
        if channel is None:
            return
        acked = asyncio.Event()

        async def on_ack(_payload):
            acked.set()

        channel.on_message = on_ack
        phase = 0
        while not channel.closed:
            acked.clear()
            channel.send(raw_frame(32, 32, phase))
            await acked.wait()  # one frame in flight: the client says when it is shown
            phase = (phase + 4) % 256
            await asyncio.sleep(1 / 15)

    page.add(
        section("Icons", ruvo.Row([
            ruvo.Icon(ruvo.Icons.HOME, color="primary", size=32),
            ruvo.Icon(ruvo.Icons.FAVORITE, color="red", size=32),
            ruvo.Icon(ruvo.Icons.SETTINGS_OUTLINED, size=32),
            ruvo.Icon(ruvo.CupertinoIcons.HEART_FILL, color="pink", size=32),
        ], spacing=12)),
        section("Images", ruvo.Row([
            ruvo.Image(png, width=64, height=64),
            ruvo.Image(base64.b64encode(png).decode(), width=64, height=40, fit="cover", border_radius=8),
            ruvo.Image(SVG_LOGO, width=64, height=64),
            ruvo.Image("/nonexistent/picture.png", width=64, height=64,
                       error_content=ruvo.Icon(ruvo.Icons.BROKEN_IMAGE, color="error", size=40)),
            ruvo.RawImage(width=64, height=64, fit="fill", on_data_channel_open=stream),
        ], spacing=12)),
        section("Avatars", ruvo.Row([
            ruvo.CircleAvatar("AB"),
            ruvo.CircleAvatar(foreground_image_src=png, radius=24),
            ruvo.CircleAvatar(ruvo.Icon(ruvo.Icons.PERSON, color="white"), bgcolor="teal"),
        ], spacing=12)),
        section("Progress",
                ruvo.ProgressBar(value=0.3, width=320),
                ruvo.ProgressBar(width=320),
                ruvo.Row([
                    ruvo.ProgressRing(value=0.65),
                    ruvo.ProgressRing(),
                    ruvo.CupertinoActivityIndicator(radius=14),
                    ruvo.CupertinoActivityIndicator(radius=14, progress=0.6),
                ], spacing=16)),
        ruvo.Container(ruvo.Markdown(DOCUMENT, extension_set="gitHubFlavored", code_theme="atom-one-dark"),
                       width=520),
    )


if __name__ == "__main__":
    ruvo.run(main)
