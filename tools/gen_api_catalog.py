#!/usr/bin/env python3
"""Writes core/engine/api_catalog.json, the description of the document language's built-ins.

The catalog is kept in the repository as generated JSON and embedded into the program by the build. This
script holds it as compact tables: the parameter lists, the unit and type rules, the enumerations and the
documentation texts (Chinese and English).

    tools/gen_api_catalog.py            rewrite the JSON next to the engine sources
    tools/gen_api_catalog.py --check    exit 1 when the committed JSON differs from what the tables give
"""

import json
import pathlib
import sys
from collections import Counter

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "core" / "engine" / "api_catalog.json"

# ---------------------------------------------------------------------------------------------------------
# Parameter lists
# ---------------------------------------------------------------------------------------------------------

BORDER = ["border_color", "border_width", "border_style", "border_dash", "border_dash_offset", "border_cap",
          "border_join", "border_miter_limit", "border_opacity"]
LINE = ["line_color", "line_width", "line_style", "line_dash", "line_dash_offset", "line_cap", "line_join",
        "line_miter_limit", "line_opacity"]
POLAR = ["theta", "r", "theta_edges", "r_edges", "thetaerr", "rerr", "wrap", "closed", "interpolation"]
FONT6 = ["font_family", "font_size", "font_weight", "font_style", "color", "line_height"]
BOX_DECOR = ["background", "padding", "border_radius"]
LAYER_HEAD = ["x", "y", "x_axis", "y_axis", "color", "opacity", "label", "class"]
HEADS = ["start_head", "end_head", "start_cap", "end_cap"]
MARKERS = ["marker", "marker_size", "marker_fill", "marker_border_color", "marker_border_width"]
HATCHES = ["hatch", "hatch_spacing", "hatch_width"]

PARAMS = {
    "canvas": ["name", "size", "unit", "layout_dpi", "stylesheet", "class", "background"] + FONT6,
    "image": ["src", "size", "class", "background", "padding", "border_radius"] + BORDER,
    "text": ["content", "spans", "size", "class"] + FONT6 + ["align"] + BOX_DECOR + BORDER,
    "span": ["content", "class", "font_family", "font_size", "font_weight", "font_style", "color"],
    "formula": ["source", "class", "font_size", "color", "math_font", "style"] + BOX_DECOR + BORDER,
    "rect": ["size", "class", "fill", "fill_rule"] + BOX_DECOR + BORDER,
    "ellipse": ["size", "class", "fill", "fill_rule"] + BORDER,
    "line": ["length", "angle", "dx", "dy", "class"] + LINE + HEADS,
    "group": ["class"] + FONT6 + BOX_DECOR + BORDER,
    "path": ["commands", "class", "fill", "fill_rule"] + BORDER + HEADS,
    "polygon": ["points", "class", "fill", "fill_rule"] + BORDER,
    "polyline": ["points", "class", "fill", "fill_rule"] + LINE + HEADS,
    "arc": ["radius", "start", "end", "class", "fill", "fill_rule"] + LINE + HEADS,
    "sector": ["radius", "start", "end", "class", "fill", "fill_rule"] + BORDER,
    "star": ["points", "outer_radius", "inner_radius", "rotation", "class", "fill", "fill_rule"] + BORDER,
    "ring": ["outer_radius", "inner_radius", "class", "fill", "fill_rule"] + BORDER,
    "box": ["offset", "size"],
    "instance.data": ["x", "y", "x_axis", "y_axis", "theta", "r", "category", "value"],
    "instance.axis": ["name", "anchor"],
    "add": ["size", "fit", "crop", "anchor", "target", "offset", "rotation", "opacity", "class"] + FONT6
    + BOX_DECOR + BORDER + LINE + ["offset_space"],
    "fuse": ["points", "bridge_width", "junction", "radius", "fill", "fill_rule", "opacity"] + BORDER,
    "linear_gradient": ["start", "end", "stops"],
    "radial_gradient": ["center", "radius", "stops"],
    "hatch": ["pattern", "color", "background", "spacing", "line_width", "angle"],
    "image_fill": ["src", "fit"],
    "table": ["src"],
    "array": ["src"],
    "plot": ["size", "x", "y", "style", "margins", "plot_area", "frame", "projection", "theta", "r", "angle_unit",
             "theta_zero", "theta_direction", "r_label_angle", "inner_radius", "categories", "category_labels",
             "ranges", "radar_frame", "class"] + FONT6 + BOX_DECOR + BORDER,
    "axis": FONT6 + ["notation", "format", "exponent", "exponent_offset", "label", "label_offset", "scale",
                     "range", "ticks", "minor_ticks", "tick_direction", "tick_length", "minor_tick_length",
                     "tick_labels", "tick_rotation", "tick_offset", "tick_font_size", "tick_color", "grid",
                     "reverse", "constant", "breaks", "break_gap", "segment_lengths", "spine", "class"]
    + LINE + BOX_DECOR + BORDER + ["tick_text", "break_mark_size"],
    "plot_style": FONT6 + ["tick_font_size", "label_font_size"] + LINE
    + ["colors", "grid_color", "grid_line_width", "grid_line_dash"],
    "color_scale": ["norm", "vmin", "vmax", "center", "cmap", "constant", "boundaries", "under", "over"],
}
LEGEND = ["layers", "style", "position", "columns", "font_size", "background", "frame", "title", "sample_width",
          "gap", "padding", "sample_gap", "class"] + BORDER
COLORBAR = ["scale", "style", "notation", "format", "exponent", "exponent_offset", "label", "label_offset",
            "position", "orientation", "length", "thickness", "gap", "ticks", "class"] + BOX_DECOR + BORDER
PARAMS["legend"] = LEGEND
PARAMS["colorbar"] = COLORBAR
PARAMS["plot.add_axis"] = ["name", "side", "offset", "axis"]

LAYER_BODY = {
    "line": LINE + MARKERS + ["fill", "zero_baseline"],
    "scatter": MARKERS + ["c", "color_scale"],
    "errorbar": LINE + MARKERS + ["yerr", "xerr", "cap_size"],
    "band": BORDER + ["lower", "upper", "fill"] + HATCHES,
    "hline": LINE,
    "vline": LINE,
    "bar": BORDER + ["data_width", "angle_width", "fill"] + HATCHES
    + ["positions", "orientation", "baseline", "width_unit"],
    "step": LINE + ["where", "fill"],
    "area": BORDER + ["baseline", "fill"] + HATCHES,
    "hist": BORDER + ["bins", "weights", "orientation", "fill"] + HATCHES + ["stat"],
    "boxplot": BORDER + ["position", "data_width", "outlier_size", "fill", "orientation", "whisker", "outliers",
                         "median_color", "median_line_width", "whisker_color", "whisker_line_width",
                         "outlier_marker", "outlier_fill", "outlier_border_color", "outlier_border_width"],
    "violin": BORDER + ["position", "data_width", "bandwidth", "points", "fill", "orientation"],
    "ecdf": LINE + ["complementary"],
    "heatmap": ["z", "x_edges", "y_edges", "cmap", "vmin", "vmax", "color_scale", "extent", "origin", "mode"],
    "contour": LINE + ["z", "levels", "color_scale", "cmap", "vmin", "vmax", "extent", "periodic"],
    "contourf": BORDER + ["z", "levels", "color_scale", "cmap", "vmin", "vmax", "fill", "extent", "periodic"],
}
LAYERS = list(LAYER_BODY)


def layer_params(kind, body):
    # The polar options and `values` close the list; where they sit between each other varies with the kind
    # (documentation order only, lookups are by name).
    if kind in ("line", "scatter", "step", "area", "band"):
        tail = ["theta", "r", "values", "theta_edges", "r_edges", "thetaerr", "rerr", "wrap", "closed",
                "interpolation"]
    elif kind in ("bar", "hist", "heatmap", "contour", "contourf"):
        tail = ["values", "theta", "r", "theta_edges", "r_edges", "wrap", "closed", "interpolation", "thetaerr",
                "rerr"]
    else:
        tail = ["theta", "r", "thetaerr", "rerr", "theta_edges", "r_edges", "values", "closed", "wrap",
                "interpolation"]
    return LAYER_HEAD + body + tail


for _kind, _body in LAYER_BODY.items():
    PARAMS["plot." + _kind] = layer_params(_kind, _body)

PARAMS.update({
    "range": ["start", "stop", "step"], "len": ["value"], "append": ["list", "value"], "str": ["value"],
    "abs": ["value"], "min": ["values"], "max": ["values"],
    "move_to": ["x", "y"], "line_to": ["x", "y"], "quad_to": ["cx", "cy", "x", "y"],
    "cubic_to": ["c1x", "c1y", "c2x", "c2y", "x", "y"],
    "arc_to": ["rx", "ry", "rotation", "large_arc", "sweep", "x", "y"], "close": [],
    "plot.legend": LEGEND, "plot.colorbar": COLORBAR,
    "ray": ["origin", "direction"], "path.at": ["fraction", "distance", "t"], "path.nearest": ["to"],
    "path.extrema": ["axis"], "path.inflections": [], "path.corners": [], "path.intersections": ["ray"],
    "path.between": ["start", "end", "wrap"], "path.in_space": ["space"], "anchor.with_side": ["side"],
    "head": ["shape", "size", "fill", "border_color", "border_width", "opacity"],
    "rgb": ["r", "g", "b", "alpha"], "hsv": ["h", "s", "v", "alpha"], "oklch": ["l", "c", "h", "alpha"],
    "dict": ["src"], "enumerate": ["seq", "start"], "zip": ["sequences"], "cmap": ["name"],
    "cmap_names": ["category", "reversed"], "palette": ["name", "n"],
    "dict.keys": [], "dict.values": [], "dict.items": [], "dict.get": ["key", "default"],
    "dict.update": ["other"], "cmap.sample": ["t"], "cmap.colors": ["n"], "cmap.reversed": [],
})

ORDER = ["canvas", "image", "text", "span", "formula", "rect", "ellipse", "line", "group", "path", "polygon",
         "polyline", "arc", "sector", "star", "ring", "box", "instance.data", "instance.axis", "add", "fuse",
         "linear_gradient", "radial_gradient", "hatch", "image_fill", "table", "array", "plot", "axis",
         "plot_style", "color_scale", "legend", "colorbar", "plot.add_axis"] + ["plot." + k for k in LAYERS] + [
    "range", "len", "append", "str", "abs", "min", "max", "move_to", "line_to", "quad_to", "cubic_to", "arc_to",
    "close", "plot.legend", "plot.colorbar", "ray", "path.at", "path.nearest", "path.extrema",
    "path.inflections", "path.corners", "path.intersections", "path.between", "path.in_space",
    "anchor.with_side", "head", "rgb", "hsv", "oklch", "dict", "enumerate", "zip", "cmap", "cmap_names",
    "palette", "dict.keys", "dict.values", "dict.items", "dict.get", "dict.update", "cmap.sample",
    "cmap.colors", "cmap.reversed"]

# positional / required (an entry missing from both tables has neither member)
POSITIONAL = {
    "image": ["src"], "text": ["content"], "span": ["content"], "formula": ["source"], "add": ["material"],
    "table": ["src"], "array": ["src"], "range": ["start", "stop", "step"], "len": ["value"],
    "str": ["value"], "abs": ["value"], "append": ["list", "value"], "min": ["values"], "max": ["values"],
    "move_to": ["x", "y"], "line_to": ["x", "y"], "quad_to": ["cx", "cy", "x", "y"],
    "cubic_to": ["c1x", "c1y", "c2x", "c2y", "x", "y"],
    "arc_to": ["rx", "ry", "rotation", "large_arc", "sweep", "x", "y"], "close": [], "ray": [],
    "path.at": [], "path.extrema": [], "path.inflections": [], "path.corners": [], "path.nearest": [],
    "path.intersections": ["ray"], "path.between": ["start", "end"], "path.in_space": ["space"],
    "anchor.with_side": ["side"], "rgb": ["r", "g", "b"], "hsv": ["h", "s", "v"], "oklch": ["l", "c", "h"],
    "dict": [], "enumerate": ["seq", "start"], "zip": ["sequences"], "cmap": ["name"],
    "cmap_names": ["category", "reversed"], "palette": ["name", "n"], "dict.keys": [], "dict.values": [],
    "dict.items": [], "cmap.reversed": [], "dict.get": ["key", "default"], "dict.update": ["other"],
    "cmap.sample": ["t"], "cmap.colors": ["n"],
}
REQUIRED = {
    "canvas": ["size"], "image": ["src"], "text": ["content / spans"], "span": ["content"],
    "formula": ["source"], "rect": ["size"], "ellipse": ["size"], "box": ["size"], "plot": ["size"],
    "line": [], "head": [], "path": ["commands"], "polygon": ["points"], "polyline": ["points"],
    "arc": ["radius", "start", "end"], "sector": ["radius", "start", "end"],
    "star": ["points", "outer_radius", "inner_radius"], "ring": ["outer_radius", "inner_radius"],
    "add": ["material"], "linear_gradient": ["stops"], "radial_gradient": ["stops"], "image_fill": ["src"],
    "table": ["src"], "array": ["src"], "legend": ["layers"], "colorbar": ["scale"],
    "plot.add_axis": ["name", "side", "axis"], "ray": ["origin", "direction"],
    "path.at": [], "path.extrema": [], "path.inflections": [], "path.corners": [], "path.nearest": ["to"],
    "path.intersections": ["ray"], "path.between": [], "path.in_space": [], "anchor.with_side": [],
    "rgb": ["r", "g", "b"], "hsv": ["h", "s", "v"], "oklch": ["l", "c", "h"], "dict": [], "enumerate": ["seq"],
    "zip": [], "cmap": [], "cmap_names": [], "palette": [], "dict.keys": [], "dict.values": [],
    "dict.items": [], "cmap.reversed": [], "dict.get": ["key"], "dict.update": ["other"], "cmap.sample": ["t"],
    "cmap.colors": [],
}
RETURN_TYPE = {
    "table": "dict", "dict": "dict", "enumerate": "list", "zip": "list", "cmap": "cmap", "cmap_names": "list",
    "palette": "list", "dict.keys": "list", "dict.values": "list", "dict.items": "list", "dict.get": "value",
    "dict.update": "dict", "cmap.sample": "color", "cmap.colors": "list", "cmap.reversed": "cmap",
}
GEOMETRY_METHODS = ["path.at", "path.nearest", "path.extrema", "path.inflections", "path.corners",
                    "path.intersections", "path.between", "path.in_space", "anchor.with_side"]
