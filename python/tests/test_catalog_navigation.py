"""The navigation classes carry the properties, events and methods the client reads."""

import pytest

import ruvo


@pytest.mark.parametrize(
    "cls, kwargs",
    [
        (ruvo.AppBar, {"title": "Mail", "center_title": True, "elevation_on_scroll": 4.0, "toolbar_opacity": 0.5}),
        (ruvo.NavigationBar, {"selected_index": 2, "label_behavior": "onlyShowSelected", "indicator_color": "red"}),
        (ruvo.NavigationRail, {"extended": True, "label_type": "selected", "group_alignment": 0.0}),
        (ruvo.NavigationDrawer, {"selected_index": 1, "tile_padding": 8, "open": True}),
        (ruvo.Tabs, {"length": 3, "selected_index": -1, "animation_duration": 200}),
        (ruvo.TabBar, {"secondary": True, "indicator_thickness": 4.0, "divider_height": 0}),
        (ruvo.SubmenuButton, {"content": "File", "alignment_offset": [0, 4], "focus": "t1"}),
        (ruvo.MenuItemButton, {"content": "Open", "close_on_click": False}),
    ],
)
def test_properties_round_trip(cls, kwargs):
    control = cls(**kwargs)
    for name, value in kwargs.items():
        assert getattr(control, name) == value


def test_destinations_tabs_and_handlers():
    bar = ruvo.NavigationBar(
        destinations=[ruvo.NavigationBarDestination(label="Home", icon=65536, badge="3")],
        on_change=lambda e: None,
    )
    assert bar.destinations[0].badge == "3"
    assert bar.on_change is not None
    tabs = ruvo.Tabs(length=1, content=ruvo.TabBar(tabs=[ruvo.Tab("One")]), on_change=lambda e: None)
    assert tabs.content.tabs[0].label == "One"
    assert callable(tabs.move_to)
    with pytest.raises(TypeError):
        ruvo.MenuBar(controls=[], no_such_property=1)
