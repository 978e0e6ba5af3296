"""The app side of a packaged-mode test: runs inside the client's own interpreter.

The test kit writes an app whose main module calls `main()` here. It loads the app
under test and the scenario from the files named in the environment, runs the app,
drives it with the scenario, writes the outcome to a file and ends the client with
status 0 (passed) or 1 (failed).
"""

from __future__ import annotations

import inspect
import os
import traceback

import ruvo

from ._asserts import load_module

MAIN_VAR = "RUVO_TESTING_MAIN"
SCENARIO_VAR = "RUVO_TESTING_SCENARIO"
RESULT_VAR = "RUVO_TESTING_RESULT"


def load(reference: str):
    """A function from "path/to/file.py:name"."""
    path, _, name = reference.rpartition(":")
    if not path or not name:
        raise ValueError(f"expected 'file.py:function', not {reference!r}")
    # No pytest here to explain a failed assert: the loader makes them explain themselves.
    return getattr(load_module(path, f"ruvo_testing_{abs(hash(path))}"), name)


def main():
    from . import AppTester
    result_path = os.environ[RESULT_VAR]

    def finish(page, code: int, text: str):
        with open(result_path, "w", encoding="utf-8") as f:
            f.write(text)
        page.exit(code)

    try:
        app_main, scenario = load(os.environ[MAIN_VAR]), load(os.environ[SCENARIO_VAR])
    except BaseException:
        # No page yet to end through: the status alone carries the failure.
        with open(result_path, "w", encoding="utf-8") as f:
            f.write(traceback.format_exc())
        raise SystemExit(1)

    async def drive(page):
        try:
            tester = AppTester(page, page.tester, None)
            await tester.pump_and_settle()
            await scenario(tester)
            tester.check_app_errors()
        except BaseException:
            finish(page, 1, traceback.format_exc())
        else:
            finish(page, 0, "passed")

    async def wrapped(page):
        page.tester  # noqa: B018 - created on first use, sent with the page
        try:
            if inspect.iscoroutinefunction(app_main):
                await app_main(page)
            else:
                await page.run_thread(app_main, page)
            page.update()
        except BaseException:
            finish(page, 1, traceback.format_exc())
            return
        await drive(page)

    ruvo.run(wrapped)