CATEGORY = {"head": "geometry", "rgb": "color", "hsv": "color", "oklch": "color"}
VARIADIC = {"zip"}
DEFAULT_FROM = {("line", "start_cap"): "line_cap", ("line", "end_cap"): "line_cap",
                ("polyline", "start_cap"): "line_cap", ("polyline", "end_cap"): "line_cap",
                ("arc", "start_cap"): "line_cap", ("arc", "end_cap"): "line_cap",
                ("path", "start_cap"): "border_cap", ("path", "end_cap"): "border_cap"}

# ---------------------------------------------------------------------------------------------------------
# Units: how a bare number given to the parameter is read
# ---------------------------------------------------------------------------------------------------------

PT_NAMES = {"font_size", "line_height", "tick_font_size", "label_font_size", "border_width", "border_dash",
            "border_dash_offset", "line_width", "line_dash", "line_dash_offset", "grid_line_width", "hatch_width",
            "marker_border_width", "median_line_width", "outlier_border_width", "whisker_line_width"}
GEOMETRY_NAMES = {"size", "offset", "padding", "border_radius", "inner_radius", "outer_radius", "length", "dx",
                  "dy", "margins", "plot_area", "gap", "thickness", "tick_length", "minor_tick_length",
                  "tick_offset", "label_offset", "exponent_offset", "break_gap", "bridge_width", "cap_size",
                  "marker_size", "outlier_size", "sample_width", "sample_gap", "spacing", "distance", "cx", "cy",
                  "c1x", "c1y", "c2x", "c2y", "rx", "ry"}
PATH_COMMANDS = ["move_to", "line_to", "quad_to", "cubic_to", "arc_to"]


def unit_of(entry, name):
    if name in PT_NAMES:
        return "pt"
    if name in GEOMETRY_NAMES:
        return "geometry"
    if name in ("x", "y") and entry in PATH_COMMANDS:
        return "geometry"
    if name == "radius" and entry in ("arc", "sector", "fuse"):
        return "geometry"
    if (entry, name) in (("line", "angle"), ("arc_to", "rotation"), ("hsv", "h"), ("oklch", "h")):
        return "deg"
    if entry in ("linear_gradient", "radial_gradient"):
        return "scalar"
    if name == "data_width":
        return "data"
    if name == "angle_width":
        return "angle"
    return "none"


# ---------------------------------------------------------------------------------------------------------
# Enumerations
# ---------------------------------------------------------------------------------------------------------

BOX_ANCHORS = ["top_left", "top_center", "top_right", "middle_left", "center", "middle_right", "bottom_left",
               "bottom_center", "bottom_right"]
PLOT_ANCHORS = ["plot_" + a for a in BOX_ANCHORS]
CAPS = ["butt", "round", "square"]
JOINS = ["miter", "round", "bevel"]
STROKE_STYLES = ["none", "solid", "dashed", "dotted", "dash_dot", "double", "triple"]
MARKER_SHAPES = ["none", "circle", "square", "triangle", "triangle_down", "diamond"]

ENUM_BY_NAME = {
    "border_cap": CAPS, "line_cap": CAPS, "start_cap": CAPS, "end_cap": CAPS,
    "border_join": JOINS, "line_join": JOINS,
    "border_style": STROKE_STYLES, "line_style": STROKE_STYLES,
    "font_style": ["normal", "italic"], "interpolation": ["polar", "chord"],
    "orientation": ["vertical", "horizontal"], "wrap": ["shortest", "raw"],
}
ENUM_BY_ENTRY = {
    ("text", "align"): ["left", "center", "right", "justify"],
    ("instance.axis", "anchor"): ["start", "center", "end"],
    ("add", "anchor"): BOX_ANCHORS + ["start", "end"] + PLOT_ANCHORS,
    ("plot", "angle_unit"): ["deg", "rad"],
    ("plot", "theta_direction"): ["ccw", "cw"],
    ("plot", "theta_zero"): ["east", "north", "west", "south"],
    ("plot", "radar_frame"): ["polygon", "circle"],
    ("path.extrema", "axis"): ["x", "y"],
    ("add", "fit"): ["contain", "cover", "stretch"], ("image_fill", "fit"): ["contain", "cover", "stretch"],
    ("plot", "frame"): ["axes", "box", "none"],
    ("axis", "grid"): ["none", "major", "both"],
    ("plot.line", "marker"): MARKER_SHAPES, ("plot.scatter", "marker"): MARKER_SHAPES,
    ("plot.errorbar", "marker"): MARKER_SHAPES, ("plot.boxplot", "outlier_marker"): MARKER_SHAPES,
    ("formula", "math_font"): ["ruvur-eduva", "mathjax-newcm", "mathjax-tex"],
    ("plot.heatmap", "mode"): ["raster", "vector"],
    ("color_scale", "norm"): ["linear", "log", "symlog", "centered", "boundary"],
    ("axis", "notation"): ["plain", "scientific", "offset"],
    ("colorbar", "notation"): ["plain", "scientific", "offset"],
    ("plot.colorbar", "notation"): ["plain", "scientific", "offset"],
    ("add", "offset_space"): ["container", "target"],
    ("plot.heatmap", "origin"): ["lower", "upper"],
    ("hatch", "pattern"): ["slash", "cross", "dots"],
    ("colorbar", "position"): ["left", "right", "top", "bottom"],
    ("plot.colorbar", "position"): ["left", "right", "top", "bottom"],
    ("legend", "position"): BOX_ANCHORS, ("plot.legend", "position"): BOX_ANCHORS,
    ("plot", "projection"): ["cartesian", "polar", "radar"],
    ("axis", "scale"): ["linear", "log", "symlog"],
    ("head", "shape"): ["triangle", "open", "stealth", "dot", "diamond", "bar"],
    ("anchor.with_side", "side"): ["incoming", "outgoing"],
    ("plot.add_axis", "side"): ["left", "right", "top", "bottom"],
    ("path.in_space", "space"): ["local", "parent"],
    ("path.between", "wrap"): None,
    ("plot.hist", "stat"): ["count", "probability", "density"],
    ("formula", "style"): ["inline", "display"],
    ("axis", "tick_direction"): ["in", "out", "inout"],
    ("canvas", "unit"): ["mm", "cm", "in", "inch", "pt", "px"],
    ("plot.step", "where"): ["pre", "mid", "post"],
}


def values_of(entry, name):
    if (entry, name) in ENUM_BY_ENTRY:
        return ENUM_BY_ENTRY[(entry, name)]
    return ENUM_BY_NAME.get(name)


# Descriptions of enumeration words: (parameter, word) first, then the word alone.
VALUE_DOC_BY_PARAM = {
    ("theta_zero", "east"): ("角度 0 朝右（0°）", "Angle 0 points right (0°)"),
    ("theta_zero", "north"): ("角度 0 朝上（90°）", "Angle 0 points up (90°)"),
    ("theta_zero", "west"): ("角度 0 朝左（180°）", "Angle 0 points left (180°)"),
    ("theta_zero", "south"): ("角度 0 朝下（270°）", "Angle 0 points down (270°)"),
    ("unit", "mm"): ("毫米", "Millimeters"),
    ("unit", "cm"): ("厘米", "Centimeters"),
    ("unit", "in"): ("英寸", "Inches"),
    ("unit", "inch"): ("英寸（in 的别名）", "Inches (alias of in)"),
    ("unit", "pt"): ("点，1/72 英寸", "Points, 1/72 inch"),
    ("unit", "px"): ("布局像素，按 layout_dpi 换算", "Layout pixels converted using layout_dpi"),
    ("tick_direction", "in"): ("刻度朝向绘图区内", "Ticks point into the plot area"),
    ("tick_direction", "out"): ("刻度朝向绘图区外", "Ticks point away from the plot area"),
    ("tick_direction", "inout"): ("刻度跨越轴线两侧", "Ticks cross the axis line"),
    ("frame", "none"): ("不画框线", "No frame"),
    ("radar_frame", "polygon"): ("多边形，连接各辐条端点", "Polygon through the spoke ends"),
    ("radar_frame", "circle"): ("圆形", "Circle"),
    ("grid", "none"): ("不画网格线", "No grid lines"),
    ("border_style", "none"): ("不描边", "No stroke"),
    ("line_style", "none"): ("不画线", "No line"),
    ("marker", "none"): ("不画标记", "No markers"),
    ("outlier_marker", "none"): ("不画离群点", "No outlier markers"),
    ("align", "center"): ("居中对齐", "Centered lines"),
    ("anchor", "start"): ("起点", "Start point"),
    ("anchor", "end"): ("终点", "End point"),
    ("anchor", "center"): ("中心", "Center"),
    ("position", "center"): ("居中", "Centered"),
    ("notation", "offset"): ("减去公共偏移后显示", "Values shown relative to a common offset"),
    ("head", "dot"): ("圆点", "Dot"),
    ("shape", "bar"): ("垂直短线", "Perpendicular bar"),
    ("shape", "triangle"): ("实心三角形", "Filled triangle"),
    ("shape", "diamond"): ("菱形", "Diamond"),
    ("shape", "dot"): ("圆点", "Dot"),
    ("projection", "cartesian"): ("直角坐标：x 轴与 y 轴", "Cartesian: an x and a y axis"),
    ("projection", "polar"): ("极坐标：theta 为绕中心的角度，r 为到中心的距离", "Polar: theta is the angle around the centre, r the distance from it"),
    ("projection", "radar"): ("雷达图：每个类别一条从中心出发的辐射轴", "Radar: one spoke from the centre per category"),
    ("scale", "linear"): ("线性刻度", "Linear scale"),
    ("scale", "log"): ("对数刻度", "Logarithmic scale"),
    ("scale", "symlog"): ("对称对数刻度", "Symmetric logarithmic scale"),
    ("norm", "linear"): ("线性映射", "Linear mapping"),
    ("norm", "log"): ("对数映射", "Logarithmic mapping"),
    ("norm", "symlog"): ("对称对数映射", "Symmetric logarithmic mapping"),
}
VALUE_DOC = {
    "butt": ("平头，止于端点", "Flat end at the end point"),
    "round": ("圆形", "Rounded"),
    "square": ("方形", "Square"),
    "miter": ("尖角连接", "Mitred corners"),
    "bevel": ("斜角连接", "Bevelled corners"),
    "solid": ("实线", "Solid line"),
    "dashed": ("虚线", "Dashed line"),
    "dotted": ("点线", "Dotted line"),
    "dash_dot": ("点划线", "Dash-dot line"),
    "double": ("双线", "Double line"),
    "triple": ("三线", "Triple line"),
    "normal": ("正常字形", "Upright glyphs"),
    "italic": ("斜体", "Italic glyphs"),
    "polar": ("沿圆弧插值", "Interpolate along circular arcs"),
    "chord": ("用直线弦连接", "Connect with straight chords"),
    "vertical": ("竖直方向", "Vertical"),
    "horizontal": ("水平方向", "Horizontal"),
    "shortest": ("取较短的一段", "Take the shorter part"),
    "raw": ("按给定顺序，不绕回", "Keep the given order, no wrap-around"),
    "left": ("左侧", "Left"),
    "right": ("右侧", "Right"),
    "top": ("上方", "Top"),
    "bottom": ("下方", "Bottom"),
    "center": ("中心", "Center"),
    "justify": ("两端对齐", "Justified lines"),
    "top_left": ("左上角", "Top left corner"),
    "top_center": ("上边中点", "Middle of the top edge"),
    "top_right": ("右上角", "Top right corner"),
    "middle_left": ("左边中点", "Middle of the left edge"),
    "middle_right": ("右边中点", "Middle of the right edge"),
    "bottom_left": ("左下角", "Bottom left corner"),
    "bottom_center": ("下边中点", "Middle of the bottom edge"),
    "bottom_right": ("右下角", "Bottom right corner"),
    "start": ("起点", "Start"),
    "end": ("终点", "End"),
    "deg": ("角度制", "Degrees"),
    "ccw": ("逆时针", "Counter-clockwise"),
    "cw": ("顺时针", "Clockwise"),
    "rad": ("弧度制", "Radians"),
    "x": ("x 方向", "x direction"),
    "y": ("y 方向", "y direction"),
    "contain": ("完整放入，保持比例", "Fit inside, keep the aspect ratio"),
    "cover": ("铺满并裁切，保持比例", "Fill and crop, keep the aspect ratio"),
    "stretch": ("拉伸填满", "Stretch to fill"),
    "axes": ("只画坐标轴", "Axis lines only"),
    "box": ("四周封闭边框", "Closed box around the plot area"),
    "major": ("主刻度处画网格线", "Grid lines at major ticks"),
    "both": ("主次刻度处都画网格线", "Grid lines at major and minor ticks"),
    "circle": ("圆形", "Circle"),
    "triangle": ("三角形", "Triangle"),
    "triangle_down": ("倒三角形", "Downward triangle"),
    "diamond": ("菱形", "Diamond"),
    "ruvur-eduva": ("默认数学字体", "Default math font"),
    "mathjax-newcm": ("MathJax New Computer Modern 字体", "MathJax New Computer Modern font"),
    "mathjax-tex": ("MathJax TeX 字体", "MathJax TeX font"),
    "raster": ("绘制为位图", "Drawn as a raster image"),
    "vector": ("绘制为矢量单元格", "Drawn as vector cells"),
    "linear": ("线性", "Linear"),
    "log": ("对数", "Logarithmic"),
    "symlog": ("对称对数", "Symmetric logarithmic"),
    "centered": ("以 center 为中点对称映射", "Symmetric around center"),
    "boundary": ("按 boundaries 分段", "Discrete bins between boundaries"),
    "plain": ("普通十进制", "Plain decimals"),
    "scientific": ("科学计数法", "Scientific notation"),
    "container": ("在容器坐标中偏移", "Offset in the container's coordinates"),
    "target": ("在目标的局部坐标中偏移", "Offset in the target's local coordinates"),
    "lower": ("第一行在下方", "First row at the bottom"),
    "upper": ("第一行在上方", "First row at the top"),
    "slash": ("斜线", "Diagonal lines"),
    "cross": ("交叉线", "Crossed lines"),
    "dots": ("圆点阵列", "Dot grid"),
    "cartesian": ("直角坐标", "Cartesian coordinates"),
    "radar": ("雷达图", "Radar chart"),
    "open": ("开口箭头", "Open arrowhead"),
    "stealth": ("尖锐箭头", "Stealth arrowhead"),
    "dot": ("圆点", "Dot"),
    "bar": ("短横线", "Bar"),
    "incoming": ("进入该点一侧的切线", "Tangent of the incoming side"),
    "outgoing": ("离开该点一侧的切线", "Tangent of the outgoing side"),
    "local": ("路径自身坐标", "The path's own coordinates"),
    "parent": ("父容器坐标", "The parent container's coordinates"),
    "count": ("计数", "Counts"),
    "probability": ("概率，总和为 1", "Probabilities summing to 1"),
    "density": ("概率密度，面积为 1", "Probability density with unit area"),
    "inline": ("行内公式", "Inline formula"),
    "display": ("独立显示公式", "Display formula"),
    "pre": ("台阶在点之前", "Step before each point"),
    "mid": ("台阶在两点中间", "Step halfway between points"),
    "post": ("台阶在点之后", "Step after each point"),
    "none": ("无", "None"),
}
for _a in BOX_ANCHORS:
    VALUE_DOC["plot_" + _a] = ("绘图区的" + VALUE_DOC[_a][0], VALUE_DOC[_a][1] + " of the plot area")
