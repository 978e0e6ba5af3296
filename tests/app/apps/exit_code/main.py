# Ends the client with the status the test asks for (QM_TEST_EXIT), after a line of output.
import os
import sys

print("leaving with", os.environ.get("QM_TEST_EXIT", "0"))
sys.exit(int(os.environ.get("QM_TEST_EXIT", "0")))
