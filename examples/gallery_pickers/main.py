"""iOS-style wheel pickers (a list, a date, a time, a duration) and a hero that flies to a detail view."""

import datetime

import ruvo

FRUITS = ["Apple", "Banana", "Cherry", "Fig", "Grape", "Kiwi", "Lemon", "Mango", "Peach", "Pear"]


def main(page: ruvo.Page):
    page.title = "Pickers"
    chosen = ruvo.Text(f"Fruit: {FRUITS[2]}", size=16)
    day = ruvo.Text("Day: 2026-03-14", size=16)
    timer = ruvo.Text("Timer: 0:05:30", size=16)

    def fruit_change(e):
        chosen.value = f"Fruit: {FRUITS[int(e.data)]}"
        page.update()

    def day_change(e):
        day.value = f"Day: {e.data:%Y-%m-%d}" if isinstance(e.data, datetime.datetime) else f"Day: {e.data}"
        page.update()

    def timer_change(e):
        timer.value = f"Timer: {datetime.timedelta(seconds=int(e.data))}"
        page.update()

    def card(size, radius):
        # The same tag on both views: the picture flies between them when the route changes.
        return ruvo.Hero(
            tag="lemon",
            content=ruvo.Container(width=size, height=size * 0.6, bgcolor="amber", border_radius=radius,
                                   alignment={"x": 0, "y": 0},
                                   content=ruvo.Text("Lemon", size=size / 8, color="black")),
        )

    home = ruvo.View(route="/", appbar=ruvo.AppBar(title="Pickers"), scroll="auto", controls=[
        ruvo.Row(wrap=True, spacing=24, run_spacing=24, controls=[
            ruvo.Column(width=220, controls=[
                chosen,
                ruvo.CupertinoPicker(
                    controls=[ruvo.Text(name, size=20) for name in FRUITS],
                    selected_index=2, height=180, use_magnifier=True, magnification=1.1, looping=True,
                    on_change=fruit_change,
                ),
            ]),
            ruvo.Column(width=340, controls=[
                day,
                ruvo.CupertinoDatePicker(
                    value=datetime.datetime(2026, 3, 14), date_picker_mode="date", date_order="dmy",
                    first_date=datetime.datetime(2020, 1, 1), last_date=datetime.datetime(2030, 12, 31),
                    height=180, on_change=day_change,
                ),
            ]),
            ruvo.Column(width=340, controls=[
                timer,
                ruvo.CupertinoTimerPicker(value=330, mode="hms", height=180, on_change=timer_change),
            ]),
            ruvo.Column(width=340, controls=[
                ruvo.Text("Pick or type a fruit", size=16),
                ruvo.Dropdown(
                    options=[ruvo.DropdownOption(key=name.lower(), text=name) for name in FRUITS],
                    editable=True, enable_filter=True, capitalization="words",
                    input_filter={"regex_string": "^[A-Za-z ]*$"}, label="Fruit",
                    filled=True, content_padding={"left": 20, "top": 12, "right": 12, "bottom": 12},
                    expand=1, expanded_insets={"left": 0, "right": 24},
                ),
                ruvo.SearchBar(
                    bar_hint_text="Search fruit",
                    bar_overlay_color={"hovered": "#1f6750a4", "pressed": "#336750a4"},
                    bar_shadow_color="#806750a4",
                    controls=[ruvo.Text(name, size=16) for name in FRUITS[:4]],
                ),
            ]),
            ruvo.Column(width=220, controls=[
                ruvo.Text("Tap the card", size=16),
                ruvo.GestureDetector(content=card(160, 12), on_tap=lambda _: page.go("/lemon")),
            ]),
        ]),
    ])
    # A translucent iOS-style bar: the text scrolls under it, blurred.
    detail = ruvo.View(route="/lemon", appbar=ruvo.CupertinoAppBar(title="Lemon", bgcolor="surface,0.7"), scroll="auto", controls=[
        card(360, 24),
        ruvo.Text("A hero keeps its look while it flies; Alt+Left flies it back.", size=16),
        *[ruvo.Text(f"Lemons, line {i + 1}: sour, bright and yellow.", size=16) for i in range(30)],
    ])

    def route_change(e):
        page.views = [home, detail] if page.route == "/lemon" else [home]
        page.update()

    def view_pop(e):
        page.go("/")

    page.on_route_change = route_change
    page.on_view_pop = view_pop
    page.go(page.route or "/")


if __name__ == "__main__":
    ruvo.run(main)
