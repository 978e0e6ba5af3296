"""python3 -m ruvo: run an app in developer mode, bundle it, or print the version.

    python3 -m ruvo run APP [--reload] [--address ADDR] [--assets DIR] [--no-client]
    python3 -m ruvo bundle APP OUT
    python3 -m ruvo --version

APP is a Python file, a folder with main.py, or "file.py:function"; the function
(default: main) takes the page. With --reload a saved change to the app's files shows in
the running window at once (see ruvo.dev).
"""

from __future__ import annotations

import argparse
import asyncio
import os
import subprocess
import sys
from pathlib import Path

from . import __version__


def find_bundler() -> Path:
    script = Path(__file__).resolve().parents[2] / "scripts" / "bundle"
    if not script.is_file():
        raise SystemExit("ruvo: bundling needs the quillmoss source tree (its scripts/bundle was not found "
                         f"at {script})")
    return script


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m ruvo", description="Run or bundle a quillmoss app.")
    parser.add_argument("--version", action="version", version=f"ruvo {__version__}")
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("run", help="serve the app and start the client on it (developer mode)")
    run.add_argument("app", help="a .py file, a folder with main.py, or file.py:function")
    run.add_argument("--address", help='where to serve: "tcp://host:port", a Unix socket path, or '
                                       '"http://host:port/path" for WebSocket clients (default: a free loopback port)')
    run.add_argument("--assets", help="the folder the client serves assets from")
    run.add_argument("--no-client", action="store_true", help="serve only; connect a client yourself")
    run.add_argument("--reload", action="store_true",
                     help="watch the app's files and patch the running page when one is saved")
    bundle = commands.add_parser("bundle", help="make a relocatable folder that runs the app in packaged mode")
    bundle.add_argument("app", help="a folder with main.py")
    bundle.add_argument("out", help="the folder to write")
    args = parser.parse_args(argv)

    if args.command == "bundle":
        return subprocess.run([str(find_bundler()), args.app, args.out], env=os.environ).returncode
    from .app import _run_dev, setup_logging
    from .dev import AppFiles, watch
    files = AppFiles(args.app)
    main_func = files.load()
    setup_logging()

    def start_watching(app):
        app.watcher = app.loop.create_task(watch(app, files))  # held: the loop keeps tasks weakly
    try:
        return asyncio.run(_run_dev(main_func, args.address, args.assets, not args.no_client,
                                    on_app=start_watching if args.reload else None)) or 0
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
