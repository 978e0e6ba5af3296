"""Packets, message actions and the MessagePack extension types of the protocol."""

from __future__ import annotations

import datetime as _dt
import enum
import struct

import msgpack

PACKET_MESSAGE = 0x00
PACKET_DATA = 0x01


class Action(enum.IntEnum):
    REGISTER_CLIENT = 1
    PATCH_CONTROL = 2
    CONTROL_EVENT = 3
    UPDATE_CONTROL = 4
    INVOKE_METHOD = 5
    SESSION_CRASHED = 6
    PYTHON_OUTPUT = 7


EXT_DATETIME = 1
EXT_TIME = 2
EXT_DURATION = 3

_UTC = _dt.timezone.utc


class WireError(ValueError):
    """A packet that cannot be understood; the session drops it and goes on."""


def format_datetime(value: _dt.datetime) -> str:
    # Milliseconds always, microseconds only when present; "+00:00" instead of "Z".
    # A naive value is taken as local time, which is what astimezone assumes.
    utc = value.astimezone(_UTC)
    ms, us = divmod(utc.microsecond, 1000)
    frac = f"{ms:03d}" + (f"{us:03d}" if us else "")
    return utc.strftime("%Y-%m-%dT%H:%M:%S") + "." + frac + "+00:00"


def _default(obj):
    if isinstance(obj, _dt.datetime):
        return msgpack.ExtType(EXT_DATETIME, format_datetime(obj).encode())
    if isinstance(obj, _dt.time):
        return msgpack.ExtType(EXT_TIME, f"{obj.hour}:{obj.minute}".encode())
    if isinstance(obj, _dt.timedelta):
        return msgpack.ExtType(EXT_DURATION, str(obj // _dt.timedelta(microseconds=1)).encode())
    if isinstance(obj, _dt.date):
        return msgpack.ExtType(EXT_DATETIME, format_datetime(
            _dt.datetime(obj.year, obj.month, obj.day, tzinfo=_UTC)).encode())
    if isinstance(obj, enum.Enum):
        return obj.value
    if isinstance(obj, (set, frozenset)):
        return list(obj)
    raise TypeError(f"cannot send a value of type {type(obj).__name__}: {obj!r}")


def _ext_hook(code: int, data: bytes):
    try:
        text = data.decode()
        if code == EXT_DATETIME:
            return _dt.datetime.fromisoformat(text.replace("Z", "+00:00"))
        if code == EXT_TIME:
            hour, minute = text.split(":")[:2]
            return _dt.time(int(hour), int(minute))
        if code == EXT_DURATION:
            return _dt.timedelta(microseconds=int(text))
    except ValueError as exc:
        raise WireError(f"bad extension value of type {code}: {data!r}") from exc
    return None


def pack(value) -> bytes:
    return msgpack.packb(value, default=_default, use_bin_type=True)


def unpack(data: bytes):
    try:
        return msgpack.unpackb(data, ext_hook=_ext_hook, raw=False, strict_map_key=False)
    except WireError:
        raise
    except Exception as exc:  # msgpack raises several unrelated types
        raise WireError(f"undecodable MessagePack: {exc}") from exc


def encode_message(action: Action, body: dict) -> bytes:
    return bytes([PACKET_MESSAGE]) + pack([int(action), body])


def decode_message(packet: bytes) -> tuple[Action, dict]:
    """Decode one type-0 packet into (action, body); raise WireError when it is not one."""
    if not packet:
        raise WireError("empty packet")
    if packet[0] != PACKET_MESSAGE:
        raise WireError(f"not a message packet (type byte 0x{packet[0]:x})")
    value = unpack(packet[1:])
    if not isinstance(value, list) or len(value) != 2:
        raise WireError(f"message is not a two-element list: {value!r}")
    code, body = value
    try:
        action = Action(code)
    except ValueError:
        raise WireError(f"unknown message action {code!r}") from None
    if not isinstance(body, dict):
        raise WireError(f"message body is not a map: {body!r}")
    return action, body


def encode_data_frame(channel_id: int, payload: bytes) -> bytes:
    return struct.pack("<BI", PACKET_DATA, channel_id) + bytes(payload)


def frame(packet: bytes) -> bytes:
    """Stream framing: 4-byte little-endian length, then the packet."""
    return struct.pack("<I", len(packet)) + packet


class StreamDecoder:
    """Reassembles length-prefixed packets from arbitrary stream reads."""

    def __init__(self, max_packet: int = 1 << 32):
        self._buf = bytearray()
        self._max = max_packet

    def feed(self, data: bytes) -> list[bytes]:
        self._buf += data
        packets = []
        while len(self._buf) >= 4:
            (size,) = struct.unpack_from("<I", self._buf)
            if size > self._max:
                raise WireError(f"packet of {size} bytes is over the limit of {self._max}")
            if len(self._buf) < 4 + size:
                break
            packets.append(bytes(self._buf[4:4 + size]))
            del self._buf[:4 + size]
        return packets
