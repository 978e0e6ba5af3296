import datetime as dt
import random

import pytest

from ruvo import Column, Container, Control, CupertinoIcons, Icon, Icons, Row, Text, TextField
from ruvo.patch import PatchBuilder
from ruvo.wire import pack, unpack

from client_model import CControl, apply_patch, to_wire


def full_wire(control):
    return PatchBuilder({}).encode(control)[0]


class Mirror:
    """Python's snapshot plus an independent client copy, kept in step by patches."""

    def __init__(self, root):
        self.root = root
        self.snaps = {}
        self.index = {}
        wire = unpack(pack(PatchBuilder(self.snaps).encode(root)[0]))
        self.client = CControl(wire, self.index)

    def sync(self):
        builder = PatchBuilder(self.snaps)
        builder.diff_control(self.root, ())
        if builder.ops:
            apply_patch(self.client, unpack(pack(builder.patch())), self.index)
        assert to_wire(self.client) == full_wire(self.root)
        return builder.ops


def tree():
    a, b, c, d = (Text(v) for v in "abcd")
    box = Container(content=Text("inner", size=10), padding={"left": 5, "top": 1})
    col = Column([a, b, Row([c, d]), box], spacing=4)
    return col, dict(a=a, b=b, c=c, d=d, box=box, row=col.controls[2])


def ops_codes(ops):
    return sorted({op[0] for op in ops})


CASES = [
    # name, edit, expected operation codes (None: any)
    ("nothing", lambda col, n: None, []),
    ("append", lambda col, n: col.controls.append(Text("e")), [1]),
    ("insert first", lambda col, n: col.controls.insert(0, Text("z")), [1]),
    ("remove middle", lambda col, n: col.controls.remove(n["b"]), [2]),
    ("reverse", lambda col, n: col.controls.reverse(), [3]),
    ("rotate", lambda col, n: col.controls.append(col.controls.pop(0)), [3]),
    ("nested text", lambda col, n: setattr(n["box"].content, "value", "changed"), [0]),
    ("nested map value", lambda col, n: n["box"].padding.update(left=9), [0]),
    ("map key gone", lambda col, n: n["box"].padding.pop("top"), [2]),
    ("property unset", lambda col, n: setattr(col, "spacing", None), [2]),
    ("new property", lambda col, n: setattr(col, "wrap", True), [1]),
    ("int to float", lambda col, n: setattr(col, "spacing", 4.0), [0]),
    ("swap child", lambda col, n: setattr(n["box"], "content", Text("new")), [0]),
    ("handler on", lambda col, n: setattr(n["box"], "on_click", lambda e: None), [1]),
    ("inner row reorder and edit", lambda col, n: (n["row"].controls.reverse(),
                                                   setattr(n["c"], "value", "C")), [0, 3]),
    ("remove, add, move, edit at once", lambda col, n: (
        col.controls.remove(n["a"]), col.controls.insert(1, Text("x")),
        col.controls.reverse(), setattr(n["d"], "color", "red")), None),
    ("move between lists", lambda col, n: (n["row"].controls.remove(n["d"]),
                                           col.controls.append(n["d"])), [1, 2]),
    ("clear", lambda col, n: col.controls.clear(), [2]),
    ("extension values", lambda col, n: setattr(col, "data_x", None) or col.controls.append(
        Control("Clock", at=dt.datetime(2024, 1, 2, 3, 4, 5, 6000, tzinfo=dt.timezone.utc),
                every=dt.timedelta(seconds=1.5), alarm=dt.time(9, 5))), [1]),
]


@pytest.mark.parametrize("name,edit,codes", CASES, ids=[c[0] for c in CASES])
def test_patch_brings_the_client_along(name, edit, codes):
    col, named = tree()
    mirror = Mirror(col)
    edit(col, named)
    ops = mirror.sync()
    if codes is not None:
        assert ops_codes(ops) == codes
    assert mirror.sync() == []  # a second update with no change sends nothing


