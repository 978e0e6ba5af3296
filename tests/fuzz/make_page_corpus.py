#!/usr/bin/env python3
"""Writes the hand-made cases of the live-page fuzzer's corpus (tests/fuzz/page_corpus):
the inputs that once crashed or stalled the client, in the fuzzer's little language
(see page_fuzz.cpp)."""
import pathlib

here = pathlib.Path(__file__).resolve().parent / "page_corpus"


def text(s):
    b = s.encode()
    return bytes([len(b)]) + b


def show(slot, type_name):
    return bytes([5, slot]) + text(type_name)


def set_prop(slot, name, value):
    return bytes([2, slot]) + text(name) + value


FRAME = bytes([3, 0])
NULL = bytes([0])
SEVEN = bytes([2, 3])                     # the integer 7
NAN = bytes([3, 0])                       # a real: NaN
MINUS_INFINITY = bytes([3, 2])
INFINITY = bytes([3, 1])                  # a real: +inf
BILLION = bytes([3, 8])                   # a real: 1e9
MINUS_BILLION = bytes([3, 9])
WAIT_AND_FRAME = bytes([3, 4])


def string(s):
    return bytes([4]) + text(s)


LONGEST = 14                              # index of 300,000 in the fuzzer's table of lengths


def long_string(length_index=LONGEST, letter=0):
    return bytes([5, length_index, letter])


cases = {
    "rtl_not_bool": show(0, "Container") + set_prop(0, "rtl", string("x")) + FRAME
    + set_prop(0, "rtl", SEVEN) + FRAME,
    "tooltip_removed": show(0, "Container") + set_prop(0, "tooltip", string("a")) + FRAME
    + set_prop(0, "tooltip", NULL) + FRAME + set_prop(0, "tooltip", string("a")) + FRAME
    + set_prop(0, "tooltip", SEVEN) + FRAME,
    "tooltip_removed_markdown": show(1, "Markdown") + set_prop(1, "tooltip", string("a")) + FRAME
    + set_prop(1, "tooltip", NULL) + FRAME,
    "long_text": show(0, "Text") + set_prop(0, "value", long_string()) + FRAME,
    "long_wrong_padding": show(0, "Container") + set_prop(0, "padding", long_string(letter=1)) + FRAME,
    "long_wrong_theme": show(0, "Container") + set_prop(0, "theme", long_string(letter=2)) + FRAME,
    "nan_width": show(0, "Container") + set_prop(0, "width", NAN) + FRAME,
    "text_field_infinite_text_size": show(0, "TextField") + set_prop(0, "text_size", MINUS_INFINITY) + FRAME
    + set_prop(0, "text_size", NAN) + FRAME,
    "date_picker_huge_margin": show(2, "CupertinoDatePicker") + set_prop(2, "margin", MINUS_BILLION) + FRAME,
    "progress_ring_huge_stroke": show(3, "ProgressRing") + set_prop(3, "stroke_width", BILLION)
    + WAIT_AND_FRAME * 6,
    "wheel_nan_item_extent": show(1, "CupertinoDatePicker") + set_prop(1, "item_extent", NAN) + FRAME,
    "infinite_height_beside_an_error_box": show(0, "Checkbox") + set_prop(0, "height", INFINITY) + FRAME
    + set_prop(2, "transform", string("")) + FRAME,
}

here.mkdir(exist_ok=True)
for name, data in cases.items():
    (here / name).write_bytes(data)
