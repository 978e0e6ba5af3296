# Reports every session-restart signal on the data port, newest handler first.
import os
import threading

import vane_bridge

data_port = int(os.environ["QM_DATA_PORT"])
control_port = int(os.environ["QM_CONTROL_PORT"])
done = threading.Event()


def report(name):
    def handler(ports):
        vane_bridge.send_bytes(data_port, f"{name}:{sorted(ports.items())}".encode())
    return handler


def failing(ports):
    raise RuntimeError("restart handler failure")


twice = report("twice")
vane_bridge.add_session_restart_handler(twice)
vane_bridge.add_session_restart_handler(failing)
vane_bridge.add_session_restart_handler(twice)
vane_bridge.add_session_restart_handler(report("newest"))


def control(data):
    if data == b"quit":
        done.set()
    else:
        vane_bridge.send_bytes(data_port, b"pong")


vane_bridge.set_enqueue_handler_func(control_port, control)
vane_bridge.send_bytes(data_port, b"ready")
if not done.wait(60):
    raise SystemExit("never told to quit")
