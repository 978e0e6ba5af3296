"""Every button look, icon buttons, floating action buttons, chips, a popup menu and segmented controls."""

import ruvo
from ruvo import Icons


def main(page: ruvo.Page):
    page.title = "Buttons"
    page.scroll = "auto"
    page.padding = 24

    status = ruvo.Text("Click something", size=14)

    def said(what):
        def handler(e):
            status.value = f"{what}: {e.data}" if e.data not in (None, "") else what
            page.update()
        return handler

    def section(title, *controls):
        return ruvo.Column(
            [ruvo.Text(title, size=16, weight="w500"), ruvo.Row(list(controls), spacing=12, wrap=True)],
            spacing=8,
        )

    tags = ["Tomato", "Basil", "Garlic"]

    def remove_chip(name):
        def handler(e):
            chips.controls = [c for c in chips.controls if c.label != name]
            page.update()
        return handler

    chips = ruvo.Row(
        [ruvo.Chip(label=name, on_select=said(name), on_delete=remove_chip(name)) for name in tags]
        + [ruvo.Chip(label="Disabled", disabled=True)],
        spacing=8,
    )

    page.add(
        status,
        section(
            "Common buttons",
            ruvo.Button("Elevated", on_click=said("Elevated")),
            ruvo.FilledButton("Filled", on_click=said("Filled")),
            ruvo.FilledTonalButton("Tonal", on_click=said("Tonal")),
            ruvo.OutlinedButton("Outlined", on_click=said("Outlined")),
            ruvo.TextButton("Text", on_click=said("Text")),
        ),
        section(
            "With icons",
            ruvo.Button("Add", icon=Icons.ADD, on_click=said("Add")),
            ruvo.FilledButton("Send", icon=Icons.SEND, on_click=said("Send")),
            ruvo.OutlinedButton("Upload", icon=Icons.UPLOAD, on_click=said("Upload")),
            ruvo.TextButton("Share", icon=Icons.SHARE, on_click=said("Share")),
            ruvo.FilledButton("Disabled", icon=Icons.BLOCK, disabled=True),
        ),
        section(
            "Styled",
            ruvo.FilledButton(
                "Hover me",
                bgcolor="blue",
                style={"bgcolor": {"hovered": "red"}},
                on_hover=said("Hover"),
            ),
            ruvo.Button("Long press", on_long_press=said("Long press"), on_click=said("Click")),
        ),
        section(
            "Icon buttons",
            ruvo.IconButton(icon=Icons.FAVORITE_BORDER, selected_icon=Icons.FAVORITE, selected=False,
                            on_click=said("Standard")),
            ruvo.FilledIconButton(icon=Icons.ADD, on_click=said("Filled icon")),
            ruvo.FilledTonalIconButton(icon=Icons.EDIT, on_click=said("Tonal icon")),
            ruvo.OutlinedIconButton(icon=Icons.DELETE, on_click=said("Outlined icon")),
        ),
        section(
            "Floating action buttons",
            ruvo.FloatingActionButton(icon=Icons.ADD, on_click=said("FAB")),
            ruvo.FloatingActionButton(icon=Icons.EDIT, mini=True, on_click=said("Mini FAB")),
            ruvo.FloatingActionButton(icon=Icons.NAVIGATION, content="Navigate", on_click=said("Extended FAB")),
        ),
        section(
            "iOS-style buttons",
            ruvo.CupertinoButton("Plain", on_click=said("Plain")),
            ruvo.CupertinoFilledButton("Filled", on_click=said("iOS filled")),
            ruvo.CupertinoTintedButton("Tinted", on_click=said("Tinted")),
        ),
        ruvo.Text("Chips", size=16, weight="w500"),
        chips,
        section(
            "Menus and segments",
            ruvo.PopupMenuButton(
                items=[
                    ruvo.PopupMenuItem("Rename", icon=Icons.EDIT, on_click=said("Rename")),
                    ruvo.PopupMenuItem(),
                    ruvo.PopupMenuItem("Pinned", checked=True, on_click=said("Pinned")),
                ],
                on_select=said("Menu"),
            ),
            ruvo.SegmentedButton(
                segments=[
                    ruvo.Segment(value="day", label="Day"),
                    ruvo.Segment(value="week", label="Week"),
                    ruvo.Segment(value="month", label="Month"),
                ],
                selected=["week"],
                on_change=said("Range"),
            ),
            ruvo.CupertinoSlidingSegmentedButton(
                controls=[ruvo.Text("One"), ruvo.Text("Two"), ruvo.Text("Three")],
                selected_index=0,
                on_change=said("Sliding"),
            ),
        ),
    )


if __name__ == "__main__":
    ruvo.run(main)
