"""Layout and text: a responsive grid of cards, decorated boxes and effects, dividers, wrappers,
rich text and a scrolling log."""

import ruvo

# A small tile drawn as SVG; the decoration image repeats it.
DOTS = (
    '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">'
    '<rect width="16" height="16" fill="#eaddff"/><circle cx="8" cy="8" r="3" fill="#6750a4"/></svg>'
)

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

    box_events = ruvo.Text("Click, long-press or hover the boxes", italic=True)

    def box_event(name):
        def handler(e):
            box_events.value = f"{name}: {e.data}" if e.data is not None else name
            page.update()
        return handler

    swapped = ruvo.Container(width=120, height=80, bgcolor="#6750a4", border_radius=16,
                             alignment={"x": 0, "y": 0}, content=ruvo.Text("One", color="white"))
    switcher = ruvo.AnimatedSwitcher(content=swapped, transition="scale", duration=400, reverse_duration=300,
                                     switch_in_curve="easeOutBack")

    def swap(e):
        first = swapped.bgcolor == "#6750a4"
        swapped.bgcolor = "#7d5260" if first else "#6750a4"
        swapped.content = ruvo.Text("Two" if first else "One", color="white")
        page.update()

    soft_shadow = [
        {"color": "#33000000", "blur_radius": 12, "offset": {"x": 0, "y": 4}},
        {"color": "#1f000000", "blur_radius": 3, "offset": {"x": 0, "y": 1}},
    ]
    decorations = ruvo.Row(wrap=True, spacing=16, run_spacing=16, controls=[
        ruvo.Container(
            width=150, height=90, border_radius=16, shadow=soft_shadow, padding=12,
            gradient={"_type": "linear", "colors": ["#6750a4", "#b69df8"],
                      "begin": {"x": -1, "y": -1}, "end": {"x": 1, "y": 1}},
            content=ruvo.Text("Linear gradient and shadows", color="white")),
        ruvo.Container(
            width=90, height=90, shape="circle", shadow=soft_shadow,
            gradient={"_type": "radial", "colors": ["#ffd8e4", "#7d5260"], "radius": 0.6}),
        ruvo.Container(
            width=90, height=90, border_radius=45,
            gradient={"_type": "sweep", "colors": ["#6750a4", "#7d5260", "#625b71", "#6750a4"]}),
        ruvo.Container(
            width=150, height=90, border_radius=12, alignment={"x": 0, "y": 0},
            border={side: {"color": "#6750a4", "width": 2} for side in ("top", "right", "bottom", "left")},
            image={"src": DOTS, "repeat": "repeat", "fit": "none", "opacity": 0.8},
            content=ruvo.Container(bgcolor="#ccffffff", padding=6, border_radius=6,
                                   content=ruvo.Text("Image, repeated"))),
        ruvo.Container(
            width=150, height=90, border_radius=12, bgcolor="#f7f2fa", ink=True, padding=12,
            shadow={"color": "#26000000", "blur_radius": 6, "offset": {"x": 0, "y": 2}},
            on_click=box_event("click"), on_long_press=box_event("long press"), on_hover=box_event("hover"),
            content=ruvo.Text("Ink ripple: click, hold or hover")),
        ruvo.Container(
            width=150, height=90, border_radius=12, bgcolor="#eaddff", alignment={"x": 0, "y": 0},
            foreground_decoration={"border_radius": 12, "gradient": {
                "_type": "linear", "colors": ["#00ffffff", "#aa21005d"],
                "begin": {"x": 0, "y": -1}, "end": {"x": 0, "y": 1}}},
            content=ruvo.Text("Foreground", theme_style="titleMedium")),
        ruvo.Container(
            width=150, height=90, border_radius=12, padding=14,
            gradient={"_type": "linear", "colors": ["#ff8a65", "#6750a4", "#26a69a"]},
            content=ruvo.Container(border_radius=10, blur=8, bgcolor="#40ffffff", alignment={"x": 0, "y": 0},
                                   content=ruvo.Text("Frosted", color="white", theme_style="titleMedium"))),
        ruvo.ShaderMask(
            blend_mode="dstIn",
            shader={"_type": "linear", "colors": ["#ff000000", "#00000000"],
                    "begin": {"x": 0, "y": -1}, "end": {"x": 0, "y": 1}},
            content=ruvo.Container(width=150, height=90, border_radius=12, bgcolor="#6750a4",
                                   alignment={"x": 0, "y": -0.6},
                                   content=ruvo.Text("Shader mask", color="white", theme_style="titleMedium"))),
        ruvo.Shimmer(
            base_color="#e7e0ec", highlight_color="#fdfcff", period=1200,
            content=ruvo.Column(spacing=8, controls=[
                ruvo.Container(width=150, height=14, bgcolor="black", border_radius=7),
                ruvo.Container(width=110, height=14, bgcolor="black", border_radius=7),
                ruvo.Container(width=130, height=14, bgcolor="black", border_radius=7),
            ])),
        ruvo.Column(spacing=8, controls=[switcher, ruvo.OutlinedButton("Switch", on_click=swap)]),
    ])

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
            ruvo.Text("Decorated boxes and effects", theme_style="titleMedium"),
            decorations,
            box_events,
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