VALUE_DOC["plot_center"] = ("绘图区中心", "Center of the plot area")


def value_doc(name, word):
    return VALUE_DOC_BY_PARAM.get((name, word)) or VALUE_DOC[word]


# ---------------------------------------------------------------------------------------------------------
# Documentation types
#
# Rule: enumerations are "enum" ("enum | boolean" for `frame`, which also takes a flag; the placement anchor of
# `add` also takes a `self` selector; the few listed in CONSUMER_CHECKED_ENUMS are "value"); colours are "color"; fills and backgrounds of materials and layers are
# "paint" (the fills of small symbols such as heads, markers and outliers are plain colours); lengths read with
# a unit class are "length" (dash patterns "length[]", pairs and boxes by their shape); data columns and axis
# references of plots are "axis | number[]"; anything that several kinds may satisfy is "value".
# ---------------------------------------------------------------------------------------------------------

TYPE_BY_ENTRY = {
    ("canvas", "size"): "(length, length)",
    ("head", "size"): "(length,length)",
    ("head", "fill"): "color",
    ("add", "anchor"): "anchor name | self selector",
    ("add", "target"): "anchor",
    ("add", "crop"): "box",
    ("add", "rotation"): "angle",
    ("hatch", "angle"): "angle",
    ("hatch", "background"): "paint",
    ("star", "points"): "integer",
    ("star", "rotation"): "number",
    ("enumerate", "start"): "integer",
    ("rgb", "r"): "number",
    ("linear_gradient", "start"): "(number, number)",
    ("linear_gradient", "end"): "(number, number)",
    ("radial_gradient", "center"): "number[]",
    ("radial_gradient", "radius"): "number",
    ("ray", "origin"): "anchor | (length, length)",
    ("ray", "direction"): "number[]",
    ("path.nearest", "to"): "anchor | (length, length)",
    ("path.intersections", "ray"): "ray",
    ("path.between", "start"): "path_anchor",
    ("path.between", "end"): "path_anchor",
    ("axis", "range"): "number[] | auto",
    ("cmap_names", "category"): "string | null",
    ("cmap_names", "reversed"): "boolean",
    ("palette", "n"): "integer | null",
    ("cmap.colors", "n"): "integer | null",
    ("dict.update", "other"): "dict",
    ("enumerate", "seq"): "iterable",
    ("zip", "sequences"): "iterable...",
    ("min", "values"): "number[]",
    ("plot.vline", "x"): "number",
    ("arc", "start"): "angle", ("arc", "end"): "angle", ("sector", "start"): "angle", ("sector", "end"): "angle",
    ("plot.boxplot", "position"): "number", ("plot.violin", "position"): "number",
    ("plot.violin", "points"): "integer", ("instance.data", "value"): "number",
    ("instance.data", "x"): "number", ("instance.data", "y"): "number", ("instance.data", "theta"): "number",
    ("instance.data", "r"): "number", ("plot", "x"): "axis", ("plot", "y"): "axis", ("plot", "theta"): "axis",
    ("plot", "r"): "axis", ("plot", "frame"): "enum", ("plot", "theta_zero"): "number | enum", ("axis", "breaks"): "(number, number)[]", ("color_scale", "center"): "number",
    ("plot.hline", "y"): "number",
    # A colour bar's scale is a color_scale(...) object, not a word.
    ("colorbar", "scale"): "value", ("plot.colorbar", "scale"): "value",
    ("path.between", "wrap"): "boolean",
    ("max", "values"): "number[]",
}
TYPE_BY_NAME = {
    "class": "string", "name": "string", "src": "string", "format": "string", "source": "string",
    "border_color": "color", "color": "color", "line_color": "color", "marker_border_color": "color",
    "median_color": "color", "whisker_color": "color", "outlier_border_color": "color", "tick_color": "color",
    "grid_color": "color", "marker_fill": "color", "outlier_fill": "color",
    "fill": "paint", "background": "paint",
    "x": "axis | number[]", "y": "axis | number[]", "theta": "axis | number[]", "r": "axis | number[]",
    "border_dash": "length[]", "line_dash": "length[]",
    "padding": "length | length[]",
    "size": "(length | auto, length | auto)",
    "offset": "(length, length)",
    "margins": "(length, length, length, length)",
    "plot_area": "box",
    "label": "string | text | formula", "title": "string | text | formula",
    "category_labels": "(string | text | formula)[]", "tick_labels": "boolean",
    "font_family": "string | string[]", "stylesheet": "string | string[]",
    "font_weight": "integer | string", "columns": "integer", "minor_ticks": "\"auto\" | number[]",
    "bins": "integer | number[]",
    "closed": "boolean", "reverse": "boolean", "large_arc": "boolean", "sweep": "boolean",
    "zero_baseline": "boolean", "complementary": "boolean", "periodic": "boolean",
    "frame": "enum | boolean",
    "alpha": "number", "g": "number", "b": "number", "s": "number", "v": "number", "l": "number",
    "c": "number", "tick_rotation": "number", "theta_zero": "number", "r_label_angle": "number",
    "h": "angle", "angle": "angle", "rotation": "angle",
    "weights": "number[]", "positions": "number[]", "levels": "number[]", "ticks": "number[]",
    "breaks": "number[]", "segment_lengths": "number[]", "boundaries": "number[]", "x_edges": "number[]",
    "y_edges": "number[]", "lower": "number[]", "upper": "number[]", "extent": "number[]",
    "yerr": "number | number[] | (number[], number[])", "xerr": "number | number[] | (number[], number[])",
    "baseline": "number | number[]",
    "stops": "(number, color, number?)[]",
    "layers": "plot-layer[]",
    "z": "number[][]",
    "cmap": "string | color[] | cmap",
    "style": "plot_style",
    "start_head": "head", "end_head": "head",
    "spans": "(span | formula)[]", "commands": "path-command[]",
    "categories": "string[]", "ranges": "(number, number)[]", "colors": "color[]",
    # Single numbers, angles, lengths and switches: the call refuses any other kind of value for them.
    "vmin": "number", "vmax": "number", "line_miter_limit": "number", "border_miter_limit": "number",
    "line_opacity": "number", "border_opacity": "number", "bandwidth": "number", "constant": "number",
    "layout_dpi": "number", "whisker": "number", "fraction": "number", "t": "number", "data_width": "number",
    "angle_width": "angle", "break_mark_size": "length", "hatch_spacing": "length", "spine": "boolean",
    "outliers": "boolean",
    # Lengths that also come as lists: one per point, per break, or an (x, y) displacement.
    "marker_size": "length | length[]", "break_gap": "length | length[]",
    "exponent_offset": "(length, length)", "label_offset": "(length, length)", "tick_offset": "(length, length)",
}


# Enumerations whose words are checked by the code that consumes them rather than at the call: the caps at
# the ends of open lines (checked together with the heads when the shape is built), the polar options of
# layers, and the sides and placements of layers, legends, colour bars, extra axes and path anchors. They
# keep their `values` (editors offer the words) but are typed "value", so the call-time check leaves them
# to their consumers.
CONSUMER_CHECKED_ENUMS = {"start_cap", "end_cap", "wrap", "interpolation", "orientation", "position", "side",
                          "origin"}


def type_of(entry, name, unit, values):
    if (entry, name) in TYPE_BY_ENTRY:
        return TYPE_BY_ENTRY[(entry, name)]
    if name in CONSUMER_CHECKED_ENUMS:
        return "value"
    if name == "c" and entry == "plot.scatter":
        return "number[]"
    if name == "opacity":
        return "number | number[]" if entry.startswith("plot.") else "number"
    if name == "style" and entry == "formula":
        return "enum"
    if name in TYPE_BY_NAME and not (name in ("x", "y") and entry in PATH_COMMANDS):
        t = TYPE_BY_NAME[name]
        if t == "enum | boolean" or values is None or name == "frame":
            return t
    if values is not None:
        return "enum"
    if unit in ("pt", "geometry"):
        return "length"
    if name in ("data_width", "angle_width"):
        return "value"
    return "value"


# ---------------------------------------------------------------------------------------------------------
# Parameter documentation: (zh, en) by name, then overrides by (entry, name)
# ---------------------------------------------------------------------------------------------------------

