"""Three routes and a settings page that switches the theme mode and the window size.

Run it against the client in developer mode (a start route may follow, e.g. /settings):

    PYTHONPATH=python /usr/bin/python3 examples/settings/main.py [/settings]
"""

import sys

import ruvo

SIZES = {"Small": (640, 480), "Medium": (900, 600), "Large": (1200, 800)}
MODES = ("system", "light", "dark")


def main(page: ruvo.Page):
    page.title = "Settings example"
    page.theme = {"color_scheme_seed": "teal"}
    page.theme_mode = "light"
    page.window.min_width = 480
    page.window.min_height = 360
    page.window.on_event = lambda e: size_note.__setattr__("value", size_text()) or page.update()
    made: dict[str, ruvo.View] = {}

    def size_text() -> str:
        w, h = page.window.width, page.window.height
        return f"Window: {int(w)} x {int(h)}" if w and h else "Window: default size"

    mode_note = ruvo.Text(size=16)
    size_note = ruvo.Text(size=16)

    def set_mode(mode):
        def handler(_):
            page.theme_mode = mode
            mode_note.value = f"Theme mode: {mode}"
            page.update()
        return handler

    def set_size(name):
        def handler(_):
            page.window.width, page.window.height = SIZES[name]
            page.window.maximized = False
            size_note.value = size_text()
            page.update()
        return handler

    def maximize(_):
        page.window.maximized = not page.window.maximized
        page.update()

    def header(title: str) -> ruvo.Control:
        back = [ruvo.Button("Back", on_click=lambda _: go_back())] if title != "Home" else []
        return ruvo.Row(back + [ruvo.Text(title, size=24, weight="bold")])

    def build(route: str) -> ruvo.View:
        if route == "/":
            return ruvo.View(route="/", controls=[
                header("Home"),
                ruvo.Text("A small app with three routes."),
                ruvo.Row([
                    ruvo.Button("Settings", on_click=lambda _: page.go("/settings")),
                    ruvo.Button("About", on_click=lambda _: page.go("/about")),
                ]),
            ])
        if route == "/settings":
            mode_note.value = f"Theme mode: {page.theme_mode}"
            size_note.value = size_text()
            return ruvo.View(route="/settings", controls=[
                header("Settings"),
                mode_note,
                ruvo.Row([ruvo.Button(m.capitalize(), on_click=set_mode(m)) for m in MODES]),
                size_note,
                ruvo.Row([ruvo.Button(n, on_click=set_size(n)) for n in SIZES]
                         + [ruvo.Button("Maximize", on_click=maximize)]),
            ])
        return ruvo.View(route="/about", controls=[
            header("About"),
            ruvo.Text("Views follow the route; Alt+Left or Back returns to the one below."),
        ])

    def view(route: str) -> ruvo.View:
        if route not in made:
            made[route] = build(route)
        return made[route]

    def route_change(e):
        route = e.route if e.route in ("/", "/settings", "/about") else "/"
        page.views = [view("/")] + ([view(route)] if route != "/" else [])
        page.update()

    def go_back():
        if len(page.views) > 1:
            page.views = page.views[:-1]
            page.go(page.views[-1].route)

    def view_pop(e):
        # The client hides the popped view at once; drop it and follow to the one below.
        page.views = [v for v in page.views if v.route != e.route] or page.views
        page.go(page.views[-1].route)

    page.on_route_change = route_change
    page.on_view_pop = view_pop
    start = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1].startswith("/") else (page.route or "/")
    page.go(start)


if __name__ == "__main__":
    ruvo.run(main)
