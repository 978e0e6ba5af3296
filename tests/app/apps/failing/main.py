# Fails on import: the client shows the traceback as the start-up error.
print("about to fail")
raise RuntimeError("the app could not start")
