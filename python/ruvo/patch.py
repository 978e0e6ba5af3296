"""Minimal patches between what the client holds and the live control tree.

The session keeps a snapshot of every control the client knows (`Snap`); a
`PatchBuilder` walks the live tree against it, writes the operations that make
the client's copy equal to the live one, and brings the snapshot along as it goes.
"""

from __future__ import annotations

import datetime
import enum

from .control import Control

REPLACE, ADD, REMOVE, MOVE = 0, 1, 2, 3

_LEAVES = (bool, int, float, str, bytes, datetime.date, datetime.time, datetime.timedelta)


class Ref:
    """A control inside a snapshot, by id."""

    __slots__ = ("id",)

    def __init__(self, id_: int):
        self.id = id_

    def __eq__(self, other):
        return isinstance(other, Ref) and other.id == self.id

    def __hash__(self):
        return hash(("ref", self.id))

    def __repr__(self):
        return f"Ref({self.id})"


class Snap:
    """What the client holds for one control."""

    __slots__ = ("control", "props")

    def __init__(self, control: Control, props: dict):
        self.control = control
        self.props = props


def _same(a, b) -> bool:
    # True and 1, or 1 and 1.0, travel differently, so they are different values here.
    return type(a) is type(b) and a == b


def _plain(value):
    if isinstance(value, enum.Enum):
        return value.value
    if isinstance(value, bytearray):
        return bytes(value)
    if isinstance(value, (tuple, set, frozenset)):
        return list(value)
    return value


