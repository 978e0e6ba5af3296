#!/usr/bin/python3
"""Writes the seed corpora and dictionaries of the parser, markdown, image, stream,
data-channel and bridge-port fuzzers (tests/fuzz/<name>_corpus, tests/fuzz/<name>.dict).

Seeds are valid examples of each input, so the fuzzer starts from the paths a real
backend takes; the dictionaries give it the words those inputs are made of. Inputs that
once failed are kept in the corpora by hand and are not touched here, and so are the
JPEG and BMP-icon seeds, which Qt's own writers made. Run with Debian's python3 (it has
msgpack)."""
import base64
import pathlib
import re
import struct
import zlib

import msgpack

here = pathlib.Path(__file__).resolve().parent
root = here.parent.parent


def write_corpus(name, seeds):
    folder = here / f"{name}_corpus"
    folder.mkdir(exist_ok=True)
    for label, data in seeds.items():
        (folder / f"seed_{label}").write_bytes(data)


def dict_line(data):
    return '"' + "".join(chr(b) if 32 <= b < 127 and chr(b) not in '"\\' else f"\\x{b:02x}" for b in data) + '"'


def write_dict(name, words):
    lines = sorted({dict_line(w) for w in words if w})
    (here / f"{name}.dict").write_text("\n".join(lines) + "\n")


def ext(code, text):
    return msgpack.ExtType(code, text.encode())


# ---- value parsers: the accessor number, a theme byte, then the value ---------------------

side = {"width": 2, "color": "primary", "stroke_align": 0.5, "style": "solid"}
text_style = {"size": 14, "weight": "w700", "color": "#ff336699", "italic": True, "font_family": "Roboto",
              "letter_spacing": 1.5, "height": 1.2, "decoration": 3, "decoration_style": "wavy",
              "shadow": [{"blur_radius": 2, "color": "black", "offset": {"x": 1, "y": 1}}],
              "foreground": {"color": "red", "style": "stroke", "stroke_width": 1}}
gradient_linear = {"_type": "linear", "begin": {"x": -1, "y": 0}, "end": {"x": 1, "y": 0},
                   "colors": ["red", "#0000ff", "primary"], "stops": [0, 0.5, 1], "tile_mode": "mirror", "rotation": 0.5}
gradient_radial = {"_type": "radial", "center": {"x": 0, "y": 0}, "radius": 0.7, "focal": {"x": 0.1, "y": 0.1},
                   "focal_radius": 0.1, "colors": ["yellow", "green"]}
gradient_sweep = {"_type": "sweep", "center": {"x": 0, "y": 0}, "start_angle": 0, "end_angle": 3.14,
                  "colors": ["red", "blue"], "stops": [0.2, 0.8]}
shape = {"_type": "rounded_rectangle", "radius": {"top_left": 8, "bottom_right": 4}, "side": side}
shadow = {"spread_radius": 1, "blur_radius": 6, "color": "#80000000", "offset": {"x": 2, "y": 3},
          "blur_style": "outer"}
decoration = {"bgcolor": "surface", "border": {"top": side, "bottom": side}, "border_radius": 6,
              "shadows": [shadow], "gradient": gradient_linear, "shape": "rectangle",
              "image": {"src": "pic.png", "fit": "cover", "repeat": "repeatX", "opacity": 0.5}}
button_style = {"color": {"hovered": "red", "default": "blue"}, "bgcolor": "primary", "padding": 8,
                "shape": {"default": shape}, "side": {"pressed": side}, "elevation": {"default": 2},
                "text_style": {"default": text_style}, "animation_duration": 200, "mouse_cursor": "click"}
theme = {"color_scheme_seed": "green", "color_scheme": {"primary": "#6750a4", "on_primary": "white"},
         "text_theme": {"body_large": text_style}, "visual_density": "compact", "font_family": "Roboto",
         "page_transitions": {"linux": "zoom"}, "use_material3": True,
         "input_decoration_theme": {"border": {"_type": "outline"}, "filled": True}}

