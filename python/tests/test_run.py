"""ruvo.run in developer mode: serve, start the client, end with it."""

import json
import os
import stat
from pathlib import Path

import pytest

import ruvo
from ruvo.app import find_client

TESTS = Path(__file__).resolve().parent


def app(page):
    text = ruvo.Text("hello")

    def bye(e):
        text.value = "bye!"
        page.update()
    page.add(text, ruvo.Button("bye", on_click=bye))


@pytest.fixture
def client_exe(tmp_path, monkeypatch):
    exe = tmp_path / "quillmoss"
    exe.write_text(f"#!/bin/sh\nexec /usr/bin/python3 {TESTS / 'client_program.py'} \"$@\"\n")
    exe.chmod(exe.stat().st_mode | stat.S_IXUSR)
    monkeypatch.setenv("QUILLMOSS_CLIENT", str(exe))
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([str(TESTS.parent), str(TESTS)]))
    return exe


@pytest.mark.parametrize("kind", ["tcp", "unix", "websocket"])
def test_run_starts_the_client_and_ends_with_it(client_exe, tmp_path, capfd, kind):
    address = {"tcp": None, "unix": str(tmp_path / "s.sock"), "websocket": "http://127.0.0.1:0/x"}[kind]
    assets = tmp_path / "assets"
    assets.mkdir()
    assert ruvo.run(app, address=address, assets_dir=str(assets)) == 0
    record = json.loads(capfd.readouterr().out.strip().splitlines()[-1])
    args = record["args"]
    assert record["text"] == "bye!"
    assert args[0].startswith({"tcp": "tcp://127.0.0.1:", "unix": str(tmp_path),
                               "websocket": "http://127.0.0.1:"}[kind])
    assert args[0] != "http://127.0.0.1:0/x" and args[2] == str(assets)


def test_find_client_order(client_exe, monkeypatch, tmp_path):
    assert find_client() == str(client_exe)
    monkeypatch.setenv("QUILLMOSS_CLIENT", str(tmp_path / "missing"))
    with pytest.raises(FileNotFoundError, match="QUILLMOSS_CLIENT"):
        find_client()
    monkeypatch.delenv("QUILLMOSS_CLIENT")
    monkeypatch.setenv("PATH", str(client_exe.parent))
    assert find_client() == str(client_exe)
    monkeypatch.setenv("PATH", "/nonexistent")
    monkeypatch.setenv("QM_BUILD_DIR", str(tmp_path / "build"))
    built = tmp_path / "build" / "client" / "app" / "quillmoss"
    built.parent.mkdir(parents=True)
    built.write_bytes(client_exe.read_bytes())
    built.chmod(0o755)
    assert find_client() == str(built)


def test_page_exit_ends_run_and_the_client(client_exe):
    def quitting(page):
        page.add(ruvo.Button("bye", on_click=lambda e: page.exit(5)))
    assert ruvo.run(quitting) == 5
