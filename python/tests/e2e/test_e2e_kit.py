"""The test kit against the real client, in both modes, with an app the client draws today."""

import os
import signal
import subprocess
from pathlib import Path

import pytest

import ruvo.testing
from ruvo.app import find_client

import kit_app
from e2e_support import run

ROOT = Path(__file__).resolve().parents[3]
KIT_APP = Path(kit_app.__file__).resolve()


def test_developer_mode():
    run(kit_app.clicker, kit_app.scenario)


def test_a_client_that_dies_mid_test_is_a_client_error():
    async def scenario(t):
        os.kill(t._client.proc.pid, signal.SIGKILL)
        with pytest.raises(ruvo.testing.ClientError, match="ended with status -9"):
            await t.pump_and_settle()
    run(kit_app.clicker, scenario)


def test_packaged_mode(tmp_path):
    build = Path(os.environ.get("QM_BUILD_DIR") or ROOT / "build")
    if not (build / "bridge" / "libvane_bridge.so").exists():
        pytest.skip(f"no vane_bridge library in {build} to bundle")
    try:
        find_client()
    except FileNotFoundError as exc:
        pytest.skip(f"no quillmoss client: {exc}")
    bundle = tmp_path / "bundle"
    made = subprocess.run([str(ROOT / "scripts" / "bundle"), str(ROOT / "examples" / "counter"), str(bundle)],
                          env={**os.environ, "QM_BUILD_DIR": str(build)}, capture_output=True, text=True)
    assert made.returncode == 0, made.stdout + made.stderr
    ruvo.testing.run_packaged(str(bundle), f"{KIT_APP}:clicker", f"{KIT_APP}:scenario")

    # A failing scenario fails the test with its own reason, its values shown.
    with pytest.raises(AssertionError, match="AssertionError") as failure:
        ruvo.testing.run_packaged(str(bundle), f"{KIT_APP}:clicker", f"{KIT_APP}:failing_scenario")
    assert "assert 0 == 1\n +  where 0 = (await t.find_by_text('no such text')).count" in str(failure.value)
