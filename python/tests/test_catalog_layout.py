"""The layout and text controls' Python classes carry the properties, events and methods the client reads."""

import pytest

import ruvo


@pytest.mark.parametrize(
    "cls, kwargs",
    [
        (ruvo.Text, {"value": "hi", "overflow": "ellipsis", "max_lines": 2, "selectable": True, "theme_style": "titleLarge"}),
        (ruvo.ResponsiveRow, {"columns": {"md": 6}, "run_spacing": 4, "breakpoints": {"sm": 500}}),
        (ruvo.Card, {"variant": "outlined", "elevation": 3, "shadow_color": "black"}),
        (ruvo.Divider, {"thickness": 2, "leading_indent": 8, "radius": 1}),
        (ruvo.VerticalDivider, {"width": 12, "trailing_indent": 4}),
        (ruvo.SafeArea, {"avoid_intrusions_top": False, "minimum_padding": 8}),
        (ruvo.Placeholder, {"stroke_width": 3, "fallback_height": 100}),
        (ruvo.RotatedBox, {"quarter_turns": 3}),
        (ruvo.Semantics, {"label": "Save", "button": True, "heading_level": 2}),
        (ruvo.ShaderMask, {"shader": {"type": "linear"}, "blend_mode": "dstIn"}),
        (ruvo.Shimmer, {"base_color": "grey", "highlight_color": "white", "direction": "ttb", "loop": 2}),
        (ruvo.AnimatedSwitcher, {"transition": "scale", "duration": 300}),
        (ruvo.AutofillGroup, {"dispose_action": "cancel"}),
        (ruvo.Column, {"scroll": "auto", "auto_scroll": True, "scroll_interval": 100}),
    ],
)
def test_properties_round_trip(cls, kwargs):
    control = cls(**kwargs)
    for name, value in kwargs.items():
        assert getattr(control, name) == value


@pytest.mark.parametrize("cls", [ruvo.Column, ruvo.Row, ruvo.ResponsiveRow])
def test_scrolling_layouts_offer_scroll_to(cls):
    assert callable(getattr(cls(), "scroll_to"))