DOC = {
    "class": ("样式类名，多个类名用空格分隔", "Style class names, separated by spaces"),
    "name": ("名称", "Name"),
    "size": ("宽和高，写作 (宽, 高)；可用 auto 让该方向按内容决定", "Width and height as (width, height); auto lets the content decide that side"),
    "unit": ("未写单位的几何长度所用的单位", "Unit of geometry lengths written without a unit"),
    "layout_dpi": ("px 单位的换算分辨率（每英寸像素数）", "Resolution used to convert px lengths (pixels per inch)"),
    "stylesheet": ("要加载的 .qcss 样式表路径（一个或多个）", "Path of one or more .qcss stylesheets to load"),
    "background": ("背景填充：颜色、渐变、纹理或图片", "Background paint: colour, gradient, hatch or image"),
    "font_family": ("字体族名、字体文件路径或按优先顺序排列的列表", "Font family name, font file path, or a list in order of preference"),
    "font_size": ("字号；不写单位时为点", "Font size; points when no unit is written"),
    "font_weight": ("字重，100–900 的整数，或 \"normal\"（400）、\"bold\"（700）", "Font weight, an integer from 100 to 900, or \"normal\" (400) or \"bold\" (700)"),
    "font_style": ("字形样式", "Font style"),
    "color": ("颜色", "Colour"),
    "line_height": ("行高；不写单位时为点", "Line height; points when no unit is written"),
    "src": ("文件路径，相对于当前文档", "File path, relative to the current document"),
    "padding": ("内边距：一个长度，或按上、右、下、左给出的列表", "Inner padding: one length, or a list for top, right, bottom, left"),
    "border_radius": ("圆角半径", "Corner radius"),
    "border_color": ("边框颜色", "Border colour"),
    "border_width": ("边框线宽；不写单位时为点", "Border width; points when no unit is written"),
    "border_style": ("边框线型", "Border line style"),
    "border_dash": ("边框虚线的线段与间隔长度，成对给出", "Border dash and gap lengths, given in pairs"),
    "border_dash_offset": ("边框虚线的起始偏移", "Offset into the border dash pattern"),
    "border_cap": ("边框线端样式", "Cap style of border ends"),
    "border_join": ("边框拐角连接样式", "Join style of border corners"),
    "border_miter_limit": ("边框尖角连接的长度上限（线宽的倍数）", "Miter limit of border joins, as a multiple of the width"),
    "border_opacity": ("边框不透明度，0–1", "Border opacity, 0 to 1"),
    "line_color": ("线条颜色", "Line colour"),
    "line_width": ("线宽；不写单位时为点", "Line width; points when no unit is written"),
    "line_style": ("线型", "Line style"),
    "line_dash": ("虚线的线段与间隔长度，成对给出", "Dash and gap lengths, given in pairs"),
    "line_dash_offset": ("虚线的起始偏移", "Offset into the dash pattern"),
    "line_cap": ("线端样式", "Cap style of line ends"),
    "line_join": ("拐角连接样式", "Join style of line corners"),
    "line_miter_limit": ("尖角连接的长度上限（线宽的倍数）", "Miter limit of joins, as a multiple of the width"),
    "line_opacity": ("线条不透明度，0–1", "Line opacity, 0 to 1"),
    "content": ("文本内容", "Text content"),
    "spans": ("富文本片段：span 与 formula 的列表", "Rich-text pieces: a list of span and formula values"),
    "align": ("多行文本的对齐方式", "Alignment of wrapped lines"),
    "source": ("TeX 公式源码", "TeX source of the formula"),
    "math_font": ("数学字体", "Math font"),
    "style": ("样式", "Style"),
    "fill": ("填充：颜色、渐变、纹理或图片", "Fill paint: colour, gradient, hatch or image"),
    "fill_rule": ("填充规则：nonzero 或 evenodd", "Fill rule: nonzero or evenodd"),
    "length": ("长度", "Length"),
    "angle": ("方向角，度", "Direction angle in degrees"),
    "dx": ("水平位移", "Horizontal displacement"),
    "dy": ("竖直位移（向下为正）", "Vertical displacement (downwards positive)"),
    "start_head": ("起点的端点头部，由 head(...) 创建", "Head at the start, made with head(...)"),
    "end_head": ("终点的端点头部，由 head(...) 创建", "Head at the end, made with head(...)"),
    "start_cap": ("起点的线端样式", "Cap style at the start"),
    "end_cap": ("终点的线端样式", "Cap style at the end"),
    "commands": ("路径命令列表，以 move_to 开始", "List of path commands, starting with move_to"),
    "points": ("顶点列表，每项为 (x, y)", "List of vertices, each (x, y)"),
    "radius": ("半径", "Radius"),
    "start": ("起始角，度", "Start angle in degrees"),
    "end": ("终止角，度", "End angle in degrees"),
    "outer_radius": ("外半径", "Outer radius"),
    "inner_radius": ("内半径", "Inner radius"),
    "rotation": ("旋转角，度", "Rotation in degrees"),
    "offset": ("偏移 (dx, dy)", "Offset (dx, dy)"),
    "x": ("x 数据或 x 轴", "x data or x axis"),
    "y": ("y 数据或 y 轴", "y data or y axis"),
    "x_axis": ("使用的 x 轴名称", "Name of the x axis to use"),
    "y_axis": ("使用的 y 轴名称", "Name of the y axis to use"),
    "theta": ("角度数据或角度轴", "Angular data or angular axis"),
    "r": ("半径数据或径向轴", "Radial data or radial axis"),
    "category": ("雷达图的类别名", "Category name of a radar chart"),
    "value": ("值", "Value"),
    "anchor": ("锚点", "Anchor"),
    "fit": ("内容放入尺寸的方式", "How content fits the given size"),
    "crop": ("裁切框 (x, y, 宽, 高)", "Crop box (x, y, width, height)"),
    "target": ("对齐的目标锚点", "Target anchor to align with"),
    "opacity": ("不透明度，0–1", "Opacity, 0 to 1"),
    "offset_space": ("offset 所在的坐标系", "Coordinate space of offset"),
    "bridge_width": ("连接桥的宽度", "Width of the connecting bridge"),
    "junction": ("连接处的形状", "Shape of the junction"),
    "stops": ("色标列表：(位置, 颜色, 可选不透明度)，位置 0–1 递增", "Colour stops (position, colour, optional opacity) with rising positions from 0 to 1"),
    "center": ("中心", "Center"),
    "pattern": ("纹理图案", "Hatch pattern"),
    "spacing": ("纹理线间距", "Spacing between hatch lines"),
    "margins": ("绘图区四周边距 (左, 上, 右, 下)", "Margins around the plot area (left, top, right, bottom)"),
    "plot_area": ("绘图区在图表中的位置：box(offset = (左, 上), size = (宽, 高))，长度与图表相同",
                  "Plot area within the chart: box(offset = (left, top), size = (width, height)) in the chart's lengths"),
    "frame": ("边框", "Frame"),
    "projection": ("坐标投影", "Projection"),
    "angle_unit": ("角度数据的单位", "Unit of angular data"),
    "theta_zero": ("零角度的方向：度数，或 east、north、west、south；雷达图默认 north", "Direction of angle zero: degrees, or east, north, west, south; radar plots default to north"),
    "theta_direction": ("角度增加方向：ccw 逆时针，cw 顺时针（旧文档的 1 与 -1 同 ccw 与 cw）；雷达图默认 cw", "Direction of increasing angle: ccw counter-clockwise, cw clockwise (1 and -1 of older documents mean the same); radar plots default to cw"),
    "r_label_angle": ("径向刻度标签所在的角度", "Angle at which radial tick labels are drawn"),
    "categories": ("雷达图的类别名列表", "Category names of a radar chart"),
    "category_labels": ("类别的显示标签", "Display labels of the categories"),
    "ranges": ("每个类别的数值范围 (最小, 最大)", "Value range (min, max) of each category"),
    "radar_frame": ("雷达图外框的形状", "Shape of the radar frame"),
    "notation": ("刻度数字的记数法", "Notation of tick numbers"),
    "format": ("刻度数字的格式说明", "Format specification of tick numbers"),
    "exponent": ("科学计数法中固定使用的指数", "Fixed exponent for scientific notation"),
    "exponent_offset": ("指数标签与轴的距离", "Distance of the exponent label from the axis"),
    "label": ("标签", "Label"),
    "label_offset": ("轴标签与轴的距离", "Distance of the axis label from the axis"),
    "scale": ("刻度类型", "Scale type"),
    "range": ("数值范围 (最小, 最大)，或 auto", "Value range (min, max), or auto"),
    "ticks": ("显式刻度位置", "Explicit tick positions"),
    "minor_ticks": ("次刻度：\"auto\"（主刻度间自动细分）或刻度值列表",
                    "Minor ticks: \"auto\" (automatic subdivisions between major ticks) or a list of values"),
    "tick_direction": ("刻度方向", "Tick direction"),
    "tick_length": ("主刻度长度", "Length of major ticks"),
    "minor_tick_length": ("次刻度长度", "Length of minor ticks"),
    "tick_labels": ("是否绘制刻度标签", "Whether tick labels are drawn"),
    "tick_rotation": ("刻度标签旋转角，度", "Rotation of tick labels in degrees"),
    "tick_offset": ("刻度标签与刻度的距离", "Distance of tick labels from the ticks"),
    "tick_font_size": ("刻度标签字号；不写单位时为点", "Tick label font size; points when no unit is written"),
    "tick_color": ("刻度与刻度标签颜色", "Colour of ticks and tick labels"),
    "grid": ("网格线", "Grid lines"),
    "reverse": ("是否反转轴方向", "Whether the axis runs in reverse"),
    "constant": ("所有数据相同时使用的范围", "Range used when all data are equal"),
    "breaks": ("断轴位置，成对给出被省略区间的起止值", "Axis breaks, pairs of start and end of each omitted interval"),
    "break_gap": ("断轴处的间隙", "Gap at an axis break"),
    "segment_lengths": ("断轴后各段的相对长度", "Relative lengths of the axis segments"),
    "spine": ("是否画轴线", "Whether the axis line is drawn"),
    "tick_text": ("显式刻度标签，与 ticks 一一对应", "Explicit tick labels, one per tick"),
    "break_mark_size": ("断轴标记的大小", "Size of the axis break marks"),
    "label_font_size": ("轴标签字号；不写单位时为点", "Axis label font size; points when no unit is written"),
    "colors": ("图层依次使用的颜色", "Colours used by successive layers"),
    "grid_color": ("网格线颜色", "Grid line colour"),
    "grid_line_width": ("网格线宽；不写单位时为点", "Grid line width; points when no unit is written"),
    "grid_line_dash": ("网格线虚线的线段与间隔长度", "Dash and gap lengths of grid lines"),
    "norm": ("数值到颜色的映射方式", "Mapping of values to colours"),
    "vmin": ("颜色映射的最小值", "Lower end of the colour mapping"),
    "vmax": ("颜色映射的最大值", "Upper end of the colour mapping"),
    "cmap": ("色图名称、颜色列表或色图值", "Colormap name, colour list or colormap value"),
    "boundaries": ("分段映射的边界值", "Bin boundaries of a discrete mapping"),
    "under": ("低于范围的值所用颜色", "Colour of values below the range"),
    "over": ("高于范围的值所用颜色", "Colour of values above the range"),
    "layers": ("图例包含的图层", "Layers shown in the legend"),
    "position": ("位置", "Position"),
    "columns": ("图例列数", "Number of legend columns"),
    "title": ("图例标题", "Legend title"),
    "sample_width": ("图例样本宽度", "Width of legend samples"),
    "gap": ("与绘图区的间距", "Gap to the plot area"),
    "sample_gap": ("样本与文字的间距", "Gap between sample and text"),
    "orientation": ("方向", "Orientation"),
    "thickness": ("色条厚度", "Thickness of the colour bar"),
    "side": ("所在的边", "Side"),
    "axis": ("轴", "Axis"),
    "values": ("数值数据", "Data values"),
    "theta_edges": ("角度方向的区间边界", "Bin edges along the angle"),
    "r_edges": ("径向的区间边界", "Bin edges along the radius"),
    "thetaerr": ("角度方向的误差", "Errors along the angle"),
    "rerr": ("径向误差", "Errors along the radius"),
    "wrap": ("角度跨越 360° 时的连接方式", "How angles that cross 360° are joined"),
    "closed": ("是否闭合曲线", "Whether the curve is closed"),
    "interpolation": ("极坐标中两点之间的连接方式", "How points are joined in polar plots"),
    "marker": ("数据点标记形状", "Marker shape"),
    "marker_size": ("标记大小", "Marker size"),
    "marker_fill": ("标记填充颜色；或每点一色的颜色列表", "Marker fill colour, or a list of one colour per point"),
    "marker_border_color": ("标记边框颜色", "Marker border colour"),
    "marker_border_width": ("标记边框线宽；不写单位时为点", "Marker border width; points when no unit is written"),
    "zero_baseline": ("填充是否以 0 为基线", "Whether the fill reaches down to zero"),
    "c": ("按颜色映射着色的数值", "Values coloured through the colour scale"),
    "color_scale": ("颜色映射，由 color_scale(...) 创建", "Colour mapping made with color_scale(...)"),
    "yerr": ("y 方向误差：一个值、每点一个值，或 (下, 上) 两个列表", "y errors: one value, one per point, or (lower, upper) lists"),
    "xerr": ("x 方向误差：一个值、每点一个值，或 (下, 上) 两个列表", "x errors: one value, one per point, or (lower, upper) lists"),
    "cap_size": ("误差线端帽长度", "Length of error bar caps"),
    "lower": ("带的下边界数据", "Lower edge data of the band"),
    "upper": ("带的上边界数据", "Upper edge data of the band"),
    "hatch": ("纹理填充，由 hatch(...) 创建", "Hatch fill made with hatch(...)"),
    "hatch_spacing": ("纹理线间距", "Spacing of hatch lines"),
    "hatch_width": ("纹理线宽；不写单位时为点", "Hatch line width; points when no unit is written"),
    "data_width": ("以数据单位表示的宽度", "Width in data units"),
    "angle_width": ("极坐标中柱的角宽度", "Angular width of bars in polar plots"),
    "baseline": ("基线数值", "Baseline value"),
    "width_unit": ("柱宽的单位", "Unit of the bar width"),
    "where": ("台阶位置", "Where the steps are placed"),
    "bins": ("分箱数或分箱边界", "Number of bins or bin edges"),
    "weights": ("每个数据的权重", "Weight of each value"),
    "stat": ("柱高的统计量", "Statistic shown by bar heights"),
    "whisker": ("须的长度（四分位距的倍数）", "Whisker reach as a multiple of the interquartile range"),
    "outliers": ("是否画离群点", "Whether outliers are drawn"),
    "median_color": ("中位线颜色", "Median line colour"),
    "median_line_width": ("中位线宽；不写单位时为点", "Median line width; points when no unit is written"),
    "whisker_color": ("须的颜色", "Whisker colour"),
    "whisker_line_width": ("须的线宽；不写单位时为点", "Whisker line width; points when no unit is written"),
    "outlier_marker": ("离群点标记形状", "Outlier marker shape"),
    "outlier_size": ("离群点大小", "Outlier marker size"),
    "outlier_fill": ("离群点填充颜色", "Outlier fill colour"),
    "outlier_border_color": ("离群点边框颜色", "Outlier border colour"),
    "outlier_border_width": ("离群点边框线宽；不写单位时为点", "Outlier border width; points when no unit is written"),
    "bandwidth": ("核密度估计的带宽", "Bandwidth of the kernel density estimate"),
    "complementary": ("是否画互补分布 1 − F", "Whether the complementary distribution 1 − F is drawn"),
    "z": ("二维数值网格", "Two-dimensional grid of values"),
    "x_edges": ("x 方向单元边界", "Cell edges along x"),
    "y_edges": ("y 方向单元边界", "Cell edges along y"),
    "extent": ("网格覆盖的数据范围 (x0, x1, y0, y1)", "Data extent of the grid (x0, x1, y0, y1)"),
    "origin": ("第一行数据的位置", "Where the first row of data goes"),
    "mode": ("绘制方式", "Drawing mode"),
    "levels": ("等值线数值", "Contour levels"),
    "periodic": ("x 方向是否周期", "Whether the data are periodic along x"),
    "stop": ("终止值（不含）", "Stop value (excluded)"),
    "step": ("步长", "Step"),
    "list": ("列表", "List"),
    "cx": ("控制点 x", "Control point x"),
    "cy": ("控制点 y", "Control point y"),
    "c1x": ("第一控制点 x", "First control point x"),
    "c1y": ("第一控制点 y", "First control point y"),
    "c2x": ("第二控制点 x", "Second control point x"),
    "c2y": ("第二控制点 y", "Second control point y"),
    "rx": ("椭圆弧的 x 半径", "x radius of the elliptical arc"),
    "ry": ("椭圆弧的 y 半径", "y radius of the elliptical arc"),
    "large_arc": ("是否取大于 180° 的弧", "Whether the arc spans more than 180°"),
    "sweep": ("是否沿正角方向绘制", "Whether the arc runs in the positive angle direction"),
    "direction": ("方向向量 (dx, dy)", "Direction vector (dx, dy)"),
    "fraction": ("沿路径长度的比例，0–1", "Fraction of the path length, 0 to 1"),
    "distance": ("沿路径的距离", "Distance along the path"),
    "t": ("参数值", "Parameter value"),
    "to": ("求最近点的参考点", "Point to which the nearest position is sought"),
    "ray": ("射线，由 ray(...) 创建", "Ray made with ray(...)"),
    "space": ("结果所在的坐标系", "Coordinate space of the result"),
    "shape": ("头部形状", "Head shape"),
    "g": ("绿色通道，0–255", "Green channel, 0 to 255"),
    "b": ("蓝色通道，0–255", "Blue channel, 0 to 255"),
    "alpha": ("不透明度，0–1", "Alpha, 0 to 1"),
    "h": ("色相，度", "Hue in degrees"),
    "s": ("饱和度，0–1", "Saturation, 0 to 1"),
    "v": ("明度，0–1", "Value, 0 to 1"),
    "l": ("感知亮度，0–1", "Perceptual lightness, 0 to 1"),
    "seq": ("要编号的序列", "Sequence to number"),
    "sequences": ("要并行遍历的序列", "Sequences to walk in parallel"),
    "reversed": ("是否同时列出反转色图名", "Whether reversed colormap names are listed too"),
    "n": ("颜色个数", "Number of colours"),
    "key": ("键", "Key"),
    "default": ("键不存在时的返回值", "Value returned when the key is absent"),
    "other": ("要合并进来的字典", "Dictionary merged in"),
}

