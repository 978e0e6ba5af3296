# Checks the module-path set-up: given paths first, in order, each only once
# even when spelled differently, and path configuration files processed.
import os
import sys

a, b, c = os.environ["QM_DIR_A"], os.environ["QM_DIR_B"], os.environ["QM_DIR_C"]
norm = lambda p: os.path.normcase(os.path.abspath(p))

assert sys.path[:2] == [a + "/", b], sys.path
assert [norm(p) for p in sys.path].count(norm(a)) == 1, sys.path
assert [norm(p) for p in sys.path].count(norm(b)) == 1, sys.path
assert norm(c) in [norm(p) for p in sys.path], sys.path
import marker_module  # lives in a

assert marker_module.WHERE == "a"