def test_reorder_sends_only_moves_and_keeps_identity():
    items = [Text(str(i)) for i in range(6)]
    col = Column(items)
    mirror = Mirror(col)
    before = {c.id: mirror.index[c.id] for c in items}
    col.controls = [items[i] for i in (5, 0, 3, 1, 2, 4)]
    ops = mirror.sync()
    assert ops and all(op[0] == 3 for op in ops)
    assert all(mirror.index[c.id] is before[c.id] for c in items)


@pytest.mark.parametrize("order,moves", [
    ((5, 1, 2, 3, 4, 0), 2),        # swap the ends
    ((1, 2, 3, 4, 5, 0), 1),        # rotate left
    ((5, 0, 1, 2, 3, 4), 1),        # rotate right
    ((5, 4, 3, 2, 1, 0), 5),        # reverse
    ((0, 1, 2, 3, 4, 5), 0),
])
def test_reorders_cost_the_fewest_moves(order, moves):
    items = [Text(str(i)) for i in range(6)]
    mirror = Mirror(Column(items))
    mirror.root.controls = [items[i] for i in order]
    assert [op[0] for op in mirror.sync()] == [3] * moves


def test_random_list_edits_stay_in_step():
    rng = random.Random(7)
    pool = [Text(str(i)) for i in range(12)]
    col = Column(pool[:6])
    mirror = Mirror(col)
    for _ in range(300):
        col.controls = rng.sample(pool, rng.randint(0, len(pool)))
        for control in rng.sample(col.controls, min(2, len(col.controls))):
            control.value = str(rng.random())
        mirror.sync()


def test_nested_change_is_one_replace_at_the_right_node():
    col, named = tree()
    mirror = Mirror(col)
    named["box"].content.value = "deep"
    builder = PatchBuilder(mirror.snaps)
    builder.diff_control(col, ())
    tree_index, *ops = builder.patch()
    assert ops == [[0, ops[0][1], "value", "deep"]]
    # the node walks controls -> 3 -> content
    path, sub = [], tree_index
    while len(sub) > 1:
        (key, sub), = sub[1].items()
        path.append(key)
    assert path == ["controls", 3, "content"] and sub[0] == ops[0][1]


def test_controls_inside_plain_maps_and_lists():
    header, item = Text("h"), Text("i1")
    root = Control("Custom", config={"header": header, "items": [item], "n": 1})
    mirror = Mirror(root)
    header.value = "H"
    root.config["items"].insert(0, Text("i0"))
    root.config["items"][1].value = "I1"
    root.config["n"] = 2
    ops = mirror.sync()
    assert ops_codes(ops) == [0, 1]
    root.config["items"].reverse()
    assert ops_codes(mirror.sync()) == [3]


def test_bad_value_keeps_python_and_client_in_step():
    col, named = tree()
    mirror = Mirror(col)
    named["a"].value = "ok"
    col.controls.append(Control("Odd", thing=object()))
    builder = PatchBuilder(mirror.snaps)
    with pytest.raises(TypeError, match="cannot send"):
        builder.diff_control(col, ())
    # what was built before the bad value is consistent with the snapshot
    if builder.ops:
        apply_patch(mirror.client, unpack(pack(builder.patch())), mirror.index)
    col.controls.pop()
    mirror.sync()
    assert mirror.client.props["controls"][0].props["value"] == "ok"


def test_typed_properties():
    with pytest.raises(TypeError, match="Text.size"):
        Text("x", size="big")
    with pytest.raises(TypeError, match="has no property"):
        Text("x", colour="red")
    with pytest.raises(TypeError, match="on_click"):
        Container(on_click=5)
    field = TextField(label="Name")
    assert field.value == "" and "value" not in field.wire_props()
    assert Row().controls == [] and Row().wire_props()["_internals"] == {"host_expanded": True}


@pytest.mark.parametrize("given,code", [
    ("abc", 0x10000), ("abc_outlined", 0x10001), ("ADD", Icons.ADD),
    ("cupertino.airplane", 0x20000), (0x10005, 0x10005),
])
def test_icon_names_become_codes(given, code):
    assert Icon(given).icon == code
    assert Icons.ADD >> 16 == 1 and CupertinoIcons.AIRPLANE >> 16 == 2


def test_unknown_icon_name_is_refused():
    with pytest.raises(ValueError, match="unknown icon name"):
        Icon("no_such_icon_anywhere")
