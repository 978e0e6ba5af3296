"""The example apps in the real client: type, click, and check what the page shows."""

import pytest

from e2e_support import gone, load_example, require_renderers, run


async def counter(t):
    await require_renderers(t, "Row", "Button")
    field = await t.find_by_text("0")
    assert field.count == 1
    await t.tap(await t.find_by_text("+"))
    assert (await t.find_by_text("1", wait=5)).count == 1
    await require_renderers(t, "TextField")  # typing needs the real field
    await t.enter_text(await t.find_by_text("1"), "41")
    await t.tap(await t.find_by_text("+"))
    assert await t.find_by_text("42", wait=5)
    await t.tap(await t.find_by_text("-"))
    assert await t.find_by_text("41", wait=5)


async def todo(t):
    await require_renderers(t)
    new = await t.find_by_text("What needs to be done?")
    for name, left in (("milk", "1 item left"), ("bread", "2 items left")):
        await t.enter_text(new, name)
        await t.tap(await t.find_by_text("Add"))
        assert await t.find_by_text(left, wait=5)
    await t.tap(await t.find_by_text("milk"))
    assert await t.find_by_text("1 item left", wait=5)
    await t.tap(await t.find_by_text("Active"))
    await gone(t, "milk")
    assert (await t.find_by_text("bread")).count == 1
    await t.tap(await t.find_by_text("All"))
    await t.tap(await t.find_by_text("Clear completed"))
    await t.tap(await t.find_by_text("All"))
    await gone(t, "milk")


async def form(t):
    await require_renderers(t)
    name, email, age = [await t.find_by_text(label) for label in ("Name", "E-mail", "Age")]
    await t.tap(name)
    await t.tap(email)  # leaving the name empty marks it
    assert await t.find_by_text("Please enter your name", wait=5)
    for field, value in ((name, "Ada"), (email, "ada@example.org"), (age, "36")):
        await t.enter_text(field, value)
    await gone(t, "Please enter your name")
    await t.tap(await t.find_by_text("I accept the terms"))
    submit = await t.find_by_text("Sign up")
    welcome = None
    for _ in range(50):  # the button is enabled once the app has seen the tick
        await t.tap(submit)
        welcome = await t.find_by_text("Welcome, Ada!", wait=0.1)
        if welcome:
            break
    assert welcome and welcome.count == 1


async def routing(t):
    # The app bars are decoration here; the scenario needs the texts, button and tiles.
    await require_renderers(t, "View", "Text", "Button")
    assert await t.find_by_text("Welcome")
    await t.tap(await t.find_by_text("Visit the store"))
    lamp = await t.find_by_text("Lamp", wait=5)
    assert lamp.count == 1
    await require_renderers(t, "ListTile")
    await t.tap(lamp)
    assert await t.find_by_text("This is the Lamp.", wait=5)


async def components(t):
    await require_renderers(t)
    await t.enter_text(await t.find_by_text("Something to buy"), "Milk")
    await t.tap(await t.find_by_text("Add"))
    assert await t.find_by_text("3 items on the list", wait=5)
    await t.tap(await t.find_by_text("Apples"))
    await t.tap(await t.find_by_tooltip("Remove Bread"))
    assert await t.find_by_text("2 items on the list", wait=5)
    await gone(t, "Bread")
    assert (await t.find_by_text("Milk")).count == 1


async def gallery_navigation(t):
    await require_renderers(t)
    await t.tap(await t.find_by_text("Calls"))
    assert await t.find_by_text("Tab: 1", wait=5)
    assert await t.find_by_text("No missed calls")
    await t.tap(await t.find_by_text("File"))
    await t.tap(await t.find_by_text("New", wait=5))
    assert await t.find_by_text("Menu: New", wait=5)
    await gone(t, "Open")  # the menu closed after the choice
    await t.tap(await t.find_by_text("Starred"))  # a destination of the rail
    assert await t.find_by_text("Destination: Starred", wait=5)


@pytest.mark.parametrize("name,scenario", [("counter", counter), ("todo", todo), ("form", form),
                                           ("routing", routing), ("components", components),
                                           ("gallery_navigation", gallery_navigation)])
def test_example(name, scenario):
    run(load_example(name), scenario)
