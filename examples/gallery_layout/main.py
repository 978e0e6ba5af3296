"""Layout and text: a responsive grid of cards, dividers, wrappers, rich text and a scrolling log."""

import ruvo

LOREM = "A long sentence that does not fit on one line of a narrow card and is shortened at the end"


def main(page):
    page.title = "Layout gallery"
    log = ruvo.Column(height=120, scroll="auto", auto_scroll=True, spacing=2,
                      controls=[ruvo.Text(f"log line {i}", size=12) for i in range(12)])
    status = ruvo.Text("Click a span", italic=True)

    def clicked(name):
        def handler(e):
            status.value = f"{name} clicked"
            page.update()
        return handler

    def add_line(e):
        log.controls.append(ruvo.Text(f"log line {len(log.controls)}", size=12))
        page.update()

    cards = [
        ruvo.Card(variant=variant, col={"xs": 12, "sm": 6, "md": 4},
                  content=ruvo.Container(padding=12, content=ruvo.Column(spacing=6, controls=[
                      ruvo.Text(variant.capitalize() + " card", theme_style="titleMedium"),
                      ruvo.Text(LOREM, max_lines=1, overflow=overflow),
                  ])))
        for variant, overflow in (("elevated", "ellipsis"), ("filled", "fade"), ("outlined", "clip"))
    ]

    page.add(
        ruvo.Column(expand=True, scroll="auto", controls=[
            ruvo.Text("Layout gallery", theme_style="headlineSmall"),
            ruvo.ResponsiveRow(controls=cards, run_spacing=8),
            ruvo.Divider(thickness=2, leading_indent=16, trailing_indent=16),
            ruvo.Row(height=80, controls=[
                ruvo.Container(width=80, height=80, bgcolor="#6750a4", border_radius=12,
                               content=ruvo.Text("Box", color="white"), alignment={"x": 0, "y": 0}),
                ruvo.VerticalDivider(width=20, thickness=2, color="#79747e"),
                ruvo.RotatedBox(quarter_turns=1, content=ruvo.Container(width=70, height=30, bgcolor="#e8def8",
                                                                        content=ruvo.Text("turned"))),
                ruvo.Placeholder(width=80, height=80, color="#455a64"),
                ruvo.Shimmer(base_color="#d0bcff", highlight_color="#ffffff",
                             content=ruvo.Container(width=120, height=60, bgcolor="#d0bcff", border_radius=8)),
            ]),
            ruvo.Text(
                "Rich text: ",
                size=16,
                spans=[
                    ruvo.TextSpan("bold link", style={"weight": "bold", "color": "#6750a4"},
                                  on_click=clicked("link")),
                    ruvo.TextSpan(" then "),
                    ruvo.TextSpan("underlined", style={"decoration": 1}, on_click=clicked("underlined")),
                ],
            ),
            status,
            ruvo.Text("This text can be selected with the mouse.", selectable=True),
            ruvo.Row(controls=[ruvo.FilledButton("Add a log line", on_click=add_line)]),
            log,
        ])
    )


if __name__ == "__main__":
    ruvo.run(main)
