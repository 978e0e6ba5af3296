"""Navigation: an app bar with a drawer, a menu bar, tabs, the same destinations as a
rail on a wide window and as a bottom bar on a narrow one, and a second screen whose
bottom app bar is notched around a docked button.

    PYTHONPATH=python /usr/bin/python3 examples/gallery_navigation/main.py
"""

import ruvo
from ruvo import Icons

WIDE = 720  # from this width on the destinations sit in a rail beside the content

DESTINATIONS = [
    ("Inbox", Icons.INBOX_OUTLINED, Icons.INBOX),
    ("Starred", Icons.STAR_BORDER, Icons.STAR),
    ("Sent", Icons.SEND_OUTLINED, Icons.SEND),
]


def main(page: ruvo.Page):
    page.title = "Navigation"
    page.theme = {"color_scheme_seed": "indigo"}
    page.padding = 0
    page.spacing = 0
    selected = {"index": 0}
    status = ruvo.Text("Pick a destination, a tab or a menu entry", size=14)

    def say(text):
        status.value = text
        page.update()

    def picked(e):
        selected["index"] = int(e.data)
        rail.selected_index = bar.selected_index = drawer.selected_index = selected["index"]
        say(f"Destination: {DESTINATIONS[selected['index']][0]}")

    rail = ruvo.NavigationRail(
        destinations=[ruvo.NavigationRailDestination(label=label, icon=icon, selected_icon=on)
                      for label, icon, on in DESTINATIONS],
        selected_index=0, on_change=picked,
        leading=ruvo.FloatingActionButton(icon=Icons.EDIT, on_click=lambda e: say("Compose")),
    )
    rail.destinations[0].badge = "3"
    bar = ruvo.NavigationBar(
        destinations=[ruvo.NavigationBarDestination(label=label, icon=icon, selected_icon=on)
                      for label, icon, on in DESTINATIONS],
        selected_index=0, on_change=picked,
    )
    bar.destinations[0].badge = "3"
    drawer = ruvo.NavigationDrawer(
        controls=[ruvo.Text("  Mail", size=16, weight="w500"), ruvo.Divider()]
        + [ruvo.NavigationDrawerDestination(label=label, icon=icon, selected_icon=on)
           for label, icon, on in DESTINATIONS],
        on_change=picked,
    )

    def menu_item(text, icon=None, shortcut=None):
        return ruvo.MenuItemButton(content=text, leading=ruvo.Icon(icon) if icon else None, shortcut=shortcut,
                                   on_click=lambda e: say(f"Menu: {text}"))

    menu = ruvo.MenuBar(controls=[
        ruvo.SubmenuButton(content="File", controls=[
            menu_item("New", Icons.ADD, "Ctrl+N"), menu_item("Open", Icons.FOLDER_OPEN, "Ctrl+O"),
            ruvo.SubmenuButton(content="Recent", controls=[menu_item("notes.txt"), menu_item("plan.md")]),
            menu_item("Quit", Icons.CLOSE),
        ]),
        ruvo.SubmenuButton(content="View", controls=[menu_item("Zoom in"), menu_item("Zoom out")]),
        ruvo.SubmenuButton(content="Help", controls=[menu_item("About")]),
    ])

    def tab_page(text, color):
        return ruvo.Container(content=ruvo.Text(text, size=18), bgcolor=color, padding=20)

    tabs = ruvo.Tabs(
        length=3, selected_index=0, expand=True,
        on_change=lambda e: say(f"Tab: {e.data}"),
        content=ruvo.Column(expand=True, spacing=0, controls=[
            ruvo.TabBar(tabs=[ruvo.Tab(label="Messages", icon=Icons.CHAT),
                              ruvo.Tab(label="Calls", icon=Icons.CALL),
                              ruvo.Tab(label="Contacts", icon=Icons.PEOPLE)], scrollable=False),
            ruvo.TabBarView(expand=True, controls=[
                tab_page("Three new messages", "surfacecontainerlow"),
                tab_page("No missed calls", "surfacecontainer"),
                tab_page("Ada, Grace, Edsger", "surfacecontainerhigh"),
            ]),
        ]),
    )

    def toggle_theme(_):
        page.theme_mode = "dark" if page.theme_mode != "dark" else "light"
        page.update()

    # A second screen: a bottom app bar with a notch for the docked compose button.
    def open_archive(_):
        page.views.append(ruvo.View(
            route="/archive",
            appbar=ruvo.AppBar(title="Archive"),
            controls=[ruvo.Text("Archived mail shows here.")],
            floating_action_button=ruvo.FloatingActionButton(icon=Icons.ADD, shape={"_type": "circle"},
                                                             on_click=lambda e: say("New")),
            floating_action_button_location="centerDocked",
            bottom_appbar=ruvo.BottomAppBar(
                shape={"_type": "circular"}, notch_margin=6,
                content=ruvo.Row([ruvo.IconButton(icon=Icons.MENU), ruvo.IconButton(icon=Icons.SEARCH)]),
            ),
        ))
        page.update()

    def back(e):
        page.views.pop()
        page.update()

    page.on_view_pop = back

    page.appbar = ruvo.AppBar(
        title="Mail",
        actions=[ruvo.IconButton(icon=Icons.DARK_MODE, on_click=toggle_theme),
                 ruvo.IconButton(icon=Icons.SEARCH, on_click=lambda e: say("Search")),
                 ruvo.IconButton(icon=Icons.ARCHIVE, on_click=open_archive)],
    )
    page.drawer = drawer
    page.floating_action_button = ruvo.FloatingActionButton(icon=Icons.EDIT, on_click=lambda e: say("Compose"))

    content = ruvo.Column([menu, ruvo.Container(status, padding={"left": 12, "right": 12}), tabs],
                          expand=True, spacing=8)
    body = ruvo.Row([rail, ruvo.VerticalDivider(width=1), content], expand=True, spacing=0)

    def lay_out(_=None):
        wide = (page.width or 1000) >= WIDE
        rail.visible = wide
        body.controls[1].visible = wide
        page.navigation_bar = None if wide else bar
        page.floating_action_button_location = "endFloat"
        page.update()

    page.on_resize = lay_out
    page.add(body)
    lay_out()


if __name__ == "__main__":
    ruvo.run(main)
