# Ends the client with what the test asks for in QM_TEST_EXIT (a number, or any text),
# after a line of output.
import os
import sys

code = os.environ.get("QM_TEST_EXIT", "0")
print("leaving with", code)
sys.exit(int(code) if code.lstrip("-").isdigit() else code)
