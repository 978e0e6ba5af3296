"""The media controls' Python classes carry the properties and events the client reads."""

import pytest

import ruvo


@pytest.mark.parametrize(
    "cls, kwargs",
    [
        (ruvo.Icon, {"icon": 65536, "size": 32, "blend_mode": "srcIn", "fill": 1.0}),
        (ruvo.Image, {"src": b"\x89PNG", "fit": "cover", "cache_width": 64, "placeholder_src": "p.png"}),
        (ruvo.RawImage, {"fit": "contain", "scale": 2.0}),
        (ruvo.CircleAvatar, {"content": "AB", "radius": 30, "foreground_image_src": "a.png"}),
        (ruvo.Markdown, {"value": "# hi", "code_theme": "monokai", "soft_line_break": True}),
        (ruvo.ProgressBar, {"value": 0.3, "track_gap": 2, "year_2023": True}),
        (ruvo.ProgressRing, {"value": 0.3, "stroke_cap": "round", "padding": 4}),
        (ruvo.CupertinoActivityIndicator, {"radius": 12, "progress": 0.5, "animating": False}),
    ],
)
def test_properties_round_trip(cls, kwargs):
    control = cls(**kwargs)
    for name, value in kwargs.items():
        assert getattr(control, name) == value


def test_unknown_property_is_refused():
    with pytest.raises(TypeError):
        ruvo.ProgressBar(no_such_property=1)


def test_gallery_streams_raw_frames_one_at_a_time():
    """The gallery's raw image sends RGBA frames and waits for each acknowledgement."""
    import asyncio
    import importlib.util
    import struct
    from pathlib import Path

    from fake_client import FakeClient
    from test_session import run_app

    path = Path(__file__).resolve().parents[2] / "examples" / "gallery_media" / "main.py"
    spec = importlib.util.spec_from_file_location("example_gallery_media", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)

    async def drive(address):
        client = await FakeClient.connect(address)
        await client.register()
        await client.wait_for("Markdown")
        image = await client.wait_for("RawImage")
        await client.event(image.id, "data_channel_open", {"channel_name": "frames", "channel_id": 3})
        first = await asyncio.wait_for(client.frames.get(), 5)
        assert first[0] == 3 and first[1][0] == 4
        assert struct.unpack("<II", first[1][1:9]) == (32, 32) and len(first[1]) == 9 + 32 * 32 * 4
        with pytest.raises(asyncio.TimeoutError):  # nothing more until the client acknowledges
            await asyncio.wait_for(client.frames.get(), 0.3)
        await client.send_raw(b"\x01\x03\x00\x00\x00\xff")
        second = await asyncio.wait_for(client.frames.get(), 5)
        assert second[1] != first[1]
        await client.close()

    run_app(module.main, "tcp://127.0.0.1:0", drive)
