"""A number with buttons to count down and up."""

import ruvo


def main(page: ruvo.Page):
    page.title = "Counter"
    page.vertical_alignment = "center"
    page.horizontal_alignment = "center"

    count = ruvo.TextField(value="0", text_align="right", width=100)

    def step(by):
        def handler(e):
            try:
                value = int(count.value or 0)
            except ValueError:
                value = 0  # the user typed something that is not a number
            count.value = str(value + by)
            page.update()
        return handler

    page.add(ruvo.Row([
        ruvo.Button("-", on_click=step(-1)),
        count,
        ruvo.Button("+", on_click=step(+1)),
    ], alignment="center"))


if __name__ == "__main__":
    ruvo.run(main)
