"""Views that follow the route: a home page, a store and an item, with back navigation."""

import ruvo

ITEMS = {"1": "Lamp", "2": "Chair", "3": "Desk"}


def main(page: ruvo.Page):
    page.title = "Routes"
    made: dict[str, ruvo.View] = {}  # a view is built once, so going back and forth patches little

    def view(route: str) -> ruvo.View:
        if route not in made:
            made[route] = build(route)
        return made[route]

    def go_to(route: str):
        return lambda _: page.go(route)

    def build(route: str) -> ruvo.View:
        if route == "/":
            return ruvo.View(route="/", appbar=ruvo.AppBar(title="Home"), controls=[
                ruvo.Text("Welcome"),
                ruvo.Button("Visit the store", on_click=lambda _: page.go("/store")),
            ])
        if route == "/store":
            return ruvo.View(route="/store", appbar=ruvo.AppBar(title="Store"), controls=[
                ruvo.ListTile(title=name, on_click=go_to(f"/store/{key}")) for key, name in ITEMS.items()
            ])
        key = route.rsplit("/", 1)[-1]
        name = ITEMS.get(key)
        return ruvo.View(route=route, appbar=ruvo.AppBar(title=name or "Not found"),
                         controls=[ruvo.Text(f"This is the {name}." if name else f"No item {key!r}.")])

    def route_change(e):
        parts = [p for p in e.route.split("/") if p]
        stack = ["/"]
        if parts[:1] == ["store"]:
            stack.append("/store")
            if len(parts) == 2:
                stack.append(f"/store/{parts[1]}")
        page.views = [view(route) for route in stack]
        page.update()

    def view_pop(e):
        # The client hides the popped view at once; drop it and go to the one below.
        page.views = [v for v in page.views if v.route != e.route] or page.views
        page.go(page.views[-1].route)

    page.on_route_change = route_change
    page.on_view_pop = view_pop
    page.go(page.route or "/")


if __name__ == "__main__":
    ruvo.run(main)
