#!/usr/bin/env python3
"""Prepares Mapnik, the peer of the tile benchmark, to draw an OSM extract.

    mapnik_peer.py EXTRACT.osm.pbf OUT_DIR [--counts OSM2VDM1_COUNTS]

Writes into OUT_DIR one EPSG:3857 shapefile per map layer of the OSM
converter, selected by ogr2ogr with the converter's own tag table
(tools/osm2vdm1/veldspire_osm_table.cpp: the first rule of an object's
shape that takes it decides its layer), indexes each with shapeindex and
writes mapnik.xml, a Mapnik style that mirrors style/standard.vdstyle at
256-pixel tiles (0.28 mm pixels, as the benchmark sets for our side):
layers in the same order, the same colours, line widths per zoom 12 to 17,
casings, bridges and DejaVu Sans labels.

With --counts (the "layer count" lines that osm2vdm1 prints for the same
extract), compares the objects per layer of both sides and fails when one
differs by more than 2%.
"""
import math
import os
import re
import subprocess
import sys
from xml.sax.saxutils import quoteattr

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TABLE = os.path.join(ROOT, "tools", "osm2vdm1", "veldspire_osm_table.cpp")

# The attributes that GDAL's OSM driver gives their own column per layer
# (its default configuration); other keys are read from other_tags.
COLUMNS = {
    "points": {"name", "barrier", "highway", "ref", "address", "is_in", "place", "man_made"},
    "lines": {"name", "highway", "waterway", "aerialway", "barrier", "man_made", "railway"},
    "multipolygons": {"name", "type", "aeroway", "amenity", "admin_level", "barrier", "boundary", "building",
                      "craft", "geological", "historic", "land_area", "landuse", "leisure", "man_made",
                      "military", "natural", "office", "place", "shop", "sport", "tourism"},
}
OGR_LAYER = {"P": "points", "L": "lines", "A": "multipolygons"}


def read_rules():
    """The converter's rules in their order: (shape, key, value, layer)."""
    text = open(TABLE, encoding="utf-8").read()
    rules = re.findall(r'\{([PLA]), "([^"]+)", "([^"]+)", "([^"]+)", "[^"]+"', text)
    layers = re.search(r"KLayers = \{(.*?)\};", text, re.S).group(1)
    return rules, re.findall(r'"([^"]+)"', layers)


def tag(ogr_layer, key):
    if key in COLUMNS[ogr_layer]:
        return '"%s"' % key
    return "hstore_get_value(other_tags, '%s')" % key


def sql_for(ogr_layer, rules, layer):
    """SQLite-dialect SELECT of the objects the first matching rule files
    into `layer`, with their kind (the rule's value), label and flags."""
    cases = []
    for _, key, value, rule_layer in rules:
        t = tag(ogr_layer, key)
        cond = "(%s IS NOT NULL AND %s <> 'no')" % (t, t) if value == "*" else "%s = '%s'" % (t, value)
        kind = t if value == "*" else "'%s'" % value
        cases.append((cond, rule_layer, kind))
    layer_case = "CASE " + " ".join("WHEN %s THEN '%s'" % (c, l) for c, l, _ in cases) + " END"
    kind_case = "CASE " + " ".join("WHEN %s THEN %s" % (c, k) for c, _, k in cases) + " END"
    where = "(%s) = '%s'" % (layer_case, layer)
    if ogr_layer == "lines":
        where += " AND (%s IS NULL OR %s <> 'yes')" % (tag("lines", "area"), tag("lines", "area"))
    name_en, name, ref = tag(ogr_layer, "name:en"), tag(ogr_layer, "name"), tag(ogr_layer, "ref")
    bridge, tunnel = tag(ogr_layer, "bridge"), tag(ogr_layer, "tunnel")
    return ("SELECT GEOMETRY, %s AS kind, COALESCE(%s, %s) AS label, COALESCE(%s, %s, %s) AS labelref, "
            "CASE WHEN %s IS NOT NULL AND %s <> 'no' THEN 1 ELSE 0 END AS bridge, "
            "CASE WHEN %s IS NOT NULL AND %s <> 'no' THEN 1 ELSE 0 END AS tunnel FROM %s WHERE %s" %
            (kind_case, name_en, name, name_en, name, ref, bridge, bridge, tunnel, tunnel, ogr_layer, where))


