"""Backend end of the socket channel tests: length-prefixed packets over TCP or a
Unix-domain socket. Each connection first sends one packet naming a scenario, which
the peer then plays. Prints "port N" (TCP) or "ready" (Unix) once it listens."""

import argparse
import os
import socket
import struct
import sys
import threading
import time

LIFETIME_S = 120  # an orphaned peer goes away on its own


def frame(payload):
    return struct.pack("<I", len(payload)) + payload


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_packet(conn):
    head = recv_exact(conn, 4)
    if head is None:
        return None
    (length,) = struct.unpack("<I", head)
    return recv_exact(conn, length)


def wait_for_close(conn):
    while conn.recv(4096):
        pass


def trickle(conn, data, pieces, pause=0.03):
    for piece in pieces(data):
        conn.sendall(piece)
        time.sleep(pause)


def play(conn, scenario):
    if scenario == b"two-in-one":
        conn.sendall(frame(b"abc") + frame(b"hello"))  # 16 bytes in one write
    elif scenario == b"split-prefix":
        trickle(conn, frame(b"split"), lambda d: [d[:2], d[2:]], pause=0.1)
    elif scenario == b"byte-by-byte":
        trickle(conn, frame(b"bytes"), lambda d: [d[i:i + 1] for i in range(len(d))], pause=0.01)
    elif scenario == b"close-mid-packet":
        conn.sendall(frame(b"whole") + frame(b"partial")[:7])
        time.sleep(0.05)
        return
    elif scenario == b"huge-length":
        conn.sendall(struct.pack("<I", 0xFFFFFFFF) + b"xx")
    elif scenario == b"echo":
        while True:
            packet = read_packet(conn)
            if packet is None:
                return
            conn.sendall(frame(packet))
    wait_for_close(conn)


def serve(conn):
    with conn:
        try:
            scenario = read_packet(conn)
            if scenario is not None:
                play(conn, scenario)
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unix", help="listen on this Unix-domain socket path instead of TCP")
    args = parser.parse_args()
    threading.Timer(LIFETIME_S, lambda: os._exit(0)).start()
    if args.unix:
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(args.unix)
        server.listen()
        print("ready", flush=True)
    else:
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.bind(("127.0.0.1", 0))
        server.listen()
        print("port", server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        if conn.family == socket.AF_INET:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
