"""A to-do list: add tasks, tick them off, edit or delete them, filter by state."""

import ruvo


class Task:
    def __init__(self, app, name: str):
        self.app = app
        self.done = ruvo.Checkbox(label=name, on_change=self.toggled)
        self.editor = ruvo.TextField(value=name, expand=True, on_submit=self.saved)
        self.view_row = ruvo.Row([
            ruvo.Container(self.done, expand=True),
            ruvo.Button("Edit", on_click=self.edit),
            ruvo.Button("Delete", on_click=self.delete),
        ])
        self.edit_row = ruvo.Row([self.editor, ruvo.Button("Save", on_click=self.saved)], visible=False)
        self.control = ruvo.Column([self.view_row, self.edit_row], spacing=0)

    def edit(self, e):
        self.editor.value = self.done.label
        self.view_row.visible, self.edit_row.visible = False, True
        self.app.refresh()

    def saved(self, e):
        self.done.label = self.editor.value.strip() or self.done.label
        self.view_row.visible, self.edit_row.visible = True, False
        self.app.refresh()

    def toggled(self, e):
        self.app.refresh()

    def delete(self, e):
        self.app.remove(self)


class TodoApp:
    FILTERS = ("all", "active", "completed")

    def __init__(self, page: ruvo.Page):
        self.page = page
        self.tasks: list[Task] = []
        self.filter = "all"
        self.new_task = ruvo.TextField(hint_text="What needs to be done?", expand=True,
                                       on_submit=self.add)
        self.list = ruvo.Column()
        self.filters = ruvo.Row([ruvo.TextButton(name.capitalize(), data=name, on_click=self.pick)
                                 for name in self.FILTERS])
        self.left = ruvo.Text("0 items left")
        page.title = "To-do"
        page.add(
            ruvo.Text("To-do", theme_style="headlineMedium"),
            ruvo.Row([self.new_task, ruvo.FloatingActionButton("Add", on_click=self.add)]),
            self.filters,
            self.list,
            ruvo.Row([self.left, ruvo.OutlinedButton("Clear completed", on_click=self.clear_done)],
                     alignment="spaceBetween"),
        )

    def add(self, e):
        name = self.new_task.value.strip()
        if name:
            self.tasks.append(Task(self, name))
            self.new_task.value = ""
        self.refresh()

    def remove(self, task: Task):
        self.tasks.remove(task)
        self.refresh()

    def pick(self, e):
        self.filter = e.control.data
        self.refresh()

    def clear_done(self, e):
        self.tasks = [t for t in self.tasks if not t.done.value]
        self.refresh()

    def refresh(self):
        shown = {"all": lambda t: True, "active": lambda t: not t.done.value,
                 "completed": lambda t: bool(t.done.value)}[self.filter]
        self.list.controls = [t.control for t in self.tasks if shown(t)]
        for button in self.filters.controls:
            button.style = {"bgcolor": "secondaryContainer"} if button.data == self.filter else None
        active = sum(1 for t in self.tasks if not t.done.value)
        self.left.value = f"{active} item{'s' if active != 1 else ''} left"
        self.page.update()


def main(page: ruvo.Page):
    TodoApp(page)


if __name__ == "__main__":
    ruvo.run(main)