def make_shapefiles(extract, out_dir, rules, layers):
    env = dict(os.environ, OGR_INTERLEAVED_READING="YES")
    counts = {}
    for layer in layers:
        shapes = {s for s, _, _, l in rules if l == layer}
        if len(shapes) != 1:
            raise SystemExit("layer %s has objects of more than one shape" % layer)
        ogr_layer = OGR_LAYER[shapes.pop()]
        file = os.path.join(out_dir, layer.replace("/", "_") + ".shp")
        for suffix in (".shp", ".shx", ".dbf", ".prj", ".cpg", ".index"):
            if os.path.exists(file[:-4] + suffix):
                os.remove(file[:-4] + suffix)
        same = [r for r in rules if OGR_LAYER[r[0]] == ogr_layer]
        subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-t_srs", "EPSG:3857", "-lco", "ENCODING=UTF-8",
                        "-dialect", "SQLite", "-sql", sql_for(ogr_layer, same, layer), "-nln",
                        os.path.basename(file)[:-4], file, extract], check=True, env=env)
        if ogr_layer == "multipolygons":
            # Closed ways whose area tags GDAL's OSM driver does not take
            # for areas (waterway=riverbank) come as lines; the converter
            # makes areas of them.
            area_rules = [(s, k, v, l) for s, k, v, l in same if k not in COLUMNS["multipolygons"]]
            if any(l == layer for *_, l in area_rules):
                sql = sql_for("lines", area_rules, layer).replace(
                    "FROM lines WHERE ", "FROM lines WHERE ST_IsClosed(GEOMETRY) AND ")
                subprocess.run(["ogr2ogr", "-append", "-nlt", "MULTIPOLYGON", "-t_srs", "EPSG:3857", "-dialect",
                                "SQLite", "-sql", sql, "-nln", os.path.basename(file)[:-4], file, extract],
                               check=True, env=env)
        info = subprocess.run(["ogrinfo", "-so", "-al", file], check=True, capture_output=True, text=True).stdout
        counts[layer] = int(re.search(r"Feature Count: (\d+)", info).group(1))
        # shapeindex refuses an empty file; Mapnik is not given its layer
        if counts[layer]:
            subprocess.run(["shapeindex", "--shape_files", file], check=True, capture_output=True)
    return counts


def check_counts(counts, counts_file):
    ours = {}
    for line in open(counts_file, encoding="utf-8"):
        parts = line.split()
        if len(parts) == 2 and parts[1].isdigit():
            ours[parts[0]] = int(parts[1])
    failed = False
    print("| layer | ours | Mapnik's shapefile | difference |")
    print("|---|---|---|---|")
    for layer, theirs in counts.items():
        mine = ours.get(layer, 0)
        diff = abs(mine - theirs) / max(mine, theirs, 1)
        failed |= diff > 0.02
        print("| %s | %d | %d | %.2f%% |" % (layer, mine, theirs, diff * 100))
    if failed:
        raise SystemExit("per-layer counts differ by more than 2%")


# Mapnik's scale denominator at a zoom for 256-pixel tiles of 0.28 mm pixels.
def scale(zoom):
    return 559082264.0287178 / 2**zoom


# Ours chooses styles by the scale on the ground at the view's centre, the
# Mercator scale times the cosine of the latitude; the style is made for
# the middle of Liechtenstein.
GROUND = math.cos(math.radians(47.16))


def ground(zoom):
    return scale(zoom) * GROUND


ZOOMS = range(12, 18)
PIXEL_PT = 0.28 / 25.4 * 72  # a 0.28 mm pixel in points


def pt(points):
    return points / PIXEL_PT


def metres(spec, zoom):
    """Pixels of a "v1m@s1_v2m@s2" width: metres interpolated in the
    logarithm of the ground scale, over the metres a pixel covers."""
    m = re.fullmatch(r"([\d.]+)m@([\d.]+)_([\d.]+)m@([\d.]+)", spec)
    v1, s1, v2, s2 = map(float, m.groups())
    t = min(max((math.log(ground(zoom)) - math.log(s1)) / (math.log(s2) - math.log(s1)), 0), 1)
    return int((v1 + (v2 - v1) * t) / (ground(zoom) * 0.00028))


