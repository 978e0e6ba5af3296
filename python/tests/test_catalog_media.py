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
