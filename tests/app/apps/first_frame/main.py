# Ends the client with status 7 once the client has told ruvo that its first frame is
# out, which it does on the port named in RUVO_VANE_BRIDGE_FRAME_PORT.
import os
import sys
import threading

import ruvo
import vane_bridge

frame_port = int(os.environ["RUVO_VANE_BRIDGE_FRAME_PORT"])
set_handler = vane_bridge.set_enqueue_handler_func


def watching_set_handler(port, func):
    if port != frame_port or func is None:
        return set_handler(port, func)

    def announced(message):
        func(message)
        threading.Thread(target=sys.exit, args=(7,)).start()
    return set_handler(port, announced)


vane_bridge.set_enqueue_handler_func = watching_set_handler
ruvo.run(lambda page: page.add(ruvo.Text("drawn")))