def zoom_range(zoom):
    s = scale(zoom)
    return "<MaxScaleDenominator>%.1f</MaxScaleDenominator><MinScaleDenominator>%.1f</MinScaleDenominator>" % (
        s * 1.41, s / 1.41)


def max_zoom_filter(max_scale):
    return "<MaxScaleDenominator>%.1f</MaxScaleDenominator>" % (max_scale / GROUND)


def kinds(values):
    return " or ".join("[kind]='%s'" % v for v in values)


def rule(symbolizers, filt=None, scale_xml=""):
    f = "<Filter>%s</Filter>" % filt if filt else ""
    return "<Rule>%s%s%s</Rule>" % (scale_xml, f, symbolizers)


def poly(fill, border=None, border_width=1):
    s = '<PolygonSymbolizer fill="%s"/>' % fill
    if border:
        s += '<LineSymbolizer stroke="%s" stroke-width="%.2f"/>' % (border, border_width)
    return s


def line(colour, width, dash=None, cap="butt"):
    d = ' stroke-dasharray="%s"' % ", ".join("%g" % pt(float(x)) for x in dash.split()) if dash else ""
    return '<LineSymbolizer stroke="%s" stroke-width="%.2f" stroke-linecap="%s" stroke-linejoin="round"%s/>' % (
        colour, max(width, 0.5), cap, d)


def text(size_pt, colour, placement, field="[label]", bold=False, italic=False, upper=False, spacing=0):
    face = "DejaVu Sans Bold" if bold else "DejaVu Sans Oblique" if italic else "DejaVu Sans Book"
    size = pt(size_pt)
    expr = field
    return ('<TextSymbolizer face-name="%s" size="%.1f" fill="%s" halo-fill="#ffffff" halo-radius="%.1f" '
            'placement="%s" character-spacing="%.1f" avoid-edges="false" max-char-angle-delta="30" '
            'minimum-distance="%d" text-transform="%s"><![CDATA[%s]]></TextSymbolizer>' %
            (face, size, colour, size * 0.15, placement, spacing, 0 if placement == "point" else 40,
             "uppercase" if upper else "none", expr))


def area_label(size_pt, colour, min_size, italic=False):
    # Labels of areas at least min_size pixels wide (ours: minPolygonSize).
    return text(size_pt, colour, "interior", italic=italic).replace(
        "<TextSymbolizer ", '<TextSymbolizer minimum-path-length="0" ')


