"""A small model of the client's control tree, written from the patch format alone.

It shares no code with ruvo.patch, so agreeing with it means the patches really
carry the client from one tree to the next.
"""


class CControl:
    def __init__(self, cmap, index):
        self.id = cmap["_i"]
        self.type = cmap["_c"]
        self.props = {}
        index[self.id] = self
        for key, value in cmap.items():
            if key not in ("_i", "_c"):
                self.props[key] = recognise(value, index)


def recognise(value, index):
    if isinstance(value, dict):
        if "_c" in value:
            return CControl(value, index)
        return {k: recognise(v, index) for k, v in value.items()}
    if isinstance(value, list):
        return [recognise(v, index) for v in value]
    return value


def apply_patch(root, patch, index):
    if len(patch) < 2:
        raise ValueError("Patch must be a list with at least 2 elements: tree_index, operation")
    paths = {}

    def walk(sub, path):
        paths[sub[0]] = path
        if len(sub) > 1 and isinstance(sub[1], dict):
            for key, child in sub[1].items():
                walk(child, path + [key])

    walk(patch[0], [])

    def target(node):
        current = root
        for step in paths[node]:
            if isinstance(current, CControl):
                current = current.props[step]
            elif isinstance(current, dict):
                current = current[step]
            elif isinstance(current, list):
                if not isinstance(step, int) or not 0 <= step < len(current):
                    raise IndexError(f"bad list step {step!r}")
                current = current[step]
            else:
                raise TypeError(f"cannot step into {current!r}")
        return current.props if isinstance(current, CControl) else current

    for op in patch[1:]:
        code = op[0]
        if code == 0:
            container = target(op[1])
            if isinstance(container, list) and not 0 <= op[2] < len(container):
                raise IndexError("replace outside the list")
            container[op[2]] = recognise(op[3], index)
        elif code == 1:
            container = target(op[1])
            if isinstance(container, dict):
                container[op[2]] = recognise(op[3], index)
            elif isinstance(container, list):
                if not 0 <= op[2] <= len(container):
                    raise IndexError("add outside the list")
                container.insert(op[2], recognise(op[3], index))
            else:
                raise TypeError(f"Add operation can be applied to lists or maps: {op}")
        elif code == 2:
            container = target(op[1])
            if isinstance(container, (list, dict)):
                del container[op[2]]
            else:
                raise TypeError(f"Remove operation can be applied to lists or maps: {op}")
        elif code == 3:
            src, dst = target(op[1]), target(op[3])
            if isinstance(src, list) and isinstance(dst, list):
                dst.insert(op[4], src.pop(op[2]))
            elif isinstance(src, dict) and isinstance(dst, dict):
                dst[op[4]] = src.pop(op[2])
            else:
                raise TypeError(f"Move operation can only be applied to lists or maps: {op}")
        else:
            raise ValueError(f"Unknown patch operation: {code}")


def merge(control, props, index):
    """The client's property merge, used for the page patch of the registration reply."""
    def into(target, source):
        for key, new in source.items():
            old = target.get(key)
            if isinstance(old, dict) and isinstance(new, dict):
                into(old, new)
            elif isinstance(old, CControl) and isinstance(new, dict) and new.get("_i") == old.id:
                into(old.props, {k: v for k, v in new.items() if k not in ("_i", "_c")})
            elif key in ("_i", "_c"):
                continue
            else:
                target[key] = recognise(new, index)
    into(control.props, props)


def to_wire(value):
    """Client tree back to plain control maps, for comparing with what Python holds."""
    if isinstance(value, CControl):
        out = {"_c": value.type, "_i": value.id}
        out.update({k: to_wire(v) for k, v in value.props.items()})
        return out
    if isinstance(value, dict):
        return {k: to_wire(v) for k, v in value.items()}
    if isinstance(value, list):
        return [to_wire(v) for v in value]
    return value
