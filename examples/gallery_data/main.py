"""A sortable, selectable table of 1,000 rows that a search bar filters; dropdowns and a context menu."""

import ruvo
from ruvo import Icons

KINDS = ["Fruit", "Vegetable", "Grain", "Nut"]
COLUMNS = [("Name", False), ("Kind", False), ("Price", True), ("Stock", True)]


def make_items(count=1000):
    return [
        {
            "name": f"Item {i:04d}",
            "kind": KINDS[i % len(KINDS)],
            "price": (i * 37) % 1000 / 10,
            "stock": (i * 7919) % 500,
        }
        for i in range(count)
    ]


def main(page: ruvo.Page):
    page.title = "Data"
    page.scroll = "auto"
    page.padding = 24

    items = make_items()
    keys = ["name", "kind", "price", "stock"]
    state = {"query": "", "kind": "all"}
    status = ruvo.Text("Right-click the table for actions", size=14)

    def toggle(row):
        def handler(e):
            row.selected = bool(e.data)
            refresh_status()
            page.update()
        return handler

    # One row object per item, reused however the table is sorted or filtered.
    rows = []
    for item in items:
        row = ruvo.DataRow(
            [ruvo.DataCell(item["name"]), ruvo.DataCell(item["kind"]),
             ruvo.DataCell(f"{item['price']:.2f}"), ruvo.DataCell(str(item["stock"]))],
        )
        row.on_select_change = toggle(row)
        row.item = item
        rows.append(row)

    def shown_rows():
        query = state["query"].lower()
        return [r for r in rows
                if (not query or query in r.item["name"].lower() or query in r.item["kind"].lower())
                and state["kind"] in ("all", r.item["kind"])]

    def refresh_status():
        count = sum(1 for r in rows if r.selected)
        status.value = f"{len(table.rows)} shown, {count} selected"

    def sort(e):
        column, ascending = e.data["ci"], e.data["asc"]
        rows.sort(key=lambda r: r.item[keys[column]], reverse=not ascending)
        table.sort_column_index, table.sort_ascending = column, ascending
        table.rows = shown_rows()
        page.update()

    def select_all(e):
        for r in table.rows:
            r.selected = bool(e.data)
        refresh_status()
        page.update()

    table = ruvo.DataTable(
        columns=[ruvo.DataColumn(label, numeric=numeric, on_sort=sort) for label, numeric in COLUMNS],
        rows=shown_rows(),
        show_checkbox_column=True,
        on_select_all=select_all,
        sort_column_index=0,
        sort_ascending=True,
        heading_row_color="surfacecontainerhigh",
    )

    def search(e):
        state["query"] = e.data or ""
        table.rows = shown_rows()
        refresh_status()
        page.update()

    def pick_kind(e):
        state["kind"] = e.data
        table.rows = shown_rows()
        refresh_status()
        page.update()

    def menu_action(e):
        if e.data["idx"] == 0:
            for r in table.rows:
                r.selected = False
        status.value = "Selection cleared" if e.data["idx"] == 0 else f"Menu item {e.data['idx']} chosen"
        page.update()

    def flip_theme(e):
        page.theme_mode = "light" if page.theme_mode == "dark" else "dark"
        page.update()

    refresh_status()
    page.add(
        ruvo.Row(
            [
                ruvo.SearchBar(bar_hint_text="Search by name or kind", on_change=search, on_submit=search,
                               capitalization="none", width=360),
                ruvo.Dropdown(
                    options=[ruvo.DropdownOption("all", text="All kinds")]
                    + [ruvo.DropdownOption(kind, text=kind) for kind in KINDS],
                    value="all",
                    label="Kind",
                    on_select=pick_kind,
                ),
                ruvo.DropdownM2(
                    options=[ruvo.DropdownOption(str(n), text=f"{n} per page") for n in (25, 50, 100)],
                    value="50",
                    width=160,
                ),
                ruvo.IconButton(icon=Icons.DARK_MODE, tooltip="Light or dark", on_click=flip_theme),
            ],
            spacing=16,
            vertical_alignment="center",
        ),
        status,
        ruvo.ContextMenu(
            table,
            secondary_items=[
                ruvo.PopupMenuItem("Clear selection", icon=Icons.CLEAR),
                ruvo.PopupMenuItem("Export", icon=Icons.DOWNLOAD),
            ],
            on_select=menu_action,
        ),
    )


if __name__ == "__main__":
    ruvo.run(main)