def styles():
    """(layer, list of rules, label rules) in drawing order."""
    out = {}
    out["land/major"] = [
        rule(poly("#add19e"), "not (%s)" % kinds(["glacier", "wood"])),
        rule(poly("#ddecec", "#9cc3e0", 1), kinds(["glacier"])),
        rule(poly("#9dca8a"), kinds(["wood"])),
    ]
    minor = [
        (["park", "garden", "village_green", "recreation_ground", "playground"], "#c8facc", None),
        (["grass", "grassland", "meadow", "golf_course"], "#cdebb0", None),
        # ours hatches these; Mapnik needs an image for a pattern: a plain
        # fill of the hatch colour's tint with the same border stands in
        (["orchard", "vineyard"], "#dcebcf", "#aedfa3"),
        (["farmland", "farmyard", "allotments"], "#eef0d5", None),
        (["commercial", "retail"], "#f2dad9", "#e5c1c0"),
        (["industrial", "military"], "#ebdbe8", None),
        (["residential"], "#e4e0dc", None),
        (["construction", "quarry"], "#e4e1d6", "#c7c7b4"),
        (["cemetery"], "#aacbaf", None),
        (["pitch", "sports_centre", "stadium"], "#88e0be", "#6fc18e"),
        (["parking"], "#eeeeee", "#cccccc"),
        (["heath", "scrub", "wetland"], "#d6d99f", None),
        (["bare_rock", "scree", "sand", "beach"], "#eee5dc", None),
    ]
    listed = [k for ks, _, _ in minor for k in ks]
    out["land/minor"] = [rule(poly("#e0dfd0"), "not (%s)" % kinds(listed + ["nature_reserve"]))]
    out["land/minor"] += [rule(poly(f, b, 1), kinds(ks)) for ks, f, b in minor]
    out["land/minor"].append(rule('<LineSymbolizer stroke="#8dc56c" stroke-width="2"/>', kinds(["nature_reserve"])))
    out["water"] = [rule(poly("#aad3df"))]
    out["waterway"] = []
    for z in ZOOMS:
        out["waterway"] += [
            rule(line("#aad3df", metres("2m@5000_60m@200000", z), cap="round"),
                 "not (%s)" % kinds(["stream", "ditch", "drain", "canal"]), zoom_range(z))]
    out["waterway"] += [rule(line("#aad3df", pt(1.5), cap="round"), kinds(["stream", "ditch", "drain"])),
                        rule(line("#aad3df", pt(3), cap="round"), kinds(["canal"]))]
    out["building"] = [rule(poly("#d9d0c9", "#bfaea2", pt(0.5)), None, max_zoom_filter(50000))]
    rail = [(["rail"], "#707070", 3, None), (["subway"], "#9a80b8", 2, "5 3")]
    out["railway"] = [rule(line("#4a4a4a", pt(1.5) * 2 + 2), "[bridge]=1", max_zoom_filter(50000)),
                      rule(line("#5c5c5c", pt(1.5)), "not (%s)" % kinds(["rail", "subway"]))]
    for ks, colour, width, dash in rail:
        out["railway"].append(rule(line(colour, pt(width), dash), kinds(ks)))
    out["railway"].append(rule(line("#ffffff", pt(1.5), "4 4"), kinds(["rail"])))
    paths = [(["cycleway"], "#0000ff", 1.5, "4 2"), (["bridleway"], "#008000", 1.5, "4 2"),
             (["steps"], "#fa8072", 3, "1 1"), (["path"], "#b06030", 1.2, "3 2")]
    out["path"] = [rule(line("#6a6a6a", pt(1.5) * 2.5 + 2), "[bridge]=1", max_zoom_filter(50000)),
                   rule(line("#fa8072", pt(1.5), "2 2"), "not (%s)" % kinds([k for ks, *_ in paths for k in ks]),
                        max_zoom_filter(50000))]
    out["path"] += [rule(line(c, pt(w), d), kinds(ks), max_zoom_filter(50000)) for ks, c, w, d in paths]

    def road(name, default, variants):
        rules = []
        for z in ZOOMS:
            for ks, width, fill, border, dash in variants + [(None, default[0], default[1], default[2], None)]:
                filt = kinds(ks) if ks else "not (%s)" % kinds([k for v in variants for k in v[0]])
                w = metres(width, z) if "@" in width else pt(float(width[:-2]))
                casing = w if border else 0
                inner = w * 0.76 if border else w
                sym = ""
                if casing:
                    sym += line(border, casing)
                sym += line(fill, inner, dash)
                rules.append(rule('<LineSymbolizer stroke="%s" stroke-width="%.2f"/>' %
                                  (default[3], w * 1.3 + 2), "(%s) and [bridge]=1" % filt, zoom_range(z)))
                rules.append(rule(sym, filt, zoom_range(z)))
        out[name] = rules

    road("road/minor", ("7m@5000_30m@200000", "#ffffff", "#aaaaaa", "#606060"),
         [(["track"], "1.5pt", "#996600", None, "5 3"),
          (["service"], "4m@5000_15m@200000", "#ffffff", "#aaaaaa", None),
          (["pedestrian"], "7m@5000_30m@200000", "#dddde8", "#a8a8b8", None),
          (["living_street"], "7m@5000_30m@200000", "#ededed", "#c4c4c4", None),
          (["road"], "7m@5000_30m@200000", "#f4f4f4", "#c0a0a0", "3 3")])
    road("road/mid", ("6m@5000_60m@200000", "#f7fabf", "#a4a878", "#505050"),
         [(["tertiary", "tertiary_link"], "5m@5000_40m@200000", "#ffffff", "#999999", None),
          (["secondary_link"], "4m@5000_30m@200000", "#f7fabf", "#a4a878", None)])
    road("road/major", ("8m@5000_90m@200000", "#fcd6a4", "#a06b00", "#404040"),
         [(["motorway"], "10m@5000_120m@200000", "#e892a2", "#dc2a67", None),
          (["motorway_link"], "6m@5000_60m@200000", "#e892a2", "#dc2a67", None),
          (["trunk"], "9m@5000_100m@200000", "#f9b29c", "#c84e2f", None),
          (["trunk_link"], "5m@5000_50m@200000", "#f9b29c", "#c84e2f", None),
          (["primary_link"], "5m@5000_50m@200000", "#fcd6a4", "#a06b00", None)])
    out["amenity/minor"] = [rule('<MarkersSymbolizer fill="#7981b0" stroke="#ffffff" stroke-width="1.5" '
                                 'marker-type="ellipse" width="12" height="12" allow-overlap="true"/>')]
    out["place/minor"] = []
    out["place/major"] = []

    labels = {
        "land/major": rule(area_label(8, "#3d6b2d", 60, italic=True), "[label]!=''", max_zoom_filter(100000)),
        "land/minor": rule(area_label(7.5, "#5a5a5a", 50), "[label]!=''", max_zoom_filter(25000)),
        "water": rule(area_label(8, "#2a5d8f", 40, italic=True), "[label]!=''", max_zoom_filter(100000)),
        "waterway": rule(text(8, "#2a5d8f", "line", italic=True), "[label]!=''", max_zoom_filter(50000)),
        "building": rule(area_label(7, "#4d4d4d", 30), "[label]!=''", max_zoom_filter(8000)),
        "railway": rule(text(7, "#505050", "line"), "[label]!=''", max_zoom_filter(25000)),
        "path": rule(text(7, "#404040", "line"), "[label]!=''", max_zoom_filter(10000)),
        "road/minor": rule(text(7.5, "#333333", "line"), "[label]!=''", max_zoom_filter(15000)),
        "road/mid": rule(text(8, "#333333", "line", "[labelref]"), "[labelref]!=''", max_zoom_filter(50000)),
        "road/major": rule(text(8, "#333333", "line", "[labelref]", bold=True), "[labelref]!=''"),
        "amenity/minor": rule(text(8, "#4a5390", "point", bold=True).replace(
            "<TextSymbolizer ", '<TextSymbolizer dx="12" '), "[label]!=''", max_zoom_filter(20000)),
        "place/minor": rule(text(9, "#404040", "point", upper=True, spacing=pt(0.9)), "[label]!=''",
                            max_zoom_filter(60000)),
        "place/major": rule(text(13, "#202020", "point", bold=True), "[label]!=''"),
    }
    return out, labels


