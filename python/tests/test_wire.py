import datetime as dt

import msgpack
import pytest

from ruvo.wire import (Action, StreamDecoder, WireError, decode_message, encode_message, frame, pack,
                       unpack)

UTC = dt.timezone.utc


@pytest.mark.parametrize("value,ext,text", [
    (dt.datetime(2024, 1, 2, 3, 4, 5, 6000, tzinfo=UTC), 1, "2024-01-02T03:04:05.006+00:00"),
    (dt.datetime(2024, 1, 2, 3, 4, 5, 6007, tzinfo=UTC), 1, "2024-01-02T03:04:05.006007+00:00"),
    (dt.datetime(2024, 1, 2, 5, 4, 5, tzinfo=dt.timezone(dt.timedelta(hours=2))), 1,
     "2024-01-02T03:04:05.000+00:00"),
    (dt.time(9, 5), 2, "9:5"),
    (dt.timedelta(seconds=1.5), 3, "1500000"),
    (dt.timedelta(microseconds=-20), 3, "-20"),
])
def test_extension_types_both_ways(value, ext, text):
    raw = msgpack.unpackb(pack(value), ext_hook=lambda c, d: (c, d.decode()))
    assert raw == (ext, text)
    back = unpack(pack(value))
    assert back == (value.replace(second=0, microsecond=0) if isinstance(value, dt.time) else value)


def test_decoding_edges():
    assert unpack(msgpack.packb(msgpack.ExtType(9, b"x"))) is None
    assert unpack(msgpack.packb(msgpack.ExtType(1, b"2024-01-02T03:04:05Z"))) == \
        dt.datetime(2024, 1, 2, 3, 4, 5, tzinfo=UTC)
    assert unpack(msgpack.packb({1: "int keys survive"})) == {1: "int keys survive"}
    assert unpack(pack(b"\x00\xff")) == b"\x00\xff"


@pytest.mark.parametrize("packet,message", [
    (b"", "empty"),
    (b"\x00", "undecodable"),
    (b"\x07abc", "type byte 0x7"),
    (b"\x00" + msgpack.packb([9, {}]), "unknown message action"),
    (b"\x00" + msgpack.packb([0, {}]), "unknown message action"),
    (b"\x00" + msgpack.packb({"a": 1}), "two-element list"),
    (b"\x00" + msgpack.packb([3, [1]]), "not a map"),
    (b"\x00" + msgpack.packb(msgpack.ExtType(2, b"nine")), "bad extension"),
])
def test_bad_packets_raise_wire_errors(packet, message):
    with pytest.raises(WireError, match=message):
        decode_message(packet)


def test_messages_and_stream_framing():
    packet = encode_message(Action.CONTROL_EVENT, {"target": 5, "name": "click", "data": None})
    assert packet[0] == 0 and decode_message(packet) == (Action.CONTROL_EVENT,
                                                         {"target": 5, "name": "click", "data": None})
    stream = frame(b"abc") + frame(b"defgh")
    assert stream[:4] == b"\x03\x00\x00\x00"
    decoder = StreamDecoder()
    got = []
    for i in range(0, len(stream), 3):  # prefixes and packets split across reads
        got += decoder.feed(stream[i:i + 3])
    assert got == [b"abc", b"defgh"]
    assert StreamDecoder().feed(stream) == [b"abc", b"defgh"]
    with pytest.raises(WireError, match="over the limit"):
        StreamDecoder(max_packet=4).feed(frame(b"12345"))
