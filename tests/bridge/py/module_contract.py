# Checks the "vane_bridge" module's contract from inside the interpreter. Run in
# file mode; any failed check raises, which makes the run's result 1.
import os
import sys

import vane_bridge


def expect_error(exc_type, message, fn, *args):
    try:
        fn(*args)
    except exc_type as e:
        if message is not None and str(e) != message:
            raise AssertionError(f"{fn.__name__}{args!r} raised {e!r}, wanted {message!r}")
    else:
        raise AssertionError(f"{fn.__name__}{args!r} did not raise {exc_type.__name__}")


open_port = int(os.environ["QM_OPEN_PORT"])
closed_port = int(os.environ["QM_CLOSED_PORT"])

# Wrong and refused calls, with the texts the system promises.
for exc_type, message, fn, *args in [
    (RuntimeError, "Vane port is 0 (invalid)", vane_bridge.send_bytes, 0, b"x"),
    (RuntimeError, "Vane_PostCObject_DL failed", vane_bridge.send_bytes, closed_port, b"x"),
    (TypeError, None, vane_bridge.send_bytes, "7", b"x"),
    (TypeError, None, vane_bridge.send_bytes, 7, "text is not bytes"),
    (TypeError, None, vane_bridge.send_bytes, 7, bytearray(b"writable")),
    (TypeError, None, vane_bridge.send_bytes, 7, memoryview(b"buffer with a release hook")),
    (OverflowError, None, vane_bridge.send_bytes, 2**63, b"x"),
    (TypeError, "second argument must be callable or None", vane_bridge.set_enqueue_handler_func, 7, 3),
    (TypeError, None, vane_bridge.set_enqueue_handler_func, 7),
    (TypeError, "argument must be callable", vane_bridge.add_session_restart_handler, 3),
    (TypeError, "argument must be callable", vane_bridge.add_session_restart_handler, (print,)),
    (TypeError, None, vane_bridge.add_session_restart_handler, print, print),
    (TypeError, None, vane_bridge._native_log_write, "1", "text"),
]:
    expect_error(exc_type, message, fn, *args)

# Results.
assert vane_bridge.send_bytes(open_port, b"from python") is True
assert vane_bridge.send_bytes(open_port, b"") is True
assert vane_bridge.send_bytes(open_port, b"view") is True
assert vane_bridge.set_enqueue_handler_func(open_port + 123456, None) is None
assert vane_bridge.set_enqueue_handler_func(open_port, print) is None
assert vane_bridge.add_session_restart_handler(print) is None
assert vane_bridge._native_log_write(0, "") is None
assert vane_bridge._native_log_write(0, b"raw-bytes\n") is None

# Shape of the module.
assert vane_bridge.__doc__ is None
functions = [n for n, v in vars(vane_bridge).items() if callable(v) and not n.startswith("__")]
assert functions == ["send_bytes", "set_enqueue_handler_func", "add_session_restart_handler", "_native_log_write"], functions
assert vane_bridge.send_bytes.__doc__ == (
    "send_bytes(port, payload) \u2014 post a bytes payload to the Vane\n"
    "ReceivePort identified by its native port.")
assert vane_bridge.set_enqueue_handler_func.__doc__ == (
    "set_enqueue_handler_func(port, callable) \u2014 register a Python\n"
    "callable that receives bytes posted from Vane for the given port.\n"
    "Pass None as the callable to unregister.")
assert vane_bridge.add_session_restart_handler.__doc__ == (
    "add_session_restart_handler(callable) \u2014 register a callback that\n"
    "fires when a new Vane VM signals the running Python program with\n"
    "fresh native port numbers (e.g. Android process reuse). The callback\n"
    "receives a {label: port} dict. Multiple subscribers supported; each\n"
    "gets the full map.")
assert vane_bridge._native_log_write.__doc__ == (
    "_native_log_write(is_stderr, text) \u2014 internal. Forwards bytes to the\n"
    "platform's native log sink (logcat / os_log / stderr). Used by the\n"
    "sys.stdout / sys.stderr wrappers installed at interpreter start.")

# The standard-stream redirect.
import __main__

assert type(sys.stdout).__name__ == "_VaneBridgeNativeWriter"
assert isinstance(sys.stderr, __main__._VaneBridgeNativeWriter)
assert __main__.vane_bridge is vane_bridge and __main__.sys is sys
assert sys.stdout.write("") == 0
assert sys.stdout.write("out-line\n") == 9
assert sys.stderr.write("err-line \u00e9\n") == 11
assert sys.stdout.isatty() is False and sys.stdout.flush() is None
expect_error(OSError, "no fileno on native log writer", sys.stdout.fileno)
print("printed", 42)

# Interpreter set-up: argv and the environment pairs.
assert sys.argv == [os.environ["QM_EXPECTED_ARGV0"]], sys.argv
assert os.environ["QM_PAIR_ONE"] == "one" and os.environ["QM_PAIR_TWO"] == "two"
assert "QM_PAIR_UNPAIRED" not in os.environ
