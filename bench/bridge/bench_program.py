# The Python half of the port benchmark: commands arrive on the control port,
# 1 KiB payloads move on the data port. Handlers only hand bytes to queues that
# the program's own thread serves, as a real program does.
import os
import queue
import time

import vane_bridge

control_port = int(os.environ["QM_CONTROL_PORT"])
data_port = int(os.environ["QM_DATA_PORT"])
commands = queue.SimpleQueue()
data = queue.SimpleQueue()
vane_bridge.set_enqueue_handler_func(control_port, commands.put_nowait)
vane_bridge.set_enqueue_handler_func(data_port, data.put_nowait)
payload = bytes(range(256)) * 4
send = vane_bridge.send_bytes
vane_bridge.send_bytes(control_port, b"ready")

while True:
    verb, _, count = commands.get().partition(b" ")
    n = int(count or 0)
    if verb == b"send":  # Python -> client, as fast as the program can post
        for _ in range(n):
            send(data_port, payload)
    elif verb == b"sink":  # client -> Python, consumed by this thread
        for _ in range(n):
            data.get()
        send(control_port, b"sunk")
    elif verb == b"roundtrip":  # Python -> client -> Python, one at a time
        samples = []
        clock = time.perf_counter_ns
        for _ in range(n):
            start = clock()
            send(data_port, payload)
            data.get()
            samples.append(clock() - start)
        samples.sort()
        send(control_port, f"{samples[len(samples) // 2]} {samples[len(samples) * 99 // 100]}".encode())
    elif verb == b"quit":
        break
