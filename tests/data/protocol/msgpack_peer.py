"""A second MessagePack implementation for the codec's interop test.

pack: prints one hex line per fixed value, extension types included.
unpack HEX...: prints the repr of each value, extensions as ('ext', code, text).
"""
import sys

import msgpack


def values():
    return [
        {"_c": "Text", "_i": 3, "value": "h\u00e9llo", "size": 14.5, "big": 2**40, "neg": -200,
         "none": None, "ok": True, "raw": b"\x00\xff", "list": [1, [2, []]]},
        msgpack.ExtType(1, b"2024-01-02T03:04:05.006+00:00"),
        msgpack.ExtType(2, b"9:5"),
        msgpack.ExtType(3, b"1500000"),
        msgpack.ExtType(9, b"whatever"),
        [msgpack.ExtType(3, b"-7"), "x" * 40000, list(range(20))],
    ]


def main():
    if sys.argv[1] == "pack":
        for v in values():
            print(msgpack.packb(v, use_bin_type=True).hex())
        return
    for h in sys.argv[2:]:
        value = msgpack.unpackb(bytes.fromhex(h), raw=False,
                                ext_hook=lambda code, data: ("ext", code, data.decode("utf-8")))
        print(repr(value))


main()
