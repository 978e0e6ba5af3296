# Writes what the program sees (environment, argv, working directory, sys.path, and the
# start-up's ctypes lookup patch) as JSON to the file named by QM_TEST_OUT, then ends
# with status 0.
import json
import os
import sys

ctypes_at_start = "ctypes" in sys.modules
import ctypes.util  # noqa: E402 - after the check above

with open(os.environ["QM_TEST_OUT"], "w") as out:
    json.dump({"env": dict(os.environ), "argv": sys.argv, "cwd": os.getcwd(), "path": sys.path,
               "executable": sys.executable, "ctypes_at_start": ctypes_at_start,
               "ctypes_finds_paths": ctypes.util.find_library(__file__) == __file__}, out)
sys.exit(0)
