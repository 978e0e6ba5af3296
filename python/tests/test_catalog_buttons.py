"""The button, chip and menu classes carry the properties, events and methods the client reads."""

import pytest

import ruvo


@pytest.mark.parametrize(
    "cls, kwargs",
    [
        (ruvo.FilledButton, {"content": "Save", "icon": 65536, "style": {"bgcolor": {"hovered": "red"}}}),
        (ruvo.CupertinoTintedButton, {"content": "Go", "size": "small", "opacity_on_click": 0.5}),
        (ruvo.OutlinedIconButton, {"icon": 65536, "selected": True, "hover_color": "red", "padding": 4}),
        (ruvo.FloatingActionButton, {"icon": 65536, "mini": True, "hover_elevation": 10.0}),
        (ruvo.Chip, {"label": "Tag", "selected": True, "check_color": "green", "label_padding": 2}),
        (ruvo.PopupMenuButton, {"menu_position": "under", "border_radius": 8}),
        (ruvo.SegmentedButton, {"selected": ["a"], "allow_multiple_selection": True}),
        (ruvo.CupertinoSlidingSegmentedButton, {"selected_index": 1, "thumb_color": "white"}),
    ],
)
def test_properties_round_trip(cls, kwargs):
    control = cls(**kwargs)
    for name, value in kwargs.items():
        assert getattr(control, name) == value


def test_segments_and_handlers():
    button = ruvo.SegmentedButton(
        segments=[ruvo.Segment(value="a", label="Day"), ruvo.Segment(value="b", icon=65536)],
        selected=["a"],
        on_change=lambda e: None,
    )
    assert [s.value for s in button.segments] == ["a", "b"]
    assert button.on_change is not None
    with pytest.raises(TypeError):
        ruvo.Chip(label="x", no_such_property=1)