def write_style(out_dir, layers, counts):
    shapes, labels = styles()
    xml = ['<?xml version="1.0" encoding="utf-8"?>',
           '<Map srs="epsg:3857" background-color="#f2efe9" buffer-size="128">']
    # Shapes of every layer first, then the labels of every layer, from the
    # least to the most important, as ours places them.
    for layer in layers:
        xml.append('<Style name=%s>%s</Style>' % (quoteattr(layer), "".join(shapes[layer])))
        xml.append('<Style name=%s>%s</Style>' % (quoteattr(layer + " labels"), labels[layer]))

    def layer_xml(layer, style):
        file = os.path.join(out_dir, layer.replace("/", "_"))
        return ('<Layer name=%s srs="epsg:3857"><StyleName>%s</StyleName><Datasource>'
                '<Parameter name="type">shape</Parameter><Parameter name="file">%s</Parameter>'
                '<Parameter name="encoding">utf-8</Parameter></Datasource></Layer>' %
                (quoteattr(style), style, file))
    xml += [layer_xml(layer, layer) for layer in layers if shapes[layer] and counts[layer]]
    xml += [layer_xml(layer, layer + " labels") for layer in reversed(layers) if counts[layer]]
    xml.append("</Map>")
    with open(os.path.join(out_dir, "mapnik.xml"), "w", encoding="utf-8") as f:
        f.write("\n".join(xml) + "\n")


def main():
    args = sys.argv[1:]
    counts_file = None
    if "--counts" in args:
        i = args.index("--counts")
        counts_file = args[i + 1]
        del args[i:i + 2]
    if len(args) != 2:
        raise SystemExit(__doc__)
    extract, out_dir = args
    os.makedirs(out_dir, exist_ok=True)
    rules, layers = read_rules()
    counts = make_shapefiles(extract, out_dir, rules, layers)
    write_style(out_dir, layers, counts)
    if counts_file:
        check_counts(counts, counts_file)


if __name__ == "__main__":
    main()
