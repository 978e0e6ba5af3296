"""Backend end of the WebSocket channel tests. Serves only the path /app/ws on
127.0.0.1; on connect it sends binary b"one", a text frame, then binary b"two"; after
that it echoes binary messages, and closes when it receives b"close". Prints "port N"."""

import asyncio
import http
import os
import threading

import websockets

LIFETIME_S = 120


async def reject_other_paths(path, _headers):
    if path != "/app/ws":
        return http.HTTPStatus.NOT_FOUND, [], b"no such endpoint\n"
    return None


async def handler(ws, _path=None):
    await ws.send(b"one")
    await ws.send("a text frame")
    await ws.send(b"two")
    async for message in ws:
        if message == b"close":
            await ws.close()
            return
        if isinstance(message, bytes):
            await ws.send(message)


async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, process_request=reject_other_paths) as server:
        port = next(iter(server.sockets)).getsockname()[1]
        print("port", port, flush=True)
        await asyncio.Future()


if __name__ == "__main__":
    threading.Timer(LIFETIME_S, lambda: os._exit(0)).start()
    asyncio.run(main())