DOC_BY_ENTRY = {
    ("canvas", "name"): ("画布名称", "Canvas name"),
    ("canvas", "size"): ("画布宽和高 (宽, 高)", "Canvas width and height (width, height)"),
    ("canvas", "background"): ("画布背景", "Canvas background"),
    ("canvas", "class"): ("画布的样式类名", "Style class names of the canvas"),
    ("image", "src"): ("图片文件路径（PNG、JPEG、TIFF 或 SVG）", "Image file path (PNG, JPEG, TIFF or SVG)"),
    ("image_fill", "src"): ("填充图片的文件路径", "Path of the fill image"),
    ("table", "src"): ("CSV 或 JSON 数据文件路径", "Path of a CSV or JSON data file"),
    ("array", "src"): ("数值数据文件路径", "Path of a numeric data file"),
    ("dict", "src"): ("JSON 数据文件路径；不写时创建空字典", "Path of a JSON data file; an empty dictionary when omitted"),
    ("span", "content"): ("片段文本", "Text of the span"),
    ("formula", "style"): ("公式排版样式", "Layout style of the formula"),
    ("formula", "font_size"): ("公式字号；不写单位时为点", "Formula font size; points when no unit is written"),
    ("text", "size"): ("文本框尺寸；宽度决定换行", "Text box size; the width sets the line wrap"),
    ("ellipse", "size"): ("外接框的宽和高", "Width and height of the bounding box"),
    ("rect", "size"): ("矩形的宽和高", "Width and height of the rectangle"),
    ("line", "length"): ("线段长度，与 angle 一起使用", "Line length, used with angle"),
    ("arc", "radius"): ("圆弧半径", "Arc radius"),
    ("sector", "radius"): ("扇形半径", "Sector radius"),
    ("fuse", "radius"): ("连接处的圆角半径", "Corner radius at the junction"),
    ("fuse", "points"): ("两个形状上的连接点", "Joining points on the two shapes"),
    ("polygon", "points"): ("顶点列表，每项为 (x, y)，自动闭合", "List of vertices, each (x, y); closed automatically"),
    ("star", "points"): ("星形的角数", "Number of star points"),
    ("star", "rotation"): ("星形旋转角，度", "Star rotation in degrees"),
    ("box", "offset"): ("框相对于父元素的偏移 (x, y)", "Offset (x, y) of the box within its parent"),
    ("box", "size"): ("框的宽和高", "Width and height of the box"),
    ("instance.data", "x"): ("数据 x 值", "Data x value"),
    ("instance.data", "y"): ("数据 y 值", "Data y value"),
    ("instance.data", "theta"): ("极坐标角度值", "Polar angle value"),
    ("instance.data", "r"): ("极坐标半径值", "Polar radius value"),
    ("instance.data", "value"): ("雷达图类别上的数值", "Value on a radar category"),
    ("instance.axis", "name"): ("轴名称，如 x、y 或 add_axis 给出的名称", "Axis name such as x, y or one given to add_axis"),
    ("instance.axis", "anchor"): ("轴上的位置", "Position on the axis"),
    ("add", "size"): ("放置时的尺寸，覆盖素材自身的 size", "Size when placed, overriding the material's own"),
    ("add", "anchor"): ("素材上与目标对齐的锚点，或 self 选择器", "Anchor of the material aligned to the target, or a self selector"),
    ("add", "target"): ("目标锚点或位置；不写时为容器左上角", "Target anchor or position; the container's top left when omitted"),
    ("add", "offset"): ("放置后的附加偏移 (dx, dy)", "Extra offset (dx, dy) after alignment"),
    ("add", "rotation"): ("旋转角，正值在页面上顺时针：素材先绕自身中心旋转，再把旋转后的锚点（九点锚点取旋转后的外框，start/end 取旋转后的线）对齐到目标；以 anchor = \"start\" 放置的线因此绕其起点转动",
                          "Rotation, clockwise on the page for positive angles: the material first turns about its own centre, then the anchor of the turned material (the nine box anchors on its turned bounding box, start and end on its turned outline) is placed on the target; a line placed by anchor = \"start\" therefore turns about its start"),
    ("add", "fit"): ("图片放入尺寸的方式", "How an image fits the size"),
    ("add", "crop"): ("图片裁切框", "Crop box of an image"),
    ("fuse", "junction"): ("连接处的形状", "Shape of the junction"),
    ("fuse", "opacity"): ("合并结果的不透明度", "Opacity of the fused shape"),
    ("linear_gradient", "start"): ("渐变起点，按 0–1 比例", "Gradient start, as fractions 0 to 1"),
    ("linear_gradient", "end"): ("渐变终点，按 0–1 比例", "Gradient end, as fractions 0 to 1"),
    ("radial_gradient", "center"): ("渐变中心，按 0–1 比例", "Gradient center, as fractions 0 to 1"),
    ("radial_gradient", "radius"): ("渐变半径，按 0–1 比例", "Gradient radius, as a fraction 0 to 1"),
    ("hatch", "color"): ("纹理线颜色", "Hatch line colour"),
    ("hatch", "background"): ("纹理背后的底色", "Paint behind the hatch lines"),
    ("hatch", "line_width"): ("纹理线宽；不写单位时为点", "Hatch line width; points when no unit is written"),
    ("hatch", "angle"): ("纹理线方向：相对水平逆时针的角度，0 为水平，90 为竖直，45 为 /",
                         "Direction of the hatch lines, counter-clockwise from horizontal: 0 horizontal, 90 vertical, 45 a /"),
    ("image_fill", "fit"): ("图片铺入填充区域的方式", "How the image fits the filled area"),
    ("plot", "x"): ("x 轴，由 axis(...) 创建", "x axis made with axis(...)"),
    ("plot", "y"): ("y 轴，由 axis(...) 创建", "y axis made with axis(...)"),
    ("plot", "theta"): ("角度轴，由 axis(...) 创建", "Angular axis made with axis(...)"),
    ("plot", "r"): ("径向轴，由 axis(...) 创建", "Radial axis made with axis(...)"),
    ("plot", "style"): ("图表样式，由 plot_style(...) 创建", "Plot style made with plot_style(...)"),
    ("plot", "frame"): ("绘图区边框", "Frame of the plot area"),
    ("plot", "size"): ("图表的宽和高", "Width and height of the chart"),
    ("plot", "inner_radius"): ("极坐标图中心空白的半径", "Radius of the empty center of a polar plot"),
    ("axis", "label"): ("轴标签", "Axis label"),
    ("axis", "constant"): ("所有数据相同时使用的范围", "Range used when all data are equal"),
    ("axis", "class"): ("轴的样式类名", "Style class names of the axis"),
    ("color_scale", "constant"): ("所有数据相同时使用的颜色位置", "Colour position used when all data are equal"),
    ("color_scale", "center"): ("centered 映射的中心值", "Center value of a centered mapping"),
    ("legend", "style"): ("样式，由 plot_style(...) 创建", "Style made with plot_style(...)"),
    ("plot.legend", "style"): ("样式，由 plot_style(...) 创建", "Style made with plot_style(...)"),
    ("colorbar", "style"): ("样式，由 plot_style(...) 创建", "Style made with plot_style(...)"),
    ("plot.colorbar", "style"): ("样式，由 plot_style(...) 创建", "Style made with plot_style(...)"),
    ("legend", "position"): ("图例位置：九个框锚点之一，或坐标", "Legend position: one of the nine box anchors, or a point"),
    ("plot.legend", "position"): ("图例位置：九个框锚点之一，或坐标", "Legend position: one of the nine box anchors, or a point"),
    ("legend", "frame"): ("是否画图例边框", "Whether the legend has a frame"),
    ("plot.legend", "frame"): ("是否画图例边框", "Whether the legend has a frame"),
    ("colorbar", "position"): ("色条相对绘图区的位置", "Side of the plot area where the colour bar goes"),
    ("plot.colorbar", "position"): ("色条相对绘图区的位置", "Side of the plot area where the colour bar goes"),
    ("colorbar", "scale"): ("色条显示的颜色映射，由 color_scale(...) 创建", "Colour scale shown by the bar, made with color_scale(...)"),
    ("plot.colorbar", "scale"): ("色条显示的颜色映射，由 color_scale(...) 创建；不写时显示第一个位置参数所给图层（p.colorbar(h)）的颜色映射，再不写则显示本图表第一个有颜色映射的图层的",
                                 "Colour scale shown by the bar, made with color_scale(...); without it the bar shows the colour scale of the layer given as the first positional argument (p.colorbar(h)), else that of the plot's first colour-mapped layer"),
    ("colorbar", "label"): ("色条标签", "Colour bar label"),
    ("plot.colorbar", "label"): ("色条标签", "Colour bar label"),
    ("colorbar", "length"): ("色条长度", "Length of the colour bar"),
    ("plot.colorbar", "length"): ("色条长度", "Length of the colour bar"),
    ("colorbar", "ticks"): ("显式刻度值", "Explicit tick values"),
    ("plot.colorbar", "ticks"): ("显式刻度值", "Explicit tick values"),
    ("plot.add_axis", "name"): ("新轴的名称，供图层的 x_axis/y_axis 引用", "Name of the new axis, referred to by x_axis/y_axis of layers"),
    ("plot.add_axis", "side"): ("轴所在的边", "Side where the axis is drawn"),
    ("plot.add_axis", "offset"): ("轴离开绘图区的距离", "Distance of the axis from the plot area"),
    ("plot.add_axis", "axis"): ("轴设置，由 axis(...) 创建", "Axis settings made with axis(...)"),
    ("plot.boxplot", "position"): ("箱体所在的位置", "Position of the box"),
    ("plot.violin", "position"): ("小提琴所在的位置", "Position of the violin"),
    ("plot.violin", "points"): ("密度估计的采样点数", "Number of samples of the density estimate"),
    ("plot.line", "fill"): ("曲线下方的填充", "Fill below the curve"),
    ("plot.step", "fill"): ("台阶线下方的填充", "Fill below the steps"),
    ("plot.bar", "positions"): ("柱的位置", "Positions of the bars"),
    **{(kind, "start"): ("起始角，度：0° 指向右方，角度在页面上顺时针增大（90° 指向下方）",
                         "Start angle in degrees: 0° points right and angles grow clockwise on the page (90° points down)")
       for kind in ("arc", "sector")},
    **{(kind, "end"): ("终止角，度；从 start 顺时针画到 end。放置时按所画曲线的外框对齐，不按圆心：要让圆心落在点 P，用 anchor = \"top_left\", target = P, offset = (半径 × 所经角度中最小的余弦, 半径 × 最小的正弦)",
                       "End angle in degrees; the curve runs clockwise on the page from start to end. It is placed by the box of the drawn curve, not by its circle: to put the circle's centre on a point P, place it with anchor = \"top_left\", target = P, offset = (radius × the smallest cosine, radius × the smallest sine of the angles it passes)")
       for kind in ("arc", "sector")},
    ("plot.bar", "values"): ("柱高：每根柱从 baseline 起的长度（柱顶在 baseline + 值处）", "Bar heights: the length of each bar from the baseline (its top is at baseline + value)"),
    ("plot.bar", "baseline"): ("柱的起点数值（默认 0）；values 是从它算起的高度", "Value the bars stand on (0 by default); values are heights above it"),
    ("plot", "projection"): ("投影：cartesian 为直角坐标；polar 为极坐标，theta 是绕中心的角度、r 是到中心的距离；radar 为雷达图，每个类别一条辐射轴", "Projection: cartesian for x and y axes; polar, where theta is the angle around the centre and r the distance from it; radar, one spoke per category"),
    ("axis", "segment_lengths"): ("断轴各段的长度，毫米；各段与断口间距 break_gap 之和须等于绘图区的边长", "Lengths of the axis pieces in millimetres; together with the break gaps (break_gap) they must add up to the plot area's side"),
    ("range", "start"): ("起始值（含）；只给一个参数时为终止值", "Start value (included); the stop value when it is the only argument"),
    ("enumerate", "start"): ("第一个编号", "First number"),
    ("len", "value"): ("列表、字典或文本", "List, dictionary or text"),
    ("str", "value"): ("要转换为文本的值", "Value to turn into text"),
    ("abs", "value"): ("数值或长度", "Number or length"),
    ("append", "value"): ("追加的元素", "Item to append"),
    ("append", "list"): ("原列表（不被修改）", "Original list (left unchanged)"),
    ("min", "values"): ("数值列表", "List of numbers"),
    ("max", "values"): ("数值列表", "List of numbers"),
    ("move_to", "x"): ("新子路径起点 x", "x of the new subpath's start"),
    ("move_to", "y"): ("新子路径起点 y", "y of the new subpath's start"),
    ("line_to", "x"): ("直线终点 x", "x of the line's end"),
    ("line_to", "y"): ("直线终点 y", "y of the line's end"),
    ("quad_to", "x"): ("曲线终点 x", "x of the curve's end"),
    ("quad_to", "y"): ("曲线终点 y", "y of the curve's end"),
    ("cubic_to", "x"): ("曲线终点 x", "x of the curve's end"),
    ("cubic_to", "y"): ("曲线终点 y", "y of the curve's end"),
    ("arc_to", "x"): ("圆弧终点 x", "x of the arc's end"),
    ("arc_to", "y"): ("圆弧终点 y", "y of the arc's end"),
    ("arc_to", "rotation"): ("椭圆 x 轴的旋转角", "Rotation of the ellipse's x axis"),
    ("ray", "origin"): ("射线起点：锚点或坐标", "Origin of the ray: an anchor or a point"),
    ("path.at", "t"): ("线段参数 t", "Segment parameter t"),
    ("path.extrema", "axis"): ("求极值的方向", "Direction in which extrema are sought"),
    ("path.between", "start"): ("起始位置", "Start position"),
    ("path.between", "end"): ("结束位置", "End position"),
    ("path.between", "wrap"): ("闭合路径上是否绕过起点", "Whether the way along a closed path may pass its start"),
    ("anchor.with_side", "side"): ("取哪一侧的切线方向", "Which side's tangent is taken"),
    ("head", "size"): ("头部的长和宽 (长, 宽)", "Length and width of the head (length, width)"),
    ("head", "fill"): ("头部填充颜色", "Fill colour of the head"),
    ("head", "opacity"): ("头部不透明度", "Opacity of the head"),
    ("head", "border_color"): ("头部边框颜色", "Border colour of the head"),
    ("head", "border_width"): ("头部边框线宽；不写单位时为点", "Border width of the head; points when no unit is written"),
    ("rgb", "r"): ("红色通道，0–255", "Red channel, 0 to 255"),
    ("oklch", "c"): ("色度，≥ 0", "Chroma, 0 or more"),
    ("cmap", "name"): ("色图名称，末尾加 _r 表示反转", "Colormap name; a trailing _r reverses it"),
    ("palette", "name"): ("色图名称", "Colormap name"),
    ("palette", "n"): ("颜色个数；不写时取色图默认个数", "Number of colours; the colormap's own count when omitted"),
    ("cmap_names", "category"): ("只列出该类别的色图", "Only list colormaps of this category"),
    ("cmap.sample", "t"): ("采样位置，0–1，可为列表", "Sample position from 0 to 1, or a list of them"),
    ("cmap.colors", "n"): ("颜色个数", "Number of colours"),
    ("dict.get", "key"): ("要读取的键", "Key to read"),
}

