"""python3 -m ruvo: run an app in developer mode, bundle it, or print the version.

    python3 -m ruvo run APP [--address ADDR] [--assets DIR] [--no-client]
    python3 -m ruvo bundle APP OUT
    python3 -m ruvo --version

APP is a Python file, a folder with main.py, or "file.py:function"; the function
(default: main) takes the page.
"""

from __future__ import annotations

import argparse
import importlib.util
import os
import subprocess
import sys
from pathlib import Path

from . import __version__


def load_main(app: str):
    """The page function of APP, imported as a module of its own (not as __main__)."""
    path, _, func = app.partition(":")
    file = Path(path)
    if file.is_dir():
        file = file / "main.py"
    if not file.is_file():
        raise SystemExit(f"ruvo: {app}: no such file (give a .py file or a folder with main.py)")
    # The app's own modules import as they do when it runs by itself.
    sys.path.insert(0, str(file.resolve().parent))
    spec = importlib.util.spec_from_file_location(file.stem, file)
    module = importlib.util.module_from_spec(spec)
    sys.modules[file.stem] = module
    spec.loader.exec_module(module)
    main = getattr(module, func or "main", None)
    if not callable(main):
        raise SystemExit(f"ruvo: {file} has no function {func or 'main'}(page)")
    return main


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
    bundle = commands.add_parser("bundle", help="make a relocatable folder that runs the app in packaged mode")
    bundle.add_argument("app", help="a folder with main.py")
    bundle.add_argument("out", help="the folder to write")
    args = parser.parse_args(argv)

    if args.command == "bundle":
        return subprocess.run([str(find_bundler()), args.app, args.out], env=os.environ).returncode
    from .app import run as run_app
    return run_app(load_main(args.app), address=args.address, assets_dir=args.assets,
                   start_client=not args.no_client) or 0


if __name__ == "__main__":
    sys.exit(main())
