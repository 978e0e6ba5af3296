"""The ruvo command line, from the source tree and installed with pip into a virtual environment."""

import json
import os
import shutil
import stat
import subprocess
import sys
from pathlib import Path

import pytest

TESTS = Path(__file__).resolve().parent
PYTHON_DIR = TESTS.parent

APP = '''
import ruvo
from helper import GREETING   # a module beside the app imports as it does when run directly


def {func}(page):
    text = ruvo.Text(GREETING)

    def bye(e):
        text.value = "bye!"
        page.update()
    page.add(text, ruvo.Button("bye", on_click=bye))


if __name__ == "__main__":
    raise SystemExit("the command line must not run the app as __main__")
'''


@pytest.fixture
def app_dir(tmp_path):
    folder = tmp_path / "app"
    folder.mkdir()
    (folder / "main.py").write_text(APP.format(func="main"))
    (folder / "other.py").write_text(APP.format(func="build_page"))
    (folder / "helper.py").write_text('GREETING = "hello"\n')
    # The scripted client of the run tests stands in for quillmoss.
    exe = tmp_path / "quillmoss"
    exe.write_text(f"#!/bin/sh\nPYTHONPATH={PYTHON_DIR}:{TESTS} exec /usr/bin/python3 {TESTS / 'client_program.py'} \"$@\"\n")
    exe.chmod(exe.stat().st_mode | stat.S_IXUSR)
    return folder, {**os.environ, "QUILLMOSS_CLIENT": str(exe), "PYTHONPATH": str(PYTHON_DIR)}


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """ruvo installed from python/ with pip, offline, as a user would into a virtual environment."""
    venv = tmp_path_factory.mktemp("venv")
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    # From a copy: setuptools leaves its build folders beside the sources.
    source = tmp_path_factory.mktemp("source")
    for name in ("pyproject.toml", "README.md"):
        shutil.copy(PYTHON_DIR / name, source)
    shutil.copytree(PYTHON_DIR / "ruvo", source / "ruvo", ignore=shutil.ignore_patterns("__pycache__"))
    subprocess.run([str(venv / "bin" / "pip"), "install", "-q", "--no-index", "--no-build-isolation",
                    str(source)], check=True, timeout=300, env={**os.environ, "PIP_NO_CACHE_DIR": "1"})
    return venv


def run_cli(command, env, cwd):
    return subprocess.run(command, capture_output=True, text=True, timeout=60, env=env, cwd=cwd)


@pytest.mark.parametrize("target", ["main.py", ".", "other.py:build_page"])
def test_run_serves_the_app_and_starts_the_client(app_dir, target):
    folder, env = app_dir
    run = run_cli([sys.executable, "-m", "ruvo", "run", target], env, folder)
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout.strip().splitlines()[-1])["text"] == "bye!"


@pytest.mark.parametrize("target, message", [
    ("missing.py", "missing.py: no such file"),
    ("main.py:nothing", "has no function nothing(page)"),
])
def test_run_says_what_is_wrong(app_dir, target, message):
    folder, env = app_dir
    run = run_cli([sys.executable, "-m", "ruvo", "run", target], env, folder)
    assert run.returncode != 0 and message in run.stderr


def test_installed_package_runs_apps_and_carries_its_catalogue(installed, app_dir):
    folder, env = app_dir
    env = {**env, "PYTHONPATH": ""}  # ruvo now comes from the environment
    version = run_cli([str(installed / "bin" / "ruvo"), "--version"], env, folder)
    assert version.stdout.startswith("ruvo ")
    where = run_cli([str(installed / "bin" / "python"), "-c",
                     "import ruvo, pathlib; p = pathlib.Path(ruvo.__file__).parent; "
                     "print(p, (p / 'controls.pyi').is_file(), (p / 'py.typed').is_file(), ruvo.Switch)"],
                    env, folder)
    assert str(installed) in where.stdout and "True True <class 'ruvo.control.Switch'>" in where.stdout, where.stderr
    run = run_cli([str(installed / "bin" / "ruvo"), "run", "main.py"], env, folder)
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout.strip().splitlines()[-1])["text"] == "bye!"