# Options of the plot and of its layers that fit some kinds or projections only: the rest refuse them.
DOC_BY_ENTRY.update({
    ("plot", "background"): ("整张图表的背景，画在图表内一切之下", "Background of the whole chart, under everything in it"),
    ("plot", "padding"): ("图表不使用（会被拒绝）；留白用 margins 或 plot_area",
                          "Not used by a plot (refused); make room with margins or plot_area"),
    ("plot", "border_radius"): ("图表背景与外框的圆角半径", "Corner radius of the chart's background and border"),
    ("plot", "border_color"): ("图表外框颜色；未给 border_width 时线宽 0.6 pt",
                               "Colour of the chart's border; 0.6 pt wide unless border_width is given"),
    ("plot", "radar_frame"): ("雷达图外框的形状（只用于雷达图）", "Shape of the radar frame (radar plots only)"),
    ("plot", "category_labels"): ("类别的显示标签（只用于雷达图）", "Display labels of the categories (radar plots only)"),
    ("plot", "r_label_angle"): ("径向刻度标签所在的角度（只用于极坐标图与雷达图）",
                                "Angle at which radial tick labels are drawn (polar and radar plots only)"),
    ("plot.heatmap", "color"): ("热图不使用（会被拒绝）；颜色来自 cmap、vmin/vmax 或 color_scale",
                                "Not used by a heat map (refused); colours come from cmap, vmin/vmax or color_scale"),
    ("plot.contour", "cmap"): ("色图名称、颜色列表或色图值；只给色标上色，等值线仍用图层颜色（按层级着色请用 color_scale）",
                               "Colormap name, colour list or colormap value; colours only the colour bar, the lines "
                               "keep the layer colour (a color_scale colours them by level)"),
    ("plot.contour", "periodic"): ("极坐标图中数据是否绕圆周期闭合（只用于极坐标图）",
                                   "Whether the field closes around the circle (polar plots only)"),
    ("plot.contourf", "periodic"): ("极坐标图中数据是否绕圆周期闭合（只用于极坐标图）",
                                    "Whether the field closes around the circle (polar plots only)"),
})
for _name in ["color", "fill"] + BORDER:
    DOC_BY_ENTRY[("plot.contourf", _name)] = (
        "填充等值带不使用（会被拒绝）；颜色来自 cmap、vmin/vmax 或 color_scale",
        "Not used by filled contours (refused); colours come from cmap, vmin/vmax or color_scale")



def param_doc(entry, name):
    return DOC_BY_ENTRY.get((entry, name)) or DOC[name]


DEFAULT_BY_NAME = {
    "font_family": "继承 / inherit", "font_size": "继承 / inherit", "font_weight": "继承 / inherit",
    "font_style": "继承 / inherit", "color": "继承 / inherit", "line_height": "继承 / inherit",
    "tick_font_size": "继承 / inherit", "label_font_size": "继承 / inherit", "background": "none",
    "padding": "0", "border_radius": "0", "border_color": "none", "border_width": "0",
    "border_style": "solid", "border_dash_offset": "0", "border_cap": "butt", "border_join": "miter",
    "border_miter_limit": "4", "border_opacity": "1", "line_style": "solid", "line_dash_offset": "0",
    "line_cap": "butt", "line_join": "miter", "line_miter_limit": "4", "line_opacity": "1", "fill": "none",
    "fill_rule": "nonzero", "opacity": "1", "align": "left", "rotation": "0", "start_head": "无 / none",
    "end_head": "无 / none", "x_axis": "\"x\"", "y_axis": "\"y\"", "interpolation": "polar", "wrap": "shortest",
    "orientation": "vertical", "vmin": "数据范围 / from the data", "vmax": "数据范围 / from the data", "cmap": "viridis", "notation": "plain",
    "scale": "linear", "alpha": "1", "reverse": "false", "grid": "none", "tick_direction": "out",
    "range": "数据范围 / from the data", "frame": "axes", "projection": "cartesian", "angle_unit": "deg", "theta_zero": "0",
    "theta_direction": "ccw", "radar_frame": "polygon", "inner_radius": "0", "fit": "contain", "offset": "(0, 0)",
    "offset_space": "container", "anchor": "top_left", "baseline": "0", "where": "post", "stat": "count",
    "outlier_marker": "circle", "complementary": "false", "mode": "raster", "origin": "lower",
    "periodic": "false", "norm": "linear", "math_font": "ruvur-eduva", "style": "inline", "unit": "mm",
    "layout_dpi": "96", "shape": "triangle", "pattern": "slash", "large_arc": "false", "sweep": "false",
    "space": "local", "side": "outgoing", "start": "0", "step": "1", "reversed": "false", "default": "null",
    "closed": "false", "spine": "true", "thickness": "3", "tick_labels": "true",
    "label_offset": "(0, 0)",
}
DEFAULT_BY_ENTRY = {
    ("colorbar", "position"): "right", ("plot.colorbar", "position"): "right",
    ("legend", "position"): "top_right", ("plot.legend", "position"): None,
    ("plot.add_axis", "side"): None, ("plot.add_axis", "offset"): "0",
    ("instance.axis", "anchor"): "center", ("path.between", "start"): None, ("path.between", "end"): None,
    ("arc", "start"): None, ("sector", "start"): None, ("linear_gradient", "start"): "(0, 0)",
    ("linear_gradient", "end"): "(1, 1)", ("radial_gradient", "center"): "(0.5, 0.5)",
    ("radial_gradient", "radius"): "0.5", ("colorbar", "orientation"): "vertical",
    ("plot.boxplot", "orientation"): "vertical", ("head", "size"): "随线宽 / scales with the line width",
    ("head", "fill"): "线条颜色 / line colour", ("head", "border_color"): "none", ("head", "border_width"): "0",
    ("line", "angle"): "0", ("hatch", "angle"): "45", ("hatch", "color"): "#000000",
    ("hatch", "line_width"): "0.5", ("canvas", "background"): "none", ("palette", "n"): "null",
    ("ring", "fill_rule"): "evenodd", ("star", "inner_radius"): None, ("ring", "inner_radius"): None,
    ("plot.colorbar", "label_offset"): "(0, 0)；不写时，自动布局中默认的右侧色条多留 3 mm / (0, 0); left out, a "
                                       "default right bar in an automatic layout reserves 3 mm more", ("plot.band", "opacity"): "0.2", ("plot.area", "opacity"): "0.2",
    ("legend", "background"): "#ffffff", ("plot.legend", "background"): "#ffffff",
    ("legend", "padding"): "gap 的值（1.2 mm） / the value of gap (1.2 mm)",
    ("plot.legend", "padding"): "gap 的值（1.2 mm） / the value of gap (1.2 mm)",
    ("add", "size"): "素材自身 / material's own", ("add", "rotation"): "0",
    ("plot.line", "fill"): "none", ("plot.step", "fill"): "none", ("cmap", "name"): "viridis",
    ("range", "start"): "0", ("star", "rotation"): "0",
    ("enumerate", "start"): "0", ("color_scale", "vmin"): None, ("color_scale", "vmax"): None,
    ("path.between", "wrap"): "false", ("plot.line", "marker"): "none", ("plot.scatter", "marker"): "circle",
    ("plot.line", "zero_baseline"): "true", ("plot.hist", "bins"): "10",
}
# A border width given alone draws the border in black, and on shapes a border colour given alone draws it
# 0.3 mm wide.
for _entry in ("rect", "ellipse", "path", "polygon", "sector", "star", "ring", "text", "image", "formula",
               "group"):
    DEFAULT_BY_ENTRY[(_entry, "border_color")] = "无；只给 border_width 时为 #000000 / none; #000000 when only border_width is given"