parser_values = [
    ("string", ["hello", "\u00e9t\u00e9 \U0001f600"]),
    ("int", [42, -1, 2**40]),
    ("double", [1.5, -0.0, 1e300]),
    ("bool", [True, "true"]),
    ("list_of_doubles", [[1, 2.5, "3"]]),
    ("state_double", [{"hovered": 2, "default": 1}]),
    ("main_axis_alignment", ["spaceBetween", "CENTER"]),
    ("date_picker_entry_mode", ["calendarOnly"]),
    ("color", ["#ff112233", "primary,0.5", "red", "blue400", "#abc"]),
    ("state_color", [{"hovered": "red", "selected,focused": "green", "default": "blue"}]),
    ("alignment", [{"x": 0.5, "y": -1}, "center"]),
    ("edge_insets", [{"left": 1, "top": 2, "right": 3, "bottom": 4}, 8]),
    ("edge_insets_directional", [{"start": 1, "end": 2, "top": 0, "bottom": 5}]),
    ("state_padding", [{"hovered": 4, "default": {"left": 1, "right": 2}}]),
    ("size", [{"width": 10, "height": 20}]),
    ("box_constraints", [{"min_width": 0, "max_width": 100, "min_height": 10, "max_height": 50}]),
    ("border", [{"top": side, "left": side, "right": side, "bottom": side}]),
    ("border_side", [side]),
    ("border_radius", [{"top_left": 4, "top_right": 4, "bottom_left": 0, "bottom_right": 8}, 6]),
    ("radius", [{"x": 2, "y": 3}, 4]),
    ("outlined_border", [shape, {"_type": "stadium"}, {"_type": "circle", "side": side}]),
    ("state_border_side", [{"hovered": side, "default": side}]),
    ("state_outlined_border", [{"default": shape}]),
    ("box_decoration", [decoration]),
    ("box_shadows", [[shadow, shadow], shadow]),
    ("decoration_image", [{"src": "pic.png", "fit": "cover", "alignment": {"x": 0, "y": 0}, "scale": 2}]),
    ("gradient", [gradient_linear, gradient_radial, gradient_sweep]),
    ("notched_shape", [{"_type": "circular"}, shape]),
    ("offset", [{"x": 1, "y": 2}, [1, 2]]),
    ("offset_list", [[[1, 2], {"x": 3, "y": 4}]]),
    ("scale", [{"scale": 2, "scale_x": 1, "alignment": {"x": 0, "y": 0}}, 1.5]),
    ("rotation", [{"angle": 1.2, "alignment": {"x": 0, "y": 0}}, 0.5]),
    ("flip", [{"flip_x": True, "origin": {"x": 1, "y": 1}}]),
    ("offset_details", [{"x": 0.5, "y": 0.5}]),
    ("transform", [{"ops": [{"name": "rotate_z", "args": [0.5]}, {"name": "scale", "args": [2, 2]}],
                    "ctor": "identity", "alignment": {"x": 0, "y": 0}}]),
    ("animation", [{"duration": 300, "curve": "easeIn"}, True, 500]),
    ("curve", ["easeInOut", "bounceOut"]),
    ("animation_style", [{"duration": 200, "reverse_duration": 100, "curve": "linear", "reverse_curve": "ease"}]),
    ("duration", [1500, {"seconds": 1, "milliseconds": 500}, ext(3, "1500000")]),
    ("date_time", [ext(1, "2024-01-02T03:04:05.006+00:00"), "2024-01-02", ext(1, "not a date")]),
    ("time_of_day", [ext(2, "9:5"), "09:05", ext(2, "25:99")]),
    ("mouse_cursor", ["click", "resizeUpLeftDownRight"]),
    ("state_mouse_cursor", [{"hovered": "click", "default": "basic"}]),
    ("key", [{"key": "abc"}, {"key": {"_type": "scroll", "value": 3}}]),
    ("locale", [{"language_code": "en", "country_code": "US", "script_code": "Latn"}]),
    ("locale_configuration", [{"supported_locales": [{"language_code": "fr"}],
                               "current_locale": {"language_code": "fr"}}]),
    ("url", [{"url": {"url": "https://example.org/a?b=c", "target": "_blank"}}, {"url": "mailto:a@b"}]),
    ("responsive_number", [{"xs": 1, "md": 2, "breakpoints": {"xs": 0, "md": 600}}, 3]),
    ("expand", [{"expand": True}, {"expand": 3}]),
    ("text_style", [text_style]),
    ("state_text_style", [{"hovered": text_style, "default": {"size": 10}}]),
    ("strut_style", [{"size": 12, "height": 1.2, "force_strut_height": True, "leading": 0.5}]),
    ("text_selection", [{"base_offset": 1, "extent_offset": 5, "affinity": "upstream"}]),
    ("text_theme_style", ["bodyLarge", "headline_small"]),
    ("text_spans", [{"spans": [{"_c": "TextSpan", "_i": 50, "text": "a", "style": text_style,
                                "spans": [{"_c": "TextSpan", "_i": 51, "text": "b", "url": "https://x"}]}]},
                    [{"axis": "wght", "value": 500}]]),
    ("icon", [0xE145, {"default": 0xE145}]),
    ("state_icon", [{"hovered": 0xE145, "default": 0xE146}]),
    ("image", [{"src": "pic.png", "width": 10, "color": "red", "fit": "cover", "cache_width": 5},
               base64.b64encode(b"\x89PNG\r\n\x1a\n").decode(), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
               "https://example.org/a.svg"]),
    ("image_fade", [{"duration": 100, "curve": "linear"}]),
    ("filters", [{"color": "red", "blend_mode": "srcIn"}, {"sigma_x": 2, "sigma_y": 2, "tile_mode": "clamp"}]),
    ("paint", [{"paint": {"color": "red", "stroke_width": 2, "style": "stroke", "stroke_cap": "round",
                          "gradient": gradient_linear, "stroke_dash_pattern": [4, 2], "blur_image": 2}}]),
    ("button_style", [button_style]),
    ("menu_style", [{"bgcolor": {"default": "white"}, "padding": 4, "shape": {"default": shape},
                     "elevation": {"default": 3}, "alignment": {"x": -1, "y": 1}}]),
    ("badge", [{"badge": {"label": "3", "bgcolor": "red", "offset": {"x": 2, "y": 2}}}, {"badge": "new"}]),
    ("tooltip", [{"tooltip": {"message": "hi", "wait_duration": 100, "decoration": decoration}}, {"tooltip": "hi"}]),
    ("underline_tab_indicator", [{"border_side": side, "insets": 4, "border_radius": 2}]),
    ("scrollbar", [{"thumb_visibility": True, "thickness": 4, "radius": 2}, "always"]),
    ("input_filter", [{"regex_string": "[0-9]+", "allow": True, "replacement_string": ""}, ["email", "name"]]),
    ("input_border", ["outline", {"_type": "underline", "border_side": side}]),
    ("input_theme_border", [{"default": {"_type": "outline"}, "focused": "underline"}]),
    ("input_decoration", [{"label": "Name", "border": "outline", "hint_text": "h", "helper_text": "x",
                           "counter_text": "{value_length}/{max_length}", "filled": True, "fill_color": "red",
                           "prefix": "+", "suffix_text": "kg", "error_text": "bad", "dense": True}]),
    ("system_overlay_style", [{"status_bar_color": "red", "system_navigation_bar_color": "blue",
                               "status_bar_brightness": "dark"}]),
    ("fab_location", ["endFloat", {"x": 10, "y": 20}]),
    ("markdown_styles", [{"keyword": {"color": "red"}, "root": {"bgcolor": "black"}, "p_text_style": text_style,
                          "code_padding": 4, "blockquote_decoration": decoration}, "github"]),
    ("theme_light", [theme]),
    ("theme_dark", [theme, {"color_scheme_seed": "#ff0000", "use_material3": False}]),
    ("cupertino_theme", [{"primary_color": "red", "brightness": "dark", "text_theme": {"text_style": text_style}}]),
    ("theme_mode", [{"theme_mode": "dark", "visual_density": "compact"}, "light"]),
    ("text_theme", [{"body_large": text_style, "title_small": {"size": 9}}]),
]

