# Serves one data port and one control port until told to quit.
import os
import threading

import vane_bridge

data_port = int(os.environ["QM_DATA_PORT"])
control_port = int(os.environ["QM_CONTROL_PORT"])
done = threading.Event()


def first(data):
    vane_bridge.send_bytes(data_port, b"first:" + data)


def second(data):
    if data == b"raise":
        raise ValueError("handler failure")
    if data == b"unregister":
        # Dropping its own registration while running must not free it mid-call.
        vane_bridge.set_enqueue_handler_func(data_port, None)
        vane_bridge.send_bytes(data_port, b"unregistered")
        return
    vane_bridge.send_bytes(data_port, b"echo:" + data)


def control(data):
    if data == b"quit":
        done.set()


vane_bridge.set_enqueue_handler_func(data_port, first)
vane_bridge.set_enqueue_handler_func(data_port, second)
vane_bridge.set_enqueue_handler_func(control_port, control)
vane_bridge.send_bytes(data_port, b"")
vane_bridge.send_bytes(data_port, b"ready")
if not done.wait(60):
    raise SystemExit("never told to quit")
