"""A shopping list built from components: each keeps its own state and re-renders alone."""

import ruvo


@ruvo.component
def Item(name: str, on_remove):
    bought, set_bought = ruvo.use_state(False)
    return ruvo.Row([
        ruvo.Checkbox(label=name, value=bought, on_change=lambda e: set_bought(not bought)),
        ruvo.IconButton(icon="delete", tooltip=f"Remove {name}", on_click=lambda e: on_remove(name)),
    ], alignment="spaceBetween")


@ruvo.component
def ShoppingList():
    items, set_items = ruvo.use_state(["Apples", "Bread"])
    draft = ruvo.use_ref()

    def add(e):
        field = draft.current
        name = (field.value or "").strip()
        if name and name not in items:
            set_items(items + [name])
        field.value = ""
        field.update()

    def remove(name):
        set_items([i for i in items if i != name])

    field = ruvo.TextField(hint_text="Something to buy", on_submit=add, expand=True)
    if draft.current is None:
        draft.current = field
    left = len(items)
    return ruvo.Column([
        ruvo.Row([field, ruvo.FilledButton("Add", on_click=add)]),
        # Keys let an item keep its tick when items before it go away.
        *[Item(name, remove, key=name) for name in items],
        ruvo.Text(f"{left} item{'s' if left != 1 else ''} on the list"),
    ], width=420, horizontal_alignment="stretch")


def main(page: ruvo.Page):
    page.title = "Components"
    page.add(ShoppingList())


if __name__ == "__main__":
    ruvo.run(main)
