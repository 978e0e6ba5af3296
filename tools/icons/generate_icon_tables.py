#!/usr/bin/python3
"""Builds the icon code tables and copies the icon fonts they point into.

Run once, by hand, when the icon fonts change:

    /usr/bin/python3 tools/icons/generate_icon_tables.py MATERIAL_PKG CUPERTINO_PKG

MATERIAL_PKG is the unpacked npm package "material-icons" (1.13.x): its codepoint list
and the WOFF fonts of the filled, outlined, round and sharp styles.
CUPERTINO_PKG is the unpacked npm package "framework7-icons" (5.0.x): an iOS-style icon
font whose glyph names are the icon names.

Writes, relative to the repository root:
  client/parsers/icons/material_icons.inc   set 1: {name, font, codepoint} in code order
  client/parsers/icons/cupertino_icons.inc  set 2: the same
  client/parsers/icons/fonts/*.ttf + licences
  python/ruvo/icons/material.txt, cupertino.txt  the names, one a line, in code order

The order is the contract with the backend: an icon's code is its index in its set.
"""

import os
import re
import shutil
import struct
import sys
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# Fonts of set 1, by style suffix. The index is the font number stored in the table.
MATERIAL_FONTS = [
    ("", "material-icons.woff", "MaterialIcons-Regular.ttf", "Quillmoss Material Icons"),
    ("_outlined", "material-icons-outlined.woff", "MaterialIconsOutlined-Regular.ttf",
     "Quillmoss Material Icons Outlined"),
    ("_rounded", "material-icons-round.woff", "MaterialIconsRound-Regular.ttf", "Quillmoss Material Icons Round"),
    ("_sharp", "material-icons-sharp.woff", "MaterialIconsSharp-Regular.ttf", "Quillmoss Material Icons Sharp"),
]
CUPERTINO_FONT = ("Framework7Icons-Regular.ttf", "CupertinoIcons-Regular.ttf", "Quillmoss Cupertino Icons")
CUPERTINO_FONT_INDEX = 4

NUMBER_WORDS = {
    1: "one", 2: "two", 3: "three", 4: "four", 5: "five", 6: "six", 7: "seven", 8: "eight",
    9: "nine", 10: "ten", 11: "eleven", 12: "twelve", 13: "thirteen", 14: "fourteen",
    15: "fifteen", 16: "sixteen", 17: "seventeen", 18: "eighteen", 19: "nineteen",
    20: "twenty", 21: "twenty_one", 22: "twenty_two", 23: "twenty_three", 24: "twenty_four",
    30: "thirty", 60: "sixty",
}
# Whole leading tokens that read as one word rather than a number and a unit.
SPECIAL_PREFIXES = {"123": "onetwothree", "360": "threesixty", "3d": "threed"}
# Names that cannot be identifiers in the backend's languages get a trailing "_".
RESERVED = {"class", "try", "switch", "new", "import", "in", "is", "if", "for", "do"}


def spelled(name):
    """An icon name with a leading number spelled out ("10k" -> "ten_k")."""
    for prefix, word in SPECIAL_PREFIXES.items():
        if name == prefix or name.startswith(prefix + "_"):
            return word + name[len(prefix):]
    m = re.match(r"^(\d+)(.*)$", name)
    if not m:
        return name
    number, rest = int(m.group(1)), m.group(2)
    if number not in NUMBER_WORDS:
        raise SystemExit(f"no word for the number in {name!r}")
    if rest and not rest.startswith("_"):
        rest = "_" + rest
    return NUMBER_WORDS[number] + rest


def identifier(name):
    """An icon name usable as an identifier: no leading digit, no reserved word."""
    name = spelled(name)
    return name + "_" if name in RESERVED else name


# --- fonts -----------------------------------------------------------------------------

def woff_to_sfnt(data):
    """Unpacks a WOFF 1.0 file into the TrueType/OpenType file it wraps."""
    signature, flavor, _length, num_tables = struct.unpack(">4sIIH", data[:14])
    if signature != b"wOFF":
        raise ValueError("not a WOFF file")
    entries = []
    for i in range(num_tables):
        tag, offset, comp_len, orig_len, checksum = struct.unpack(">4sIIII", data[44 + 20 * i:64 + 20 * i])
        raw = data[offset:offset + comp_len]
        table = zlib.decompress(raw) if comp_len < orig_len else raw
        if len(table) != orig_len:
            raise ValueError(f"table {tag!r} has the wrong length")
        entries.append((tag, checksum, table))
    return build_sfnt(flavor, {tag.decode("latin-1"): table for tag, _checksum, table in entries})