class PatchBuilder:
    def __init__(self, snaps: dict[int, Snap]):
        self.snaps = snaps
        self.ops: list[list] = []
        self.added: list[int] = []  # controls snapshotted, or taken over by a new object, in this builder
        self.dropped = False  # whether a value that may hold controls was let go
        self.tree = [0]
        self._nodes: dict[tuple, list] = {(): self.tree}

    def patch(self) -> list:
        return [self.tree] + self.ops

    # --- node numbering -------------------------------------------------
    def node(self, path: tuple) -> int:
        sub = self._nodes.get(path)
        if sub is None:
            parent = self._nodes[path[:-1]] if path[:-1] in self._nodes else None
            if parent is None:
                self.node(path[:-1])
                parent = self._nodes[path[:-1]]
            if len(parent) == 1:
                parent.append({})
            sub = [len(self._nodes)]
            parent[1][path[-1]] = sub
            self._nodes[path] = sub
        return sub[0]

    # --- encoding of new values ------------------------------------------
    def encode(self, value):
        """Live value -> (wire value, snapshot value); records snapshots of new controls."""
        value = _plain(value)
        if isinstance(value, Control):
            props, wire = {}, {"_c": value.type, "_i": value.id}
            for key, item in value.wire_props().items():
                wire[key], props[key] = self.encode(item)
            self.snaps[value.id] = Snap(value, props)
            self.added.append(value.id)
            return wire, Ref(value.id)
        if isinstance(value, list):
            pairs = [self.encode(v) for v in value]
            return [w for w, _ in pairs], [s for _, s in pairs]
        if isinstance(value, dict):
            wire, snap = {}, {}
            for key, item in value.items():
                wire[key], snap[key] = self.encode(item)
            return wire, snap
        if value is None or isinstance(value, _LEAVES):
            if isinstance(value, int) and not -2**63 <= value < 2**64:
                raise OverflowError(f"integer {value} does not fit in 64 bits")
            return value, value
        raise TypeError(f"cannot send a value of type {type(value).__name__}: {value!r}")

    # --- diffing ----------------------------------------------------------
    def diff_control(self, control: Control, path: tuple):
        snap = self.snaps[control.id]
        if snap.control is not control:  # a new object took over the id (a reloaded page): index it
            snap.control = control
            self.added.append(control.id)
        self._diff_map(path, snap.props, control.wire_props())

    def _diff_map(self, path: tuple, old: dict, new: dict):
        for key in [k for k in old if k not in new]:
            self.ops.append([REMOVE, self.node(path), key])
            self.dropped = True
            del old[key]
        for key, value in new.items():
            if key in old:
                self._diff_value(path, old, key, value)
            else:
                wire, old[key] = self.encode(value)
                self.ops.append([ADD, self.node(path), key, wire])

    def _diff_value(self, path: tuple, container, key, value):
        value = _plain(value)
        old = container[key]
        if isinstance(value, Control):
            if isinstance(old, Ref) and old.id == value.id and old.id in self.snaps:
                return self.diff_control(value, path + (key,))
        elif isinstance(value, list) and isinstance(old, list):
            return self._diff_list(path + (key,), old, value)
        elif isinstance(value, dict) and isinstance(old, dict):
            return self._diff_map(path + (key,), old, value)
        elif not isinstance(value, (list, dict)) and _same(old, value):
            return None
        self.dropped = self.dropped or isinstance(old, (Ref, list, dict))
        wire, container[key] = self.encode(value)
        self.ops.append([REPLACE, self.node(path), key, wire])
        return None

    def _diff_list(self, path: tuple, old: list, new: list):
        new = [_plain(v) for v in new]
        if not any(isinstance(v, Ref) for v in old) and not any(isinstance(v, Control) for v in new):
            if len(old) != len(new) or any(isinstance(v, (list, dict)) or not _same(o, v)
                                           for o, v in zip(old, new)):
                self._replace_list(path, old, new)
            return
        if len(old) == len(new) and all(isinstance(o, Ref) and isinstance(v, Control) and o.id == v.id
                                        for o, v in zip(old, new)):
            for i, value in enumerate(new):  # the same controls in the same order: the common case
                self.diff_control(value, path + (i,))
            return
        wanted = {v.id for v in new if isinstance(v, Control)}
        # 1. Drop what is gone, from the end so earlier positions stay valid.
        seen = set()
        keep = [isinstance(o, Ref) and o.id in wanted and o.id not in seen and not seen.add(o.id)
                for o in old]
        for i in reversed(range(len(old))):
            if not keep[i]:
                self.ops.append([REMOVE, self.node(path), i])
                self.dropped = True
                del old[i]
        # 2. Controls on a longest run that is already in order stay put; every
        #    other value is moved (or added) right after its new left neighbour,
        #    so a reorder costs as few moves as it can.
        keys = [o.id for o in old]
        where = {k: i for i, k in enumerate(keys)}
        new_keys, matched, taken = [], [], set()
        for i, value in enumerate(new):
            if isinstance(value, Control) and value.id in where and value.id not in taken:
                taken.add(value.id)
                new_keys.append(value.id)
                matched.append(i)
            else:
                new_keys.append(object())  # a value the client does not hold yet
        rising = _longest_rising([where[new_keys[i]] for i in matched])
        steady = {new_keys[matched[k]] for k in rising}
        for i, key in enumerate(new_keys):
            if key in steady:
                continue
            at = keys.index(new_keys[i - 1]) + 1 if i else 0
            if isinstance(key, int):
                j = keys.index(key)
                if at > j:
                    at -= 1
                keys.pop(j)
                item = old.pop(j)
                if at != j:
                    self.ops.append([MOVE, self.node(path), j, self.node(path), at])
            else:
                wire, item = self.encode(new[i])
                self.ops.append([ADD, self.node(path), at, wire])
            keys.insert(at, key)
            old.insert(at, item)
        # 3. Positions are final now; look inside the controls that stayed.
        for i in matched:
            self.diff_control(new[i], path + (i,))

    def _replace_list(self, path: tuple, old: list, new: list):
        parent, key = path[:-1], path[-1]
        wire, snap = self.encode(new)
        self.ops.append([REPLACE, self.node(parent), key, wire])
        old[:] = snap


def _longest_rising(seq: list[int]) -> list[int]:
    """Indices into seq of one longest strictly rising subsequence."""
    tails: list[int] = []          # tails[k]: index ending the best run of length k + 1
    before = [-1] * len(seq)
    for i, value in enumerate(seq):
        lo, hi = 0, len(tails)
        while lo < hi:
            mid = (lo + hi) // 2
            if seq[tails[mid]] < value:
                lo = mid + 1
            else:
                hi = mid
        before[i] = tails[lo - 1] if lo else -1
        if lo == len(tails):
            tails.append(i)
        else:
            tails[lo] = i
    run, i = [], tails[-1] if tails else -1
    while i != -1:
        run.append(i)
        i = before[i]
    return run[::-1]


def reachable(snaps: dict[int, Snap], root_id: int) -> set[int]:
    """Ids of the controls reachable from the root in the snapshot."""
    found, stack = set(), [root_id]
    while stack:
        cid = stack.pop()
        if cid in found or cid not in snaps:
            continue
        found.add(cid)
        pending = list(snaps[cid].props.values())
        while pending:
            v = pending.pop()
            if isinstance(v, Ref):
                stack.append(v.id)
            elif isinstance(v, list):
                pending.extend(v)
            elif isinstance(v, dict):
                pending.extend(v.values())
    return found