parser_seeds = {}
for index, (label, values) in enumerate(parser_values):
    for n, value in enumerate(values):
        data = msgpack.packb(value, use_bin_type=True)
        parser_seeds[f"{index:02}_{label}_{n}"] = bytes([index, 1 + n % 2]) + data
write_corpus("parsers", parser_seeds)

source = "\n".join(p.read_text() for p in sorted((root / "client/parsers").glob("*.cpp")))
words = set(re.findall(r'"([a-z][a-z0-9_]*)"', source))
enums = "\n".join(p.read_text() for p in sorted((root / "client/parsers").glob("*.h")))
for names in re.findall(r'QM_PARSED_ENUM(?:_DEFAULT)?\(\w+,\s*"([^"]+)"', enums):
    words.update(names.split(","))
parser_dict = set()
for w in words:
    b = w.encode()
    parser_dict.add(b)
    if len(b) < 32:
        parser_dict.add(bytes([0xA0 | len(b)]) + b)
# MessagePack's markers: nil, booleans, floats, wide integers, strings, binaries, arrays,
# maps and the three extension types.
parser_dict.update([b"\xc0", b"\xc2", b"\xc3", b"\xcb\x7f\xf8\x00\x00\x00\x00\x00\x00", b"\xcb\x7f\xf0\x00\x00\x00\x00\x00\x00",
                    b"\xca", b"\xd3\x80\x00\x00\x00\x00\x00\x00\x00", b"\xcf\xff\xff\xff\xff\xff\xff\xff\xff",
                    b"\xd9", b"\xda", b"\xc4", b"\xdc", b"\xde", b"\x81\xa5_type", b"\x82\xa2_c", b"\xa2_i",
                    b"\xc7\x1d\x01", b"\xd6\x02", b"\xc7\x07\x03", b"\xa1#", b"#ff", b",0.5"])
