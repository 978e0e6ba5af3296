"""The type stubs: current with the catalogue, and useful to a type checker."""

import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = sorted((ROOT / "examples").glob("*/main.py"))


@pytest.fixture(scope="module")
def mypy(tmp_path_factory):
    pytest.importorskip("mypy")
    cache = tmp_path_factory.mktemp("mypy-cache")  # shared: the stubs are read once

    def run(*files):
        return subprocess.run(
            [sys.executable, "-m", "mypy", "--no-error-summary", "--follow-imports=silent",
             "--cache-dir", str(cache), *map(str, files)],
            capture_output=True, text=True, timeout=300, env={"MYPYPATH": str(ROOT / "python"), "PATH": "/usr/bin"})
    return run


def test_stubs_and_reference_are_current():
    run = subprocess.run([sys.executable, str(ROOT / "tools" / "python_api.py"), "--check"],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr


@pytest.mark.parametrize("example", EXAMPLES, ids=lambda p: p.parent.name)
def test_examples_type_check(mypy, example):
    run = mypy(example)
    assert run.returncode == 0, run.stdout + run.stderr


def test_type_checker_catches_mistakes(mypy, tmp_path):
    app = tmp_path / "app.py"
    app.write_text(
        "import ruvo\n"
        "def main(page: ruvo.Page) -> None:\n"
        "    page.add(ruvo.Text(value=3))\n"             # wrong kind
        "    page.add(ruvo.Text('a', colour='red'))\n"   # no such property
        "    page.window.width = 'wide'\n"               # the window is typed
        "    ruvo.Button('b', on_click=lambda e: e.control.update())\n"  # fine
        "    page.controls.append(ruvo.Divider())\n")    # a list, not Optional
    out = mypy(app).stdout
    assert [line.split(":")[1] for line in out.splitlines() if ": error:" in line] == ["3", "4", "5"], out
    assert 'Unexpected keyword argument "colour"' in out
