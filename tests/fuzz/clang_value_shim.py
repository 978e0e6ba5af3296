"""Writes a copy of protocol/value.h that clang 14 accepts in C++20 with libstdc++ 12.

clang instantiates libstdc++'s constexpr vector members as soon as an inline body uses
them, while Value is still incomplete inside Map. The copy moves Map's inline bodies
that touch `entries_` below the Value class; nothing else changes. Used only by the
fuzz build (scripts/fuzz), which puts the copy first on the quoted include path.
"""
import re
import sys

src, dst = sys.argv[1], sys.argv[2]
lines = open(src).read().split("\n")
start = next(i for i, l in enumerate(lines) if l.startswith("class Map {"))
end = next(i for i in range(start, len(lines)) if lines[i] == "};")
head = re.compile(r"^(\s+)(static\s+)?(.+?)\s+(\w+)\((.*?)\)(\s*const)?(\s*noexcept)?\s*\{(.*)$")
out, moved, i = [], [], 0
while i < len(lines):
    l = lines[i]
    m = head.match(l) if start < i < end else None
    if m:
        body, depth, j = [m.group(8)], l.count("{") - l.count("}"), i
        while depth > 0:
            j += 1
            body.append(lines[j])
            depth += lines[j].count("{") - lines[j].count("}")
        text = "\n".join(body)
        if "entries_" in text:
            indent, static, ret, name, args, const, nx = m.groups()[:7]
            const, nx = const or "", nx or ""
            out.append(f"{indent}{static or ''}{ret} {name}({args}){const}{nx};")
            qualified = re.sub(r"\b(const_iterator|iterator|Entry)\b", r"Map::\1", ret)
            moved.append(f"inline {qualified} Map::{name}({args}){const}{nx} {{{text}")
            i = j + 1
            continue
    out.append(l)
    i += 1
at = next(i for i, l in enumerate(out) if l.startswith("class TypeError"))
out[at:at] = moved + [""]
open(dst, "w").write("\n".join(out))
