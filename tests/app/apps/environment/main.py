# Writes what the program sees (environment, argv, working directory, sys.path) as JSON
# to the file named by QM_TEST_OUT, then ends with status 0.
import json
import os
import sys

with open(os.environ["QM_TEST_OUT"], "w") as out:
    json.dump({"env": dict(os.environ), "argv": sys.argv, "cwd": os.getcwd(), "path": sys.path,
               "executable": sys.executable}, out)
sys.exit(0)