def table_checksum(table):
    padded = table + b"\0" * (-len(table) % 4)
    return sum(struct.unpack(f">{len(padded) // 4}I", padded)) & 0xFFFFFFFF


def build_sfnt(flavor, tables):
    """A TrueType/OpenType file from its tables (tag -> bytes)."""
    tags = sorted(tables)
    count = len(tags)
    search, selector = 1, 0
    while search * 2 <= count:
        search *= 2
        selector += 1
    header = struct.pack(">IHHHH", flavor, count, search * 16, selector, count * 16 - search * 16)
    offset = 12 + 16 * count
    directory, body = b"", b""
    for tag in tags:
        table = tables[tag]
        directory += struct.pack(">4sIII", tag.encode("latin-1"), table_checksum(table), offset + len(body), len(table))
        body += table + b"\0" * (-len(table) % 4)
    return header + directory + body


def renamed(data, family):
    """The font with its naming table replaced, so it registers under `family` only.

    The system may carry other builds of these fonts under their usual family names; a
    name of our own keeps the application's fonts from being confused with them."""
    flavor = struct.unpack(">I", data[:4])[0]
    tables = sfnt_tables(data)
    postscript = family.replace(" ", "") + "-Regular"
    names = {1: family, 2: "Regular", 3: postscript, 4: family, 6: postscript}
    records, strings = [], b""
    for platform, encoding, language, codec in ((1, 0, 0, "mac_roman"), (3, 1, 0x409, "utf-16-be")):
        for name_id, text in names.items():
            raw = text.encode(codec)
            records.append(struct.pack(">HHHHHH", platform, encoding, language, name_id, len(raw), len(strings)))
            strings += raw
    tables["name"] = struct.pack(">HHH", 0, len(records), 6 + 12 * len(records)) + b"".join(records) + strings
    head = bytearray(tables["head"])
    head[8:12] = b"\0\0\0\0"  # checkSumAdjustment is recomputed below
    tables["head"] = bytes(head)
    font = build_sfnt(flavor, tables)
    adjustment = (0xB1B0AFBA - table_checksum(font)) & 0xFFFFFFFF
    at = table_offset(font, "head") + 8
    return font[:at] + struct.pack(">I", adjustment) + font[at + 4:]


def table_offset(data, wanted):
    count = struct.unpack(">H", data[4:6])[0]
    for i in range(count):
        tag, _checksum, offset, _length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if tag.decode("latin-1") == wanted:
            return offset
    raise ValueError(f"no {wanted!r} table")


def sfnt_tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _checksum, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag.decode("latin-1")] = data[offset:offset + length]
    return tables


def cmap(data):
    """Codepoint -> glyph id from the best Unicode subtable (format 12, else 4)."""
    table = sfnt_tables(data)["cmap"]
    count = struct.unpack(">H", table[2:4])[0]
    subtables = {}
    for i in range(count):
        platform, encoding, offset = struct.unpack(">HHI", table[4 + 8 * i:12 + 8 * i])
        fmt = struct.unpack(">H", table[offset:offset + 2])[0]
        if (platform, encoding) in ((3, 10), (3, 1), (0, 3), (0, 4), (0, 6)):
            subtables.setdefault(fmt, offset)
    mapping = {}
    if 12 in subtables:
        o = subtables[12]
        groups = struct.unpack(">I", table[o + 12:o + 16])[0]
        for g in range(groups):
            start, end, glyph = struct.unpack(">III", table[o + 16 + 12 * g:o + 28 + 12 * g])
            for cp in range(start, end + 1):
                mapping[cp] = glyph + cp - start
        return mapping
    o = subtables[4]
    segs = struct.unpack(">H", table[o + 6:o + 8])[0] // 2
    ends = struct.unpack(f">{segs}H", table[o + 14:o + 14 + 2 * segs])
    base = o + 16 + 2 * segs
    starts = struct.unpack(f">{segs}H", table[base:base + 2 * segs])
    deltas = struct.unpack(f">{segs}h", table[base + 2 * segs:base + 4 * segs])
    range_base = base + 4 * segs
    ranges = struct.unpack(f">{segs}H", table[range_base:range_base + 2 * segs])
    for s in range(segs):
        for cp in range(starts[s], ends[s] + 1):
            if cp == 0xFFFF:
                continue
            if ranges[s] == 0:
                glyph = (cp + deltas[s]) & 0xFFFF
            else:
                at = range_base + 2 * s + ranges[s] + 2 * (cp - starts[s])
                glyph = struct.unpack(">H", table[at:at + 2])[0]
                if glyph:
                    glyph = (glyph + deltas[s]) & 0xFFFF
            if glyph:
                mapping[cp] = glyph
    return mapping


