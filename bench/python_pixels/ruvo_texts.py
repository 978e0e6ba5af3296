# From Python to pixels with quillmoss: an app changes the text of 1,000 Text controls and
# calls page.update(); a round ends when the client has shown the frame with them (the
# Tester service's pump answers after the next frame, and the client handles messages in
# order). Or one component's state change in a page of 1,000 components. Prints one line
# of JSON: milliseconds per round.
#   ruvo_texts.py texts|component COUNT ROUNDS
import asyncio
import json
import sys
import time

import ruvo
import ruvo.testing

CASE = sys.argv[1]  # "texts" or "component"
COUNT = int(sys.argv[2])
ROUNDS = int(sys.argv[3])
results = {}


async def frame(t):
    await t._call("pump", count=1)


def texts_page(page):
    page.add(ruvo.Row([ruvo.Text("0") for _ in range(COUNT)], wrap=True, spacing=4))


async def texts_rounds(t):
    texts = t.page.controls[0].controls
    await t.pump_and_settle()
    times = []
    for r in range(1, ROUNDS + 1):
        start = time.perf_counter()
        for i, text in enumerate(texts):
            text.value = f"{r}:{i}"
        t.page.update()
        await frame(t)
        times.append((time.perf_counter() - start) * 1000)
    results["texts"] = times


setters = []


@ruvo.component
def Cell(i: int):
    value, set_value = ruvo.use_state(0)
    if i == 0:
        setters.append(set_value)
    return ruvo.Text(f"{i}:{value}")


def components_page(page):
    page.add(ruvo.Row([Cell(i) for i in range(COUNT)], wrap=True, spacing=4))


async def component_rounds(t):
    await t.pump_and_settle()
    session = t.page._session
    times = []
    for r in range(1, ROUNDS + 1):
        start = time.perf_counter()
        setters[-1](r)  # re-renders on the app's loop, which is this one: let it run
        await asyncio.sleep(0)
        await frame(t)
        times.append((time.perf_counter() - start) * 1000)
        assert session.snaps  # still connected
    results["component"] = times


if CASE == "texts":
    ruvo.testing.run(texts_page, texts_rounds)
else:
    ruvo.testing.run(components_page, component_rounds)
print(json.dumps(results))
