"""The tile and list controls' Python classes carry the properties, events and methods the client reads."""

import pytest

import ruvo


@pytest.mark.parametrize(
    "cls, kwargs",
    [
        (ruvo.ListTile, {"title": "Store", "subtitle": "Open", "is_three_line": True, "content_padding": 8,
                         "on_click": lambda e: None}),
        (ruvo.CupertinoListTile, {"title": "Wi-Fi", "additional_info": "Home", "notched": True}),
        (ruvo.ExpansionTile, {"title": "More", "expanded": True, "maintain_state": True}),
        (ruvo.ExpansionPanelList, {"spacing": 8, "expand_icon_color": "red"}),
        (ruvo.ExpansionPanel, {"expanded": True, "can_tap_header": True}),
        (ruvo.ListView, {"item_extent": 40, "cache_extent": 500, "first_item_prototype": True}),
        (ruvo.GridView, {"runs_count": 3, "max_extent": 150, "child_aspect_ratio": 2.0}),
    ],
)
def test_properties_round_trip(cls, kwargs):
    control = cls(**kwargs)
    for name, value in kwargs.items():
        assert getattr(control, name) == value


@pytest.mark.parametrize("cls", [ruvo.ListView, ruvo.GridView, ruvo.ExpansionPanelList])
def test_scrolling_lists_offer_scroll_to(cls):
    assert callable(getattr(cls(), "scroll_to"))


def test_page_view_and_reorderable_list():
    pages = ruvo.PageView(selected_index=2, viewport_fraction=0.5)
    assert (pages.selected_index, pages.viewport_fraction) == (2, 0.5)
    for method in ("go_to_page", "jump_to_page", "jump_to", "next_page", "previous_page"):
        assert callable(getattr(pages, method))
    assert ruvo.ReorderableListView(show_default_drag_handles=False).show_default_drag_handles is False