write_dict("parsers", parser_dict)

# ---- markdown: an options byte, then the document ---------------------------------------

markdown_docs = {
    "everything": """# Title *em* **strong** ~~gone~~ `code`

Para with a [link](https://example.org "t") and an ![image](data:image/png;base64,iVBORw0KGgo=) and \\
a hard break. <b>raw html</b> &amp; &copy; &#65;

> quote
> > nested

1. one
2. two
   - [ ] task
   - [x] done

| a | b |
|:--|--:|
| 1 | 2 |

```python
def f(x):  # comment
    return "s" + 1
```

$x^2$ and $$\\int_0^1 x\\,dx$$

---
Setext
======
""",
    "code_languages": "```js\nconst a = 1; // c\n```\n```rust\nfn main() { let s = \"x\"; }\n```\n```\nplain\n```\n",
    "lists": "- a\n  - b\n    - c\n\n3) x\n4) y\n\n* [link][ref]\n\n[ref]: https://x\n",
    "html_block": "<div>\n*not em*\n</div>\n\n<!-- c -->\n<script>x</script>\n",
    "empty": "",
}
write_corpus("markdown", {k: bytes([0x06 | (i << 6 & 0xC0) | (i & 1)]) + v.encode() for i, (k, v) in enumerate(markdown_docs.items())})
write_dict("markdown", [s.encode() for s in [
    "#", "##", "######", "*", "**", "_", "__", "~~", "`", "```", "~~~", "> ", "- ", "* ", "+ ", "1. ", "1) ",
    "- [ ] ", "- [x] ", "---", "***", "===", "|", "|:--|", "|--:|", "|:-:|", "[", "](", ")", "![", "<", ">",
    "&amp;", "&#x41;", "&#65;", "\\", "  \n", "$", "$$", "<div>", "</div>", "<!--", "-->", "[[", "]]",
    "http://", "https://", "www.", "mailto:", "@", "data:image/png;base64,", "\t", "\r\n", "\x00"]])

# ---- images: an options byte, then the bytes ----------------------------------------------


def png(width, height, color_type, depth, rows, extra=b""):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0))
            + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def bmp(width, height):
    row = b"\x00\x00\xff" * width
    row += b"\x00" * (-len(row) % 4)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def ico(image):
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 2, 2, 0, 0, 1, 32, len(image), 22) + image


def gif(frames):
    out = b"GIF89a" + struct.pack("<HH", 2, 2) + b"\x80\x00\x00" + b"\xff\x00\x00\x00\x00\xff"
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for _ in range(frames):
        out += b"\x21\xf9\x04\x00\x0a\x00\x00\x00" + b"\x2c" + struct.pack("<HHHH", 0, 0, 2, 2) + b"\x00"
        out += b"\x02\x02\x44\x01\x00"
    return out + b"\x3b"


