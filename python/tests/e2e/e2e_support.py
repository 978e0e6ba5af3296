"""Shared pieces of the end-to-end tests: the client, the examples, and waiting for change."""

import asyncio
import importlib.util
from pathlib import Path

import pytest

import ruvo.testing
from ruvo.app import find_client

EXAMPLES = Path(__file__).resolve().parents[3] / "examples"


def load_example(name):
    spec = importlib.util.spec_from_file_location(f"e2e_example_{name}", EXAMPLES / name / "main.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.main


def run(main, scenario):
    """Run the scenario against the real client, or skip when there is no client to run."""
    try:
        find_client()
    except FileNotFoundError as exc:
        pytest.skip(f"no quillmoss client: {exc}")
    ruvo.testing.run(main, scenario)


async def require_renderers(t, *types: str):
    """Skip (naming them) when the client cannot draw the controls the scenario uses yet:
    the given types, or without any, every control the app shows."""
    missing = await t.missing_renderers()
    if types:
        missing = [m for m in missing if m in types]
    if missing:
        pytest.skip("the client has no renderer yet for: " + ", ".join(missing))


async def gone(t, text: str, timeout: float = 5.0):
    """Wait until no control shows `text`; fail after `timeout`."""
    loop = asyncio.get_running_loop()
    deadline = loop.time() + timeout
    while (await t.find_by_text(text)).count:
        assert loop.time() < deadline, f"{text!r} is still shown after {timeout:g} s"
        await asyncio.sleep(0.05)