for _entry in ("rect", "ellipse", "path", "polygon", "sector", "star", "ring"):
    DEFAULT_BY_ENTRY[(_entry, "border_width")] = "0；只给 border_color 时为 0.3 mm / 0; 0.3 mm when only border_color is given"
# Bars, histograms, box plots and violins are outlined in the layer's colour at its line width.
for _layer in ("plot.bar", "plot.hist", "plot.boxplot", "plot.violin"):
    DEFAULT_BY_ENTRY[(_layer, "border_color")] = "图层颜色 / the layer colour"
    DEFAULT_BY_ENTRY[(_layer, "border_width")] = "图层线宽（0.6 pt） / the layer's line width (0.6 pt)"
EXAMPLE_BY_ENTRY = {
    ("canvas", "unit"): "\"cm\"", ("canvas", "size"): "(80, 60)", ("canvas", "stylesheet"): "\"figure.qcss\"",
    ("canvas", "layout_dpi"): "96", ("image", "src"): "\"photo.png\"", ("text", "content"): "\"Hello\"",
    ("text", "spans"): "[span(\"E = \"), formula(\"mc^2\")]", ("formula", "source"): "\"\\\\frac{a}{b}\"",
    ("rect", "size"): "(20, 10)", ("rect", "fill"): "\"#3366cc\"", ("line", "end_head"): "head()",
    ("path", "commands"): "[move_to(0, 0), line_to(10, 0), close()]",
    ("polygon", "points"): "[(0, 0), (10, 0), (5, 8)]", ("add", "anchor"): "center",
    ("add", "target"): "r.bottom_center", ("add", "offset"): "(0, 2)",
    ("linear_gradient", "stops"): "[(0, \"#ffffff\"), (1, \"#000080\")]",
    ("radial_gradient", "stops"): "[(0, \"#ffff00\"), (1, \"#ff0000\", 0.5)]",
    ("table", "src"): "\"data.csv\"", ("plot", "size"): "(80, 60)",
    ("plot", "x"): "axis(label=\"t\")", ("plot", "margins"): "(15, 5, 5, 12)",
    ("plot", "plot_area"): "box(offset = (12, 6), size = (60, 40))", ("axis", "range"): "(0, 10)",
    ("axis", "ticks"): "[0, 5, 10]", ("axis", "format"): "\".2f\"", ("axis", "breaks"): "[(3, 7)]",
    ("plot_style", "colors"): "[\"#1f77b4\", \"#ff7f0e\"]", ("color_scale", "cmap"): "\"viridis\"",
    ("legend", "layers"): "[l1, l2]", ("plot.legend", "layers"): "[l1, l2]",
    ("colorbar", "scale"): "color_scale(cmap=\"magma\", vmin=0, vmax=1)",
    ("plot.colorbar", "scale"): "color_scale(cmap=\"magma\", vmin=0, vmax=1)",
    ("plot.add_axis", "axis"): "axis(label=\"right\")", ("plot.line", "x"): "[0, 1, 2]",
    ("plot.line", "y"): "[1, 4, 9]", ("plot.errorbar", "yerr"): "([0.1, 0.2, 0.1], [0.3, 0.1, 0.2])",
    ("plot.bar", "hatch"): "hatch(pattern=cross)", ("plot.hist", "bins"): "20",
    ("plot.heatmap", "z"): "[[1, 2], [3, 4]]",
    ("ray", "origin"): "r.center", ("path.at", "fraction"): "0.5",
    ("path.intersections", "ray"): "ray(origin=a, direction=(0, 1))", ("head", "shape"): "stealth",
    ("head", "size"): "(3mm, 2mm)", ("rgb", "r"): "255", ("hsv", "h"): "120deg", ("oklch", "l"): "0.7",
    ("zip", "sequences"): "[1, 2], [\"a\", \"b\"]", ("cmap", "name"): "\"viridis\"",
    ("palette", "name"): "\"tab10\"", ("cmap.sample", "t"): "0.25", ("dict.get", "key"): "\"name\"",
    ("border_dash", None): "[3, 2]", ("font_family", None): "[\"Noto Serif\", \"serif\"]",
    ("padding", None): "(2, 4, 2, 4)", ("font_size", None): "12",
}


def example_of(entry, name):
    if (entry, name) in EXAMPLE_BY_ENTRY:
        return EXAMPLE_BY_ENTRY[(entry, name)]
    # A few parameters carry an example wherever they occur on a material.
    if entry in ("text", "canvas") and (name, None) in EXAMPLE_BY_ENTRY:
        return EXAMPLE_BY_ENTRY[(name, None)]
    return None


# Names whose documented default above holds only for the entries named here.
DEFAULT_ONLY_FOR = {"style": {"formula"}, "scale": {"axis"}, "origin": {"plot.heatmap"}, "frame": {"plot"},
                    "range": {"axis"}, "where": {"plot.step"}}


def default_of(entry, name):
    if (entry, name) in DEFAULT_BY_ENTRY:
        return DEFAULT_BY_ENTRY[(entry, name)]
    if (entry, name) in DEFAULT_FROM:
        return None
    if name in DEFAULT_ONLY_FOR and entry not in DEFAULT_ONLY_FOR[name]:
        return None
    if name == "fill" and entry.startswith("plot."):
        return None
    return DEFAULT_BY_NAME.get(name)


# ---------------------------------------------------------------------------------------------------------
# Entries
# ---------------------------------------------------------------------------------------------------------

SENTENCE_RETURNS = {
    "canvas": ("画布对象；用 add 向其中放置素材", "The canvas object; place materials on it with add"),
    "text": ("文本素材，可放置或嵌入其他素材", "A text material to place or nest"),
    "rect": ("矩形素材；也可作为带背景和边框的容器", "A rectangle material; also a container with background and border"),
    "add": ("放置后的实例，可查询锚点、边界和路径", "The placed instance, whose anchors, bounds and paths can be queried"),
    "plot": ("图表对象；用图层方法添加数据后再放置", "The plot object; add data layers with its methods, then place it"),
}
for _k in LAYERS:
    SENTENCE_RETURNS["plot." + _k] = ("图层句柄，可传给 legend 的 layers", "A layer handle that can be passed to a legend's layers")

RETURN_WORDS = {}
for _n in ["image", "formula", "ellipse", "line", "group", "path", "polygon", "polyline", "arc", "sector", "star",
           "ring", "legend", "colorbar"]:
    RETURN_WORDS[_n] = "material"
RETURN_WORDS.update({"span": "value", "dict.get": "value", "box": "box", "instance.data": "anchor",
                     "instance.axis": "anchor", "fuse": "instance", "linear_gradient": "paint",
                     "radial_gradient": "paint", "hatch": "paint", "image_fill": "paint", "table": "table",
                     "array": "number[] | number[][]", "axis": "axis", "plot.add_axis": "axis",
                     "plot_style": "plot_style", "color_scale": "color_scale", "range": "integer[]",
                     "len": "integer", "str": "string", "abs": "number | length", "min": "number | length",
                     "max": "number | length", "plot.legend": "decoration", "plot.colorbar": "decoration",
                     "ray": "ray", "path.at": "path_anchor", "anchor.with_side": "path_anchor",
                     "path.between": "geometry_path", "path.in_space": "geometry_path", "head": "head",
                     "rgb": "color", "hsv": "color", "oklch": "color", "cmap.sample": "color", "dict": "dict",
                     "dict.update": "dict", "cmap": "cmap", "cmap.reversed": "cmap"})
for _n in ["append", "enumerate", "zip", "cmap_names", "palette", "dict.keys", "dict.values", "dict.items",
           "cmap.colors"]:
    RETURN_WORDS[_n] = "list"
for _n in PATH_COMMANDS + ["close"]:
    RETURN_WORDS[_n] = "path-command"
for _n in ["path.nearest", "path.extrema", "path.inflections", "path.corners", "path.intersections"]:
    RETURN_WORDS[_n] = "anchor_collection"

LAYER_DOC = {
    "line": ("折线图层", "Line layer"),
    "scatter": ("散点图层", "Scatter layer"),
    "errorbar": ("误差线图层", "Error bar layer"),
    "band": ("上下边界之间的填充带", "Band filled between lower and upper data"),
    "hline": ("水平参考线", "Horizontal reference lines"),
    "vline": ("竖直参考线", "Vertical reference lines"),
    "bar": ("柱状图层", "Bar layer"),
    "step": ("阶梯线图层", "Step line layer"),
    "area": ("面积图层", "Area layer"),
    "hist": ("直方图图层", "Histogram layer"),
    "boxplot": ("箱线图图层", "Box plot layer"),
    "violin": ("小提琴图图层", "Violin layer"),
    "ecdf": ("经验累积分布函数图层", "Empirical cumulative distribution layer"),
    "heatmap": ("热图图层", "Heat map layer"),
    "contour": ("等值线图层", "Contour line layer"),
    "contourf": ("填充等值区域图层", "Filled contour layer"),
}
ENTRY_DOC = {
    "canvas": ("创建画布：图形的页面，设定尺寸、单位和全局样式", "Creates the canvas: the figure's page with its size, unit and global styles"),
    "image": ("导入图片素材（PNG、JPEG、TIFF 或 SVG）", "Imports an image material (PNG, JPEG, TIFF or SVG)"),
    "text": ("创建文本素材，支持富文本片段与自动换行", "Creates a text material with rich-text spans and line wrapping"),
    "span": ("富文本片段，可单独设置字体和颜色", "A rich-text span with its own font and colour"),
    "formula": ("TeX 公式素材", "A TeX formula material"),
    "rect": ("矩形素材", "A rectangle material"),
    "ellipse": ("椭圆素材", "An ellipse material"),
    "line": ("直线段，可带端点头部", "A straight line, optionally with heads"),
    "group": ("组：容纳其他素材并统一设置样式", "A group that holds other materials and shares their styles"),
    "path": ("由路径命令组成的自由路径", "A free path made of path commands"),
    "polygon": ("闭合多边形", "A closed polygon"),
    "polyline": ("开放折线", "An open polyline"),
    "arc": ("圆弧", "A circular arc"),
    "sector": ("扇形", "A circular sector"),
    "star": ("星形", "A star"),
    "ring": ("圆环", "A ring"),
    "box": ("布局框：在父元素中的矩形区域", "A layout box: a rectangular region within its parent"),
    "instance.data": ("已放置图表中数据坐标对应的锚点", "Anchor at data coordinates of a placed plot"),
    "instance.axis": ("已放置图表某条轴上的锚点", "Anchor on an axis of a placed plot"),
    "add": ("把素材放入画布或组，按锚点对齐", "Places a material on the canvas or a group, aligned by anchors"),
    "fuse": ("把两个已放置的形状合并为一个轮廓", "Fuses two placed shapes into one outline"),
    "linear_gradient": ("线性渐变填充", "Linear gradient paint"),
    "radial_gradient": ("径向渐变填充", "Radial gradient paint"),
    "hatch": ("纹理线填充", "Hatch paint"),
    "image_fill": ("图片填充", "Image paint"),
    "table": ("读取 CSV 或 JSON 数据表", "Reads a CSV or JSON data table"),
    "array": ("读取数值数组或矩阵", "Reads a numeric array or matrix"),
    "plot": ("创建图表：直角坐标、极坐标或雷达图", "Creates a plot: cartesian, polar or radar"),
    "axis": ("轴设置", "Axis settings"),
    "plot_style": ("图表样式设置", "Plot style settings"),
    "color_scale": ("数值到颜色的映射", "Mapping of data values to colours"),
    "legend": ("图例素材", "A legend material"),
    "colorbar": ("色条素材", "A colour bar material"),
    "plot.add_axis": ("为图表添加一条附加轴", "Adds an extra axis to the plot"),
    "range": ("整数序列", "Sequence of integers"),
    "len": ("元素个数或文本长度", "Number of items or length of a text"),
    "append": ("返回追加了一个元素的新列表", "Returns a new list with one more item"),
    "str": ("把值转换为文本", "Turns a value into text"),
    "abs": ("绝对值，保留单位", "Absolute value, unit kept"),
    "min": ("最小值", "Smallest value"),
    "max": ("最大值", "Largest value"),
    "move_to": ("开始新的子路径", "Starts a new subpath"),
    "line_to": ("直线连接到某点", "Straight line to a point"),
    "quad_to": ("二次贝塞尔曲线", "Quadratic Bézier curve"),
    "cubic_to": ("三次贝塞尔曲线", "Cubic Bézier curve"),
    "arc_to": ("椭圆弧", "Elliptical arc"),
    "close": ("闭合当前子路径", "Closes the current subpath"),
    "plot.legend": ("在图表中添加图例", "Adds a legend to the plot"),
    "plot.colorbar": ("在图表中添加色条；可按位置先给出图层句柄（h = p.heatmap(...) 后 p.colorbar(h)），色条显示该图层的颜色映射",
                      "Adds a colour bar to the plot; a layer handle may come first, by position (h = p.heatmap(...), then p.colorbar(h)), and the bar shows that layer's colour scale"),
    "ray": ("射线：起点与方向，用于求交", "A ray: origin and direction, for intersections"),
    "path.at": ("路径上按比例、距离或参数取位置", "Position on a path by fraction, distance or parameter"),
    "path.nearest": ("路径上离给定点最近的位置", "Positions of the path nearest to a point"),
    "path.extrema": ("路径在 x 或 y 方向的极值点", "Extreme points of the path in x or y"),
    "path.inflections": ("路径的拐点", "Inflection points of the path"),
    "path.corners": ("路径的尖角点", "Corner points of the path"),
    "path.intersections": ("路径与射线的交点", "Intersections of the path with a ray"),
    "path.between": ("路径上两个位置之间的部分", "Part of the path between two positions"),
    "path.in_space": ("换算到另一坐标系的路径", "The path expressed in another coordinate space"),
    "anchor.with_side": ("选取路径节点一侧的切线方向", "Chooses the tangent side at a path node"),
    "head": ("端点头部（箭头等）设置", "End head (arrowhead and the like) settings"),
    "rgb": ("由 RGB 通道创建颜色", "Colour from RGB channels"),
    "hsv": ("由 HSV 通道创建颜色", "Colour from HSV channels"),
    "oklch": ("由 OKLCH 通道创建颜色，超出色域时映射回色域", "Colour from OKLCH channels, brought into gamut when needed"),
    "dict": ("创建字典，或从 JSON 文件读取", "Creates a dictionary, or reads one from a JSON file"),
    "enumerate": ("返回 (序号, 元素) 对的列表", "List of (index, item) pairs"),
    "zip": ("把多个序列按位置组合", "Combines sequences position by position"),
    "cmap": ("按名称取色图", "Colormap by name"),
    "cmap_names": ("列出可用的色图名称", "Lists the available colormap names"),
    "palette": ("从色图取一组颜色", "A list of colours from a colormap"),
    "dict.keys": ("字典的键列表", "List of the dictionary's keys"),
    "dict.values": ("字典的值列表", "List of the dictionary's values"),
    "dict.items": ("字典的 (键, 值) 对列表", "List of the dictionary's (key, value) pairs"),
    "dict.get": ("读取键对应的值，不存在时返回默认值", "Value of a key, or the default when absent"),
    "dict.update": ("返回合并了另一字典的新字典", "New dictionary with another one merged in"),
    "cmap.sample": ("在色图上采样颜色", "Samples colours from the colormap"),
    "cmap.colors": ("取色图的 n 个等距颜色", "n evenly spaced colours of the colormap"),
    "cmap.reversed": ("反转的色图", "The reversed colormap"),
}
for _k, _v in LAYER_DOC.items():
    ENTRY_DOC["plot." + _k] = _v