rgba = png(2, 2, 6, 8, [b"\xff\x00\x00\xff\x00\xff\x00\x80"] * 2)
image_seeds = {
    "png_rgba": rgba,
    "png_palette": png(3, 1, 3, 2, [b"\x10"], extra=b"\x00\x00\x00\x06PLTE\xff\x00\x00\x00\xff\x00" + struct.pack(">I", zlib.crc32(b"PLTE\xff\x00\x00\x00\xff\x00"))),
    "png_grey16": png(1, 2, 0, 16, [b"\x12\x34", b"\xff\xff"]),
    "bmp": bmp(3, 2),
    "ico_png": ico(rgba),
    "gif_animated": gif(2),
    "ppm": b"P6\n2 1\n255\n\xff\x00\x00\x00\xff\x00",
    "pgm_ascii": b"P2\n2 2\n15\n0 5\n10 15\n",
    "pbm": b"P4\n8 2\n\xaa\x55",
    "xbm": b"#define i_width 8\n#define i_height 1\nstatic char i_bits[] = {0x55};\n",
    "xpm": b'/* XPM */\nstatic char *x[] = {"2 1 2 1", "a c #ff0000", "b c None", "ab"};\n',
    "svg": b'<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 40 20">'
           b'<defs><linearGradient id="g"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/>'
           b'</linearGradient></defs><rect width="40" height="20" fill="url(#g)" rx="4"/>'
           b'<text x="2" y="14" font-size="10">Hi</text><path d="M0 0 L40 20 Q 20 0 0 20z" stroke="#000"/></svg>',
}
write_corpus("image", {k: bytes([i & 0x1F]) + v for i, (k, v) in enumerate(image_seeds.items())})
write_dict("image", [b"\x89PNG\r\n\x1a\n", b"IHDR", b"IDAT", b"IEND", b"PLTE", b"tRNS", b"gAMA", b"iCCP", b"acTL",
                     b"\xff\xd8\xff", b"\xff\xdb", b"\xff\xc0", b"\xff\xc2", b"\xff\xc4", b"\xff\xda", b"\xff\xd9",
                     b"\xff\xe1Exif\x00\x00", b"JFIF\x00", b"GIF87a", b"GIF89a", b"\x21\xf9\x04", b"NETSCAPE2.0",
                     b"\x2c", b"\x3b", b"BM", b"\x00\x00\x01\x00", b"P1", b"P3", b"P5", b"P6", b"#define", b"static char",
                     b"/* XPM */", b"<svg", b"xmlns=\"http://www.w3.org/2000/svg\"", b"viewBox=", b"<path d=\"",
                     b"<use xlink:href=\"#", b"<g transform=\"", b"<text", b"<image href=\"", b"<pattern", b"<filter",
                     b"<linearGradient", b"<radialGradient", b"stop-color", b"<!ENTITY", b"<!DOCTYPE", b"</svg>",
                     b"\xff\xff\xff\x7f", b"\x00\x00\x00\x80"])

# ---- streams: a mode byte, then what the backend writes ----------------------------------


