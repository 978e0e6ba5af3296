"""Canvas shapes, paints and path elements: `from ruvo import canvas as cv`.

Shapes are controls (cv.Circle, cv.Line, ...) placed in Canvas(shapes=[...]); change
one and call update() like any control. Their classes come from catalog/canvas.json.
"""

from __future__ import annotations

import json
import os

from .control import Control, build_class

with open(os.path.join(os.path.dirname(__file__), "catalog", "canvas.json"), encoding="utf-8") as _file:
    _SHAPES = json.load(_file)["shapes"]

__all__ = sorted(_SHAPES) + ["Paint", "Gradient", "MoveTo", "LineTo", "QuadraticTo", "CubicTo", "ArcTo",
                             "PathArc", "PathOval", "PathRect", "SubPath", "Close"]

for _name, _entry in _SHAPES.items():
    globals()[_name] = build_class(_name, _entry, base=Control, namespace={"__module__": __name__})


def Paint(color: str | None = None, *, style: str | None = None, stroke_width: float | None = None,
          stroke_cap: str | None = None, stroke_join: str | None = None, stroke_miter_limit: float | None = None,
          stroke_dash_pattern: list | None = None, blend_mode: str | None = None, anti_alias: bool | None = None,
          blur_image=None, gradient: dict | None = None) -> dict:
    """How a shape is drawn: "fill" (default) or "stroke", colour or gradient, line ends and dashes."""
    values = dict(color=color, style=style, stroke_width=stroke_width, stroke_cap=stroke_cap,
                  stroke_join=stroke_join, stroke_miter_limit=stroke_miter_limit,
                  stroke_dash_pattern=stroke_dash_pattern, blend_mode=blend_mode, anti_alias=anti_alias,
                  blur_image=blur_image, gradient=gradient)
    return {k: v for k, v in values.items() if v is not None}


class Gradient:
    """Paint gradients in canvas coordinates."""

    @staticmethod
    def linear(begin, end, colors, color_stops=None, tile_mode=None) -> dict:
        return _clean(_type="linear", begin=list(begin), end=list(end), colors=colors, color_stops=color_stops,
                      tile_mode=tile_mode)

    @staticmethod
    def radial(center, radius, colors, focal=None, focal_radius=None, color_stops=None, tile_mode=None) -> dict:
        return _clean(_type="radial", center=list(center), radius=radius, colors=colors,
                      focal=list(focal) if focal else None, focal_radius=focal_radius, color_stops=color_stops,
                      tile_mode=tile_mode)

    @staticmethod
    def sweep(center, colors, start_angle=None, end_angle=None, rotation=None, color_stops=None, tile_mode=None) -> dict:
        return _clean(_type="sweep", center=list(center), colors=colors, start_angle=start_angle, end_angle=end_angle,
                      rotation=rotation, color_stops=color_stops, tile_mode=tile_mode)


def _clean(**values) -> dict:
    return {k: v for k, v in values.items() if v is not None}


# Path elements, in the order they are drawn.
def MoveTo(x, y) -> dict:
    return {"_type": "MoveTo", "x": x, "y": y}


def LineTo(x, y) -> dict:
    return {"_type": "LineTo", "x": x, "y": y}


def QuadraticTo(cp1x, cp1y, x, y, w=1.0) -> dict:
    """A conic through the control point; weight 1 is a quadratic curve."""
    return {"_type": "QuadraticTo", "cp1x": cp1x, "cp1y": cp1y, "x": x, "y": y, "w": w}


def CubicTo(cp1x, cp1y, cp2x, cp2y, x, y) -> dict:
    return {"_type": "CubicTo", "cp1x": cp1x, "cp1y": cp1y, "cp2x": cp2x, "cp2y": cp2y, "x": x, "y": y}


def ArcTo(x, y, radius=0, rotation=0, large_arc=False, clockwise=True) -> dict:
    """An arc from the current point to (x, y), as in SVG; rotation in degrees."""
    return {"_type": "ArcTo", "x": x, "y": y, "radius": radius, "rotation": rotation, "large_arc": large_arc,
            "clockwise": clockwise}


def PathArc(x, y, width, height, start_angle, sweep_angle) -> dict:
    """An arc of the oval in the rectangle, as a sub-path of its own; angles in radians."""
    return {"_type": "Arc", "x": x, "y": y, "width": width, "height": height, "start_angle": start_angle,
            "sweep_angle": sweep_angle}


def PathOval(x, y, width, height) -> dict:
    return {"_type": "Oval", "x": x, "y": y, "width": width, "height": height}


def PathRect(x, y, width, height, border_radius=None) -> dict:
    return _clean(_type="Rect", x=x, y=y, width=width, height=height, border_radius=border_radius)


def SubPath(elements, x=0, y=0) -> dict:
    """Other elements as a path of their own, shifted by (x, y)."""
    return {"_type": "SubPath", "elements": list(elements), "x": x, "y": y}


def Close() -> dict:
    return {"_type": "Close"}