def build_entry(name):
    zh, en = ENTRY_DOC[name]
    entry = {"name": name, "description": zh + "。", "descriptionEn": en + "."}
    if name in SENTENCE_RETURNS:
        rzh, ren = SENTENCE_RETURNS[name]
        entry["returns"] = {"zh": rzh + "。", "en": ren + "."}
    else:
        entry["returns"] = {"zh": RETURN_WORDS[name], "en": RETURN_WORDS[name]}
    if name in RETURN_TYPE:
        entry["returnType"] = RETURN_TYPE[name]
    if name in POSITIONAL:
        entry["positional"] = POSITIONAL[name]
    if name in REQUIRED:
        entry["required"] = REQUIRED[name]
    if name in GEOMETRY_METHODS:
        entry["geometryMethod"] = True
    if name in CATEGORY:
        entry["category"] = CATEGORY[name]
    if name in VARIADIC:
        entry["variadic"] = True
    params = []
    for p in PARAMS[name]:
        unit = unit_of(name, p)
        values = values_of(name, p)
        pzh, pen = param_doc(name, p)
        obj = {"name": p, "type": type_of(name, p, unit, values), "unit": unit, "description": pzh + "。",
               "descriptionEn": pen + "."}
        d = default_of(name, p)
        if d is not None:
            obj["default"] = d
        if values is not None:
            obj["values"] = list(values)
            obj["valueDescriptions"] = {w: dict(zip(("zh", "en"), value_doc(p, w))) for w in values}
        ex = example_of(name, p)
        if ex is not None:
            obj["example"] = ex
        if (name, p) in DEFAULT_FROM:
            obj["defaultFrom"] = DEFAULT_FROM[(name, p)]
        params.append(obj)
    entry["parameters"] = params
    return entry


# ---------------------------------------------------------------------------------------------------------
# Style properties, geometry views, predefined words, value types
# ---------------------------------------------------------------------------------------------------------

STYLE_PROPERTIES = FONT6 + BOX_DECOR + BORDER + LINE + [
    "fill", "opacity", "tick_font_size", "label_font_size", "tick_color", "grid_color", "grid_line_width",
    "grid_line_dash", "start_head", "end_head", "start_cap", "end_cap"]

ANCHOR_MEMBERS = {a: "anchor" for a in BOX_ANCHORS}


def view(members, methods, zh, en, index=None, prefix=None):
    v = {"members": members, "methods": methods, "description": zh, "descriptionEn": en}
    if index is not None:
        v["index"] = index
    if prefix is not None:
        v["methodPrefix"] = prefix
    return v


GEOMETRY_TYPES = {
    "instance": view({**ANCHOR_MEMBERS, "bounds": "bounds", "path": "geometry_path", "ink": "ink",
                      "plot_area": "component", "axes": "axes"}, {},
                     "已放置的实例：锚点、边界、路径和墨迹。", "A placed instance: anchors, bounds, path and ink."),
    "component": view({**ANCHOR_MEMBERS, "bounds": "bounds"}, {},
                      "实例的组成部分，如绘图区或轴标签。", "A part of an instance, such as the plot area or an axis label."),
    "bounds": view({**ANCHOR_MEMBERS, "width": "length", "height": "length"}, {},
                   "轴对齐的边界框。", "An axis-aligned bounding box."),
    "ink": view({"bounds": "bounds", "boundary": "geometry_path"}, {},
                "实际着墨的区域。", "The area actually covered by ink."),
    "geometry_path": view({**ANCHOR_MEMBERS, "bounds": "bounds", "path": "geometry_path", "subpaths": "paths",
                           "segments": "segments", "nodes": "path_nodes", "controls": "control_nodes",
                           "start": "path_anchor", "end": "path_anchor"},
                          {"at": "path_anchor", "nearest": "anchor_collection", "extrema": "anchor_collection",
                           "inflections": "anchor_collection", "corners": "anchor_collection",
                           "intersections": "anchor_collection", "between": "geometry_path",
                           "in_space": "geometry_path"},
                          "可查询的几何路径。", "A geometry path that can be queried.", prefix="path"),
    "axes": view({}, {}, "图表的轴集合，按名称索引。", "The axes of a plot, indexed by name.", index="axis_component"),
    "axis_component": view({**ANCHOR_MEMBERS, "bounds": "bounds", "spine": "geometry_path", "label": "component",
                            "exponent": "component", "ticks": "components", "min": "path_anchor",
                            "max": "path_anchor"}, {},
                           "图表的一条轴。", "One axis of a plot."),
    "paths": view({}, {}, "子路径列表。", "A list of subpaths.", index="geometry_path"),
    "segments": view({}, {}, "路径段列表。", "A list of path segments.", index="geometry_path"),
    "components": view({}, {}, "组成部分列表。", "A list of components.", index="component"),
    "path_nodes": view({}, {}, "路径节点列表。", "A list of path nodes.", index="path_anchor"),
    "control_nodes": view({}, {}, "控制点列表。", "A list of control points.", index="anchor"),
    "anchor_collection": view({}, {}, "路径位置列表。", "A list of path positions.", index="path_anchor"),
    "anchor": view({"x": "length", "y": "length"}, {}, "一个点。", "A point."),
    "path_anchor": view({"x": "length", "y": "length", "tangent": "vector", "normal": "vector",
                         "tangent_angle": "angle"}, {"with_side": "path_anchor"},
                        "路径上的位置，带切线与法线。", "A position on a path with its tangent and normal.",
                        prefix="anchor"),
    "vector": view({}, {}, "方向向量 (dx, dy)。", "A direction vector (dx, dy).", index="number"),
}

PREDEFINED = ["auto", "axes", "bar", "bevel", "both", "bottom", "bottom_center", "bottom_left", "bottom_right",
              "boundary", "box", "butt", "cartesian", "center", "centered", "chord", "circle", "cm", "contain",
              "container", "count", "cover", "cross", "dash", "dash_dot", "dashed", "deg", "density", "diamond",
              "display", "dot", "dots", "dotted", "double", "end", "evenodd", "horizontal", "in", "inch",
              "incoming", "inline", "inout", "italic", "justify", "left", "linear", "local", "log", "long_dash",
              "lower", "major", "mathjax_newcm", "mathjax_tex", "mid", "middle_left", "middle_right", "miter",
              "mm", "none", "nonzero", "normal", "offset", "open", "out", "outgoing", "parent", "plain",
              "plot_bottom_center", "plot_bottom_left", "plot_bottom_right", "plot_center", "plot_middle_left",
              "plot_middle_right", "plot_top_center", "plot_top_left", "plot_top_right", "polar", "post", "pre",
              "probability", "pt", "px", "rad", "radar", "raster", "revar_katex", "raw", "right", "round",
              "scientific", "shortest", "single", "slash", "solid", "square", "start", "stealth", "stretch",
              "symlog", "target", "top", "top_center", "top_left", "top_right", "triangle", "triangle_down",
              "triple", "upper", "vector", "vertical", "x", "y"]
PREDEFINED_VALUES = {"mathjax_newcm": "mathjax-newcm", "mathjax_tex": "mathjax-tex", "revar_katex": "ruvur-eduva"}

VALUE_TYPES = {
    "dict": view({}, {"keys": "list", "values": "list", "items": "list", "get": "value", "update": "dict"},
                 "字典：按插入顺序保存的键值对。", "A dictionary: key-value pairs in insertion order.",
                 index="value", prefix="dict"),
    "cmap": view({"name": "string", "category": "string"},
                 {"sample": "color", "colors": "list", "reversed": "cmap"},
                 "色图：从 0 到 1 的连续颜色。", "A colormap: colours along 0 to 1.", prefix="cmap"),
}


def build_catalog():
    return {
        "api": [build_entry(n) for n in ORDER],
        "styleProperties": STYLE_PROPERTIES,
        "geometryTypes": GEOMETRY_TYPES,
        "predefinedVariables": [{"name": n, "type": "string", "value": PREDEFINED_VALUES.get(n, n)}
                                for n in PREDEFINED],
        "valueTypes": VALUE_TYPES,
    }


def summary(cat):
    params = [p for e in cat["api"] for p in e["parameters"]]
    return {
        "entries": len(cat["api"]),
        "parameters": len(params),
        "names": len({p["name"] for p in params}),
        "units": Counter(p["unit"] for p in params),
        "types": Counter(p["type"] for p in params),
        "values": sum(1 for p in params if "values" in p),
        "defaults": sum(1 for p in params if "default" in p),
        "examples": sum(1 for p in params if "example" in p),
        "defaultFrom": sum(1 for p in params if "defaultFrom" in p),
        "positional": sum(1 for e in cat["api"] if "positional" in e),
        "required": sum(1 for e in cat["api"] if "required" in e),
        "returnType": sum(1 for e in cat["api"] if "returnType" in e),
    }


def render():
    text = json.dumps(build_catalog(), ensure_ascii=False, indent=2) + "\n"
    return text


def main(argv):
    text = render()
    if "--summary" in argv:
        s = summary(json.loads(text))
        for k, v in s.items():
            print(k, v if not isinstance(v, Counter) else dict(v.most_common()))
        print("bytes", len(text.encode()))
        return 0
    if "--check" in argv:
        current = OUT.read_text(encoding="utf-8") if OUT.exists() else ""
        if current != text:
            print(f"{OUT} is out of date; run tools/gen_api_catalog.py", file=sys.stderr)
            return 1
        return 0
    OUT.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