def ws_frame(opcode, payload, fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    if len(payload) < 126:
        head += bytes([len(payload)])
    elif len(payload) < 65536:
        head += b"\x7e" + struct.pack(">H", len(payload))
    else:
        head += b"\x7f" + struct.pack(">Q", len(payload))
    return head + payload


def prefixed(packet):
    return struct.pack("<I", len(packet)) + packet


message = b"\x00" + msgpack.packb([1, {"page_patch": {}}])
write_corpus("stream", {
    "ws_binary": b"\x00" + ws_frame(2, message) + ws_frame(2, b"\x01\x01\x00\x00\x00hi"),
    "ws_fragments_ping_text": b"\x04" + ws_frame(2, b"\x00\x92", fin=False) + ws_frame(9, b"p")
    + ws_frame(0, b"\x01\x80", fin=True) + ws_frame(1, b"text") + ws_frame(8, b"\x03\xe8bye"),
    "ws_long": b"\x00" + ws_frame(2, b"\x01" + b"x" * 300),
    "ws_bad_handshake": b"\x01HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
    "socket_packets": b"\x02" + prefixed(message) + prefixed(b"") + prefixed(b"\x01\x02\x00\x00\x00"),
    "socket_split": b"\x06" + prefixed(b"abc") + prefixed(b"defgh") + b"\x09\x00",
    "socket_too_long": b"\x02" + struct.pack("<I", 0xFFFFFFF0) + b"x",
})
write_dict("stream", [b"\x82", b"\x81", b"\x80", b"\x02", b"\x88", b"\x89", b"\x8a", b"\x7e", b"\x7f",
                      b"\x7f\x00\x00\x00\x00\x00\x01\x00\x00", b"\xfe", b"\x03\xe8", b"HTTP/1.1 101 Switching Protocols\r\n",
                      b"Upgrade: websocket\r\n", b"Connection: Upgrade\r\n", b"Sec-WebSocket-Accept: ",
                      b"Sec-WebSocket-Extensions: permessage-deflate\r\n", b"\r\n\r\n", b"\x00\x00\x00\x00",
                      b"\xff\xff\xff\xff", b"\x00\x00\x00\x40"])

# ---- data channels: the program of data_channel_fuzz.cpp ---------------------------------


def frame_to(choice, payload):
    # op 0: channel choice, length in units of 4 bytes
    payload += b"\x00" * (-len(payload) % 4)
    return bytes([0, choice, len(payload) // 4]) + payload


raw_rgba = bytes([2, 0, 1, 1]) + b"\xff\x00\x00\xff\x00\xff\x00\xff\x00\x00\xff\xff\xff\xff\xff\xff"
write_corpus("data_channel", {
    "png_frame": frame_to(0, b"\x01" + rgba) + b"\x03",
    "raw_frames_both": raw_rgba + bytes([2, 1, 3, 2]) + b"\x03",
    "clear_and_unknown_opcode": frame_to(1, b"\x03") + frame_to(0, b"\x09abc") + b"\x03",
    "bad_raw_size": frame_to(0, b"\x04" + struct.pack("<II", 2, 2) + b"\x00" * 4) + b"\x03",
    "closed_and_unknown_ids": b"\x04" + frame_to(2, b"\x01" + rgba) + frame_to(3, b"\x03") + frame_to(4, b"\x03") + b"\x03",
    "short_packets": bytes([1, 4]) + b"\x01\x01\x00\x00" + bytes([1, 1]) + b"\x07" + bytes([1, 0]) + b"\x03",
})
write_dict("data_channel", [b"\x01", b"\x03", b"\x04", b"\xff", b"\x00\x80\x00\x00", b"\xff\xff\xff\xff",
                            b"\x89PNG\r\n\x1a\n", b"GIF89a", b"\xff\xd8\xff"])

# ---- bridge ports: the program of bridge_port_fuzz.cpp ------------------------------------

register = b"\x00" + msgpack.packb([1, {"page_patch": {"controls": [{"_c": "Text", "_i": 2, "value": "hi"}]}}])
patch = b"\x00" + msgpack.packb([2, {"id": 2, "patch": [[0], [0, 0, "value", "there"]]}])
write_corpus("bridge", {
    "protocol_packets": bytes([0, 0, len(register)]) + register + bytes([0, 0, len(patch)]) + patch + b"\x05",
    "exit_status": bytes([0, 1, 3]) + b"100" + bytes([1, 1, 100]) + b"\x05",
    "channels_open_post_close": b"\x03" + bytes([0, 5, 4]) + b"data" + b"\x03" + bytes([0, 5, 4]) + b"late" + b"\x05",
    "nested_apps": b"\x04\x04" + bytes([0, 5, 2]) + b"\x00\x90" + b"\x04" + bytes([2, 5]) + b"\x05",
    "ints_and_handlers": bytes([1, 0, 7, 2, 0, 2, 1, 1, 2, 3]) + b"\x05",
    "data_frame_on_protocol_port": bytes([0, 0, 6]) + b"\x01\x01\x00\x00\x00x" + b"\x05",
})
write_dict("bridge", [b"\x00\x92\x01\x81", b"\x00\x92\x02", b"\x01\x01\x00\x00\x00", b"100", b"0", b"-1",
                      b"\xa4page_patch", b"\xa2_c", b"\xa2_i"])