def glyph_names(data):
    """Glyph id -> name from a format 2 'post' table."""
    post = sfnt_tables(data)["post"]
    if struct.unpack(">I", post[:4])[0] != 0x00020000:
        raise ValueError("post table carries no glyph names")
    count = struct.unpack(">H", post[32:34])[0]
    indices = struct.unpack(f">{count}H", post[34:34 + 2 * count])
    pool, at = [], 34 + 2 * count
    while at < len(post):
        length = post[at]
        pool.append(post[at + 1:at + 1 + length].decode("latin-1"))
        at += 1 + length
    names = {}
    for glyph, index in enumerate(indices):
        if index >= 258:
            names[glyph] = pool[index - 258]
    return names


def coverage(table, offset):
    fmt = struct.unpack(">H", table[offset:offset + 2])[0]
    if fmt == 1:
        count = struct.unpack(">H", table[offset + 2:offset + 4])[0]
        return list(struct.unpack(f">{count}H", table[offset + 4:offset + 4 + 2 * count]))
    count = struct.unpack(">H", table[offset + 2:offset + 4])[0]
    glyphs = []
    for r in range(count):
        start, end, _index = struct.unpack(">HHH", table[offset + 4 + 6 * r:offset + 10 + 6 * r])
        glyphs.extend(range(start, end + 1))
    return glyphs


def ligatures(data):
    """Text -> glyph id for every ligature substitution of the 'GSUB' table."""
    gsub = sfnt_tables(data)["GSUB"]
    chars = {glyph: cp for cp, glyph in cmap(data).items()}
    lookup_list = struct.unpack(">H", gsub[8:10])[0]
    count = struct.unpack(">H", gsub[lookup_list:lookup_list + 2])[0]
    out = {}
    for i in range(count):
        lookup = lookup_list + struct.unpack(">H", gsub[lookup_list + 2 + 2 * i:lookup_list + 4 + 2 * i])[0]
        kind, _flag, subcount = struct.unpack(">HHH", gsub[lookup:lookup + 6])
        for j in range(subcount):
            sub = lookup + struct.unpack(">H", gsub[lookup + 6 + 2 * j:lookup + 8 + 2 * j])[0]
            sub_kind = kind
            if kind == 7:  # extension: the real subtable lies behind a 32-bit offset
                sub_kind, ext = struct.unpack(">HI", gsub[sub + 2:sub + 8])
                sub += ext
            if sub_kind != 4:
                continue
            cov_offset, set_count = struct.unpack(">HH", gsub[sub + 2:sub + 6])
            firsts = coverage(gsub, sub + cov_offset)
            for k in range(set_count):
                lig_set = sub + struct.unpack(">H", gsub[sub + 6 + 2 * k:sub + 8 + 2 * k])[0]
                lig_count = struct.unpack(">H", gsub[lig_set:lig_set + 2])[0]
                for m in range(lig_count):
                    lig = lig_set + struct.unpack(">H", gsub[lig_set + 2 + 2 * m:lig_set + 4 + 2 * m])[0]
                    glyph, comp_count = struct.unpack(">HH", gsub[lig:lig + 4])
                    rest = struct.unpack(f">{comp_count - 1}H", gsub[lig + 4:lig + 4 + 2 * (comp_count - 1)])
                    seq = [firsts[k], *rest]
                    if all(g in chars for g in seq):
                        out.setdefault("".join(chr(chars[g]) for g in seq), glyph)
    return out


# --- tables ----------------------------------------------------------------------------

LEFT_OUT_CODEPOINTS = {0xE00B}


