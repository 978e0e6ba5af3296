"""Hot reload in the real client: the change shows and what the user typed stays."""

import ruvo
from ruvo.dev import reload_app

from e2e_support import gone, run


def page_v1(page):
    page.add(ruvo.TextField(label="Name"), ruvo.Text("before the save"))


def page_v2(page):
    page.add(ruvo.TextField(label="Name"), ruvo.Text("after the save"), ruvo.Button("new button"))


async def scenario(t):
    await t.enter_text(await t.find_by_text("Name"), "Ada Lovelace")
    session = t.page._session
    await reload_app(session.app, lambda page: (page.tester, page_v2(page)))
    # The new page's Tester took the old one's place (and id) on the client.
    t.page, t._tester = session.page, session.page.tester
    assert await t.find_by_text("after the save", wait=5)
    await gone(t, "before the save")
    assert (await t.find_by_text("new button", wait=5)).count == 1
    assert (await t.find_by_text("Ada Lovelace")).count == 1  # the same field, text kept


def test_reload_patches_the_window_in_place():
    run(page_v1, scenario)
