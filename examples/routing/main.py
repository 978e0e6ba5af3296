"""Views that follow the route: a home page, a store and an item, with back navigation."""

import ruvo

ITEMS = {"1": "Lamp", "2": "Chair", "3": "Desk"}


def main(page: ruvo.Page):
    page.title = "Routes"

    def route_change(e):
        parts = [p for p in page.route.split("/") if p]
        views = [ruvo.View(route="/", appbar=ruvo.AppBar(title="Home"), controls=[
            ruvo.Text("Welcome"),
            ruvo.Button("Visit the store", on_click=lambda _: page.go("/store")),
        ])]
        if parts[:1] == ["store"]:
            views.append(ruvo.View(route="/store", appbar=ruvo.AppBar(title="Store"), controls=[
                ruvo.ListTile(title=name, on_click=lambda _, key=key: page.go(f"/store/{key}"))
                for key, name in ITEMS.items()
            ]))
        if parts[:1] == ["store"] and len(parts) == 2:
            name = ITEMS.get(parts[1])
            views.append(ruvo.View(route=page.route, appbar=ruvo.AppBar(title=name or "Not found"),
                                   controls=[ruvo.Text(f"This is the {name}." if name else
                                                       f"No item {parts[1]!r}.")]))
        page.views = views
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