def material_table(package):
    scss = open(os.path.join(package, "css", "_codepoints.scss"), encoding="utf-8").read()
    codepoints = {name: int(cp, 16) for name, cp in re.findall(r'"([^"]+)":\s*([0-9a-fA-F]+)', scss)}
    fonts = []
    for _suffix, woff, _ttf, _family in MATERIAL_FONTS:
        fonts.append(woff_to_sfnt(open(os.path.join(package, "iconfont", woff), "rb").read()))
    covered = [set(cmap(f)) for f in fonts]

    bases = sorted(codepoints)
    base_names = {identifier(n) for n in codepoints}
    rows = []
    for original in bases:
        cp = codepoints[original]
        # A brand mark of another toolkit; it has no place in our icon set.
        if cp in LEFT_OUT_CODEPOINTS:
            continue
        for font, (suffix, _woff, _ttf, _family) in enumerate(MATERIAL_FONTS):
            # A style that lacks the glyph gets no entry: every code must draw something.
            if cp in covered[font]:
                name = spelled(original) + suffix if suffix else identifier(original)
                # "insert_chart_outlined" is an icon of its own; it wins over the outlined
                # style of "insert_chart", which would have the same name.
                if suffix and name in base_names:
                    continue
                rows.append((name, font, cp, ""))
    # Code-unit order of the whole name: a base is followed by its styles, except where
    # another base sorts between ("zoom_out", "zoom_out_map", ..., "zoom_out_outlined").
    rows.sort(key=lambda r: r[0].encode("utf-16-be"))
    return rows, fonts


def cupertino_table(package):
    # This font reaches its icons only through ligatures of their names, so the table
    # stores no codepoint (0): the renderer draws the name itself and the font shapes it.
    font = open(os.path.join(package, "fonts", CUPERTINO_FONT[0]), "rb").read()
    svg_names = {f[:-4] for f in os.listdir(os.path.join(package, "svg")) if f.endswith(".svg")}
    ligs = ligatures(font)
    names = sorted(n for n in ligs if n in svg_names)
    missing = sorted(svg_names - set(ligs))
    if missing:
        print(f"cupertino: {len(missing)} icons have no ligature and are left out: {missing[:20]}")
    rows = [(identifier(n), CUPERTINO_FONT_INDEX, 0, n) for n in names]
    rows.sort(key=lambda r: r[0].encode("utf-16-be"))
    return rows, font


def write_inc(path, rows, what):
    with open(path, "w", encoding="utf-8") as out:
        out.write(f"// Generated by tools/icons/generate_icon_tables.py: {what}.\n")
        out.write("// One entry per icon code, in code order: {name, font, codepoint, ligature}.\n")
        for name, font, cp, ligature in rows:
            out.write(f'{{"{name}", {font}, 0x{cp:X}, "{ligature}"}},\n')


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    material_pkg, cupertino_pkg = argv[1], argv[2]
    out_dir = os.path.join(ROOT, "client", "parsers", "icons")
    font_dir = os.path.join(out_dir, "fonts")
    py_dir = os.path.join(ROOT, "python", "ruvo", "icons")
    os.makedirs(font_dir, exist_ok=True)
    os.makedirs(py_dir, exist_ok=True)

    material, material_fonts = material_table(material_pkg)
    cupertino, cupertino_font = cupertino_table(cupertino_pkg)
    for table, label in ((material, "material"), (cupertino, "cupertino")):
        names = [r[0] for r in table]
        if len(set(names)) != len(names):
            raise SystemExit(f"{label}: duplicate names")
        if len(names) > 0xFFFF:
            raise SystemExit(f"{label}: more icons than a code can index")

    write_inc(os.path.join(out_dir, "material_icons.inc"), material, "icon set 1, Material icons")
    write_inc(os.path.join(out_dir, "cupertino_icons.inc"), cupertino, "icon set 2, iOS-style icons")
    for (_suffix, _woff, ttf, family), data in zip(MATERIAL_FONTS, material_fonts):
        open(os.path.join(font_dir, ttf), "wb").write(renamed(data, family))
    open(os.path.join(font_dir, CUPERTINO_FONT[1]), "wb").write(renamed(cupertino_font, CUPERTINO_FONT[2]))
    shutil.copyfile(os.path.join(material_pkg, "LICENSE"), os.path.join(font_dir, "LICENSE-MaterialIcons.txt"))
    shutil.copyfile(os.path.join(cupertino_pkg, "LICENSE"), os.path.join(font_dir, "LICENSE-CupertinoIcons.txt"))
    for table, file in ((material, "material.txt"), (cupertino, "cupertino.txt")):
        with open(os.path.join(py_dir, file), "w", encoding="utf-8") as out:
            out.writelines(r[0] + "\n" for r in table)
    print(f"material: {len(material)} icons, first {material[0][0]}, last {material[-1][0]}")
    print(f"cupertino: {len(cupertino)} icons, first {cupertino[0][0]}, last {cupertino[-1][0]}")


if __name__ == "__main__":
    main(sys.argv)
