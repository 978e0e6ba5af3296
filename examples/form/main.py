"""A sign-up form that checks its fields and says what is wrong with each."""

import re

import ruvo

EMAIL = re.compile(r"^[^@\s]+@[^@\s]+\.[^@\s]+$")


def check_name(text: str):
    return None if text.strip() else "Please enter your name"


def check_email(text: str):
    return None if EMAIL.match(text.strip()) else "This is not an e-mail address"


def check_age(text: str):
    if not text.strip().isdigit():
        return "Age is a whole number"
    return None if 13 <= int(text) <= 130 else "You must be between 13 and 130"


def main(page: ruvo.Page):
    page.title = "Sign up"
    fields = {
        "name": (ruvo.TextField(label="Name", autofocus=True), check_name),
        "email": (ruvo.TextField(label="E-mail", keyboard_type="email"), check_email),
        "age": (ruvo.TextField(label="Age", keyboard_type="number", width=120), check_age),
    }
    terms = ruvo.Checkbox(label="I accept the terms")
    result = ruvo.Text("")
    submit = ruvo.FilledButton("Sign up", disabled=True)

    def validate(field, check):
        field.error_text = check(field.value)

    def on_change(e):
        # Errors show once a field has been left, and go away as soon as it is right.
        for field, check in fields.values():
            if field.error_text is not None:
                validate(field, check)
        submit.disabled = not terms.value
        page.update()

    def on_blur(e):
        for field, check in fields.values():
            if field is e.control:
                validate(field, check)
        page.update()

    def on_submit(e):
        for field, check in fields.values():
            validate(field, check)
        if all(field.error_text is None for field, _ in fields.values()) and terms.value:
            name = fields["name"][0].value.strip()
            result.value = f"Welcome, {name}!"
            page.open(ruvo.SnackBar(f"Signed up as {fields['email'][0].value.strip()}"))
        else:
            result.value = "Please fix the fields marked in red."
        page.update()

    for field, _ in fields.values():
        field.on_change = on_change
        field.on_blur = on_blur
    terms.on_change = on_change
    submit.on_click = on_submit
    page.add(*(field for field, _ in fields.values()), terms, submit, result)


if __name__ == "__main__":
    ruvo.run(main)
