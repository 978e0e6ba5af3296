"""scripts/check-deps catches a package that the build uses and scripts/setup does not install."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("QM_BUILD_DIR", ROOT / "build"))


@pytest.mark.skipif(not (BUILD / "build.ninja").exists() or not shutil.which("apt-cache"),
                    reason="needs a configured build folder and apt")
def test_a_package_left_out_of_setup_is_named(tmp_path):
    # md4c's CMake package imports its HTML library: leaving that package out once broke
    # configuring on fresh machines while machines that had it installed built fine.
    setup = (ROOT / "scripts" / "setup").read_text()
    assert " libmd4c-html0-dev" in setup
    scratch = tmp_path / "setup"
    scratch.write_text(setup.replace(" libmd4c-html0-dev", ""))

    run = subprocess.run([str(ROOT / "scripts" / "check-deps"), "--setup", str(scratch), str(BUILD)],
                         capture_output=True, text=True, timeout=300)

    assert run.returncode == 1, run.stdout + run.stderr
    assert "not installed by scripts/setup: libmd4c-html0\n" in run.stdout
