#!/usr/bin/env python3
"""Prepares Mapnik, the peer of the tile benchmark, to draw an OSM extract.

    mapnik_peer.py EXTRACT.osm.pbf OUT_DIR [--counts OSM2VDM1_COUNTS]

Writes into OUT_DIR one EPSG:3857 shapefile per map layer of the OSM
converter, selected by ogr2ogr with the converter's own tag table
(tools/osm2vdm1/veldspire_osm_table.cpp: the first rule of an object's
shape that takes it decides its layer; the points of interest of areas at
a point on their surface, by the first point rule that takes areas), the
administrative boundaries as the converter's border layer draws them
(from the assembled areas of the boundary relations), indexes each with
shapeindex and writes mapnik.xml, a Mapnik style that mirrors
style/standard.vdstyle at 256-pixel tiles (0.28 mm pixels, as the
benchmark sets for our side): layers in the same order, the same colours,
line widths per zoom 9 to 18, casings, bridges, the same scale limits,
the icons of the points of interest from the icon font (the font folder
given to Mapnik must hold VozidoIcons.ttf) and DejaVu Sans labels.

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
    """The converter's rules in their order, (shape, key, value, layer),
    and those point rules that take areas too."""
    text = open(TABLE, encoding="utf-8").read()
    found = re.findall(r'\{([PLA]), "([^"]+)", "([^"]+)", "([^"]+)", "[^"]+"(, [A-Za-z| ]+)?\}', text)
    rules = [(s, k, v, l) for s, k, v, l, _ in found]
    centres = [(s, k, v, l) for s, k, v, l, flags in found if "KOsmAreaCentre" in flags]
    layers = re.search(r"KLayers = \{(.*?)\};", text, re.S).group(1)
    return rules, centres, re.findall(r'"([^"]+)"', layers)


def tag(ogr_layer, key):
    if key in COLUMNS[ogr_layer]:
        return '"%s"' % key
    return "hstore_get_value(other_tags, '%s')" % key


def sql_for(ogr_layer, rules, layer, geometry="GEOMETRY"):
    """SQLite-dialect SELECT of the objects the first matching rule files
    into `layer`, with their kind (the rule's value, or its key for a rule
    of any value), label, flags, and what places and summits keep (the
    capital and the population as flags, the elevation)."""
    cases = []
    for _, key, value, rule_layer in rules:
        t = tag(ogr_layer, key)
        cond = "(%s IS NOT NULL AND %s <> 'no')" % (t, t) if value == "*" else "%s = '%s'" % (t, value)
        # The aerial way's station apart from the railway's.
        kind = "'%s'" % (key if value == "*" else key + "_" + value if key == "aerialway" else value)
        cases.append((cond, rule_layer, kind))
    layer_case = "CASE " + " ".join("WHEN %s THEN '%s'" % (c, l) for c, l, _ in cases) + " END"
    kind_case = "CASE " + " ".join("WHEN %s THEN %s" % (c, k) for c, _, k in cases) + " END"
    where = "(%s) = '%s'" % (layer_case, layer)
    if ogr_layer == "lines":
        where += " AND (%s IS NULL OR %s <> 'yes')" % (tag("lines", "area"), tag("lines", "area"))
    name_en, name, ref = tag(ogr_layer, "name:en"), tag(ogr_layer, "name"), tag(ogr_layer, "ref")
    bridge, tunnel = tag(ogr_layer, "bridge"), tag(ogr_layer, "tunnel")
    # Flags of constant values come as integer fields (the others as
    # texts): a country's capital, a place of 2,000 people or more.
    population = "CAST(REPLACE(REPLACE(%s, ',', ''), \"'\", '') AS INTEGER)" % tag(ogr_layer, "population")
    numbers = ("CASE WHEN %s IN ('yes', '2') THEN 1 ELSE 0 END AS capital, "
               "CASE WHEN %s >= 2000 THEN 1 ELSE 0 END AS large, CAST(%s AS INTEGER) AS ele, " %
               (tag(ogr_layer, "capital"), population, tag(ogr_layer, "ele")))
    return ("SELECT %s AS GEOMETRY, %s AS kind, COALESCE(%s, %s) AS label, COALESCE(%s, %s, %s) AS labelref, %s"
            "CASE WHEN %s IS NOT NULL AND %s <> 'no' THEN 1 ELSE 0 END AS bridge, "
            "CASE WHEN %s IS NOT NULL AND %s <> 'no' THEN 1 ELSE 0 END AS tunnel FROM %s WHERE %s" %
            (geometry, kind_case, name_en, name, name_en, name, ref, numbers, bridge, bridge, tunnel, tunnel,
             ogr_layer, where))


def border_sql():
    """The administrative areas of levels 2 to 8, with their level, whose
    outlines the style draws as the converter's border lines do."""
    level = tag("multipolygons", "admin_level")
    return ("SELECT ST_Boundary(GEOMETRY) AS GEOMETRY, CAST(%s AS INTEGER) AS level FROM multipolygons "
            "WHERE boundary = 'administrative' AND CAST(%s AS INTEGER) BETWEEN 2 AND 8" % (level, level))


def make_shapefiles(extract, out_dir, rules, centres, layers):
    env = dict(os.environ, OGR_INTERLEAVED_READING="YES")
    counts = {}

    def fresh(file):
        for suffix in (".shp", ".shx", ".dbf", ".prj", ".cpg", ".index"):
            if os.path.exists(file[:-4] + suffix):
                os.remove(file[:-4] + suffix)

    def append(sql, file, geometry_type):
        subprocess.run(["ogr2ogr", "-append", "-nlt", geometry_type, "-t_srs", "EPSG:3857", "-dialect", "SQLite",
                        "-sql", sql, "-nln", os.path.basename(file)[:-4], file, extract], check=True, env=env)

    def finish(layer, file):
        info = subprocess.run(["ogrinfo", "-so", "-al", file], check=True, capture_output=True, text=True).stdout
        count = int(re.search(r"Feature Count: (\d+)", info).group(1))
        # shapeindex refuses an empty file; Mapnik is not given its layer
        if count:
            subprocess.run(["shapeindex", "--shape_files", file], check=True, capture_output=True)
        return count

    for layer in layers:
        shapes = {s for s, _, _, l in rules if l == layer}
        if len(shapes) != 1:
            raise SystemExit("layer %s has objects of more than one shape" % layer)
        ogr_layer = OGR_LAYER[shapes.pop()]
        file = os.path.join(out_dir, layer.replace("/", "_") + ".shp")
        fresh(file)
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
                append(sql, file, "MULTIPOLYGON")
        if any(l == layer for *_, l in centres):
            # The points of interest of areas, at a point on their surface.
            append(sql_for("multipolygons", centres, layer, "ST_PointOnSurface(GEOMETRY)"), file, "POINT")
        counts[layer] = finish(layer, file)

    # The borders: drawn only, not counted (the converter writes the ways
    # of the boundaries, the peer the outlines of their areas).
    file = os.path.join(out_dir, "border.shp")
    fresh(file)
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-nlt", "MULTILINESTRING", "-t_srs", "EPSG:3857", "-dialect",
                    "SQLite", "-sql", border_sql(), "-nln", "border", file, extract], check=True, env=env)
    borders = finish("border", file)
    return counts, borders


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


ZOOMS = range(9, 19)
PIXEL_PT = 0.28 / 25.4 * 72  # a 0.28 mm pixel in points


def pt(points):
    return points / PIXEL_PT


def px_of_metres(metres, zoom):
    return metres / (ground(zoom) * 0.00028)


def metres(spec, zoom):
    """Pixels of a "v1m@s1_v2m@s2" width: the metres move from v1 to v2 as
    the logarithm of the ground scale moves from s1 to s2 (as our sheet's
    unit does), over the metres a pixel covers."""
    m = re.fullmatch(r"([\d.]+)m@([\d.]+)_([\d.]+)m@([\d.]+)", spec)
    v1, s1, v2, s2 = map(float, m.groups())
    t = min(max((math.log(ground(zoom)) - math.log(s1)) / (math.log(s2) - math.log(s1)), 0), 1)
    return int(px_of_metres(v1 + (v2 - v1) * t, zoom))


def width(anchors, zoom):
    """Pixels of our sheet's macro "width": metres at 1:2,000, 1:10,000,
    1:50,000, 1:250,000 and 1:1,000,000, each piece as "m@"."""
    scales = (2000, 10000, 50000, 250000, 1000000)
    g = ground(zoom)
    i = 0 if g < 10000 else 1 if g < 50000 else 2 if g < 250000 else 3
    return metres("%gm@%d_%gm@%d" % (anchors[i], scales[i], anchors[i + 1], scales[i + 1]), zoom)


def zoom_range(zoom):
    s = scale(zoom)
    return "<MaxScaleDenominator>%.1f</MaxScaleDenominator><MinScaleDenominator>%.1f</MinScaleDenominator>" % (
        s * 1.41, s / 1.41)


def between(low=0, high=None):
    """Our sheet's scale block (min <= ground scale < max) in Mapnik's
    scale denominators."""
    xml = "<MinScaleDenominator>%.1f</MinScaleDenominator>" % (low / GROUND) if low else ""
    if high:
        xml += "<MaxScaleDenominator>%.1f</MaxScaleDenominator>" % (high / GROUND)
    return xml


def in_zoom(zoom, low=0, high=None):
    """Whether the zoom's ground scale lies in the block."""
    g = ground(zoom)
    return g >= low and (high is None or g < high)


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


def line(colour, w, dash=None, cap="butt", opacity=1):
    """A line of w pixels; dash lengths in units of the line's width, as
    our sheet gives them."""
    d = ' stroke-dasharray="%s"' % ", ".join("%g" % (float(x) * max(w, 0.5)) for x in dash.split()) if dash else ""
    o = ' stroke-opacity="%g"' % opacity if opacity != 1 else ""
    return '<LineSymbolizer stroke="%s" stroke-width="%.2f" stroke-linecap="%s" stroke-linejoin="round"%s%s/>' % (
        colour, max(w, 0.5), cap, d, o)


def cased(fill, border, w, share, dash=None):
    """A line of w pixels with a border of `share` of its width on each
    side, kept as our sheet keeps it (w >= 2 and the border at least half a
    pixel)."""
    b = w * share
    if w >= 2 and b >= 0.5:
        return line(border, w) + line(fill, w - 2 * b, dash)
    return line(fill, w, dash)


def text(size_pt, colour, placement, field="[label]", bold=False, italic=False, upper=False, spacing=0, extra=""):
    face = "DejaVu Sans Bold" if bold else "DejaVu Sans Oblique" if italic else "DejaVu Sans Book"
    size = pt(size_pt)
    return ('<TextSymbolizer face-name="%s" size="%.1f" fill="%s" halo-fill="#ffffff" halo-radius="%.1f" '
            'placement="%s" character-spacing="%.1f" avoid-edges="false" max-char-angle-delta="30" '
            'minimum-distance="%d" text-transform="%s"%s><![CDATA[%s]]></TextSymbolizer>' %
            (face, size, colour, size * 0.15, placement, spacing, 0 if placement == "point" else 40,
             "uppercase" if upper else "none", extra, field))


def area_label(size_pt, colour, italic=False):
    return text(size_pt, colour, "interior", italic=italic).replace("<TextSymbolizer ",
                                                                     '<TextSymbolizer minimum-path-length="0" ')


def icon(code, size, colour):
    """A glyph of the icon font, centred on the point."""
    return ('<TextSymbolizer face-name="Vozido Icons Regular" size="%d" fill="%s" placement="point" '
            'vertical-alignment="middle"><![CDATA[\'%s\']]></TextSymbolizer>' % (size, colour, chr(code)))


def beside(size_pt, colour, icon_size):
    """A label beside an icon: right, left, above or below it, as ours
    tries the places around an icon."""
    gap = icon_size / 2 + 2
    return text(size_pt, colour, "point", extra=' placement-type="simple" placements="E,W,N,S,NE,SE,NW,SW,%d" '
                'dx="%d" dy="%d"' % (int(pt(size_pt)), gap, gap))


# The points of interest as our sheet draws them: (kinds, glyph, size,
# icon colour, label colour, icon from, label from), the ground scales.
POI = [
    (["station", "halt"], 0xE031, 13, "#0092da", "#0070a8", 200000, 100000),
    (["aerialway_station"], 0xE0F3, 13, "#0092da", "#0070a8", 50000, 15000),
    (["bus_station"], 0xE00F, 13, "#0092da", "#0070a8", 50000, 15000),
    (["bus_stop", "tram_stop"], 0xE00F, 10, "#0092da", None, 4000, 0),
    (["hospital"], 0xE0C1, 13, "#bf0000", "#a00000", 30000, 12000),
    (["university", "college"], 0xE0BC, 13, "#734a08", "#734a08", 30000, 12000),
    (["museum"], 0xE0EE, 13, "#734a08", "#734a08", 30000, 12000),
    (["attraction", "theme_park"], 0xE004, 13, "#734a08", "#734a08", 30000, 12000),
    (["viewpoint"], 0xE125, 13, "#734a08", "#734a08", 30000, 12000),
    (["zoo"], 0xE107, 13, "#0c7a35", "#0c5a25", 30000, 12000),
    (["camp_site", "caravan_site"], 0xE015, 13, "#0092da", "#0070a8", 30000, 12000),
    (["cave_entrance"], 0xE12A, 12, "#734a08", "#734a08", 30000, 12000),
    (["stadium"], 0xE10C, 13, "#0c7a35", "#0c5a25", 30000, 12000),
    (["water_park"], 0xE111, 13, "#0c7a35", "#0c5a25", 30000, 12000),
    (["alpine_hut", "wilderness_hut"], 0xE006, 13, "#0092da", "#0070a8", 30000, 12000),
    (["cafe"], 0xE00A, 13, "#c77400", "#9a5a00", 8000, 4000),
    (["restaurant"], 0xE00D, 13, "#c77400", "#9a5a00", 8000, 4000),
    (["fast_food"], 0xE0FD, 13, "#c77400", "#9a5a00", 8000, 4000),
    (["pub", "biergarten", "bar"], 0xE0B2, 13, "#c77400", "#9a5a00", 8000, 4000),
    (["shop"], 0xE01E, 12, "#ac39ac", "#8a2a8a", 8000, 4000),
    (["supermarket"], 0xE0B7, 13, "#ac39ac", "#8a2a8a", 8000, 4000),
    (["school"], 0xE0BC, 13, "#734a08", "#734a08", 8000, 4000),
    (["kindergarten"], 0xE116, 12, "#734a08", "#734a08", 8000, 4000),
    (["clinic", "nursing_home"], 0xE017, 12, "#bf0000", "#a00000", 8000, 4000),
    (["pharmacy"], 0xE017, 12, "#0a8a3a", "#0a6a2a", 8000, 4000),
    (["doctors"], 0xE080, 13, "#bf0000", "#a00000", 8000, 4000),
    (["dentist"], 0xE0C6, 12, "#bf0000", "#a00000", 8000, 4000),
    (["hotel", "motel", "guest_house", "hostel"], 0xE00B, 13, "#0092da", "#0070a8", 8000, 4000),
    (["chalet"], 0xE006, 12, "#0092da", "#0070a8", 8000, 4000),
    (["place_of_worship"], 0xE016, 13, "#000000", "#000000", 8000, 4000),
    (["post_office"], 0xE01D, 12, "#734a08", "#734a08", 8000, 4000),
    (["police"], 0xE0CB, 12, "#734a08", "#734a08", 8000, 4000),
    (["fire_station"], 0xE0D0, 12, "#bf0000", "#a00000", 8000, 4000),
    (["townhall", "public_building"], 0xE0EE, 12, "#734a08", "#734a08", 8000, 4000),
    (["library"], 0xE021, 12, "#734a08", "#734a08", 8000, 4000),
    (["cinema"], 0xE0E4, 12, "#734a08", "#734a08", 8000, 4000),
    (["theatre"], 0xE0E9, 13, "#734a08", "#734a08", 8000, 4000),
    (["bank"], 0xE0D5, 12, "#734a08", "#734a08", 8000, 4000),
    (["fuel"], 0xE00C, 12, "#0092da", "#0070a8", 8000, 4000),
    (["charging_station"], 0xE0DF, 12, "#0092da", "#0070a8", 8000, 4000),
    (["car_rental", "car_sharing", "car_wash", "taxi"], 0xE007, 12, "#0092da", "#0070a8", 8000, 4000),
    (["bicycle_rental"], 0xE008, 12, "#0092da", "#0070a8", 8000, 4000),
    (["sports_centre", "sauna"], 0xE10C, 12, "#0c7a35", "#0c5a25", 8000, 4000),
    (["playground"], 0xE116, 12, "#0c7a35", "#0c5a25", 8000, 4000),
    (["marina"], 0xE012, 12, "#0092da", "#0070a8", 8000, 4000),
    (["tower", "water_tower"], 0xE11B, 12, "#555555", "#555555", 8000, 4000),
    (["artwork"], 0xE004, 11, "#734a08", "#734a08", 8000, 4000),
    (["picnic_site"], 0xE102, 12, "#734a08", "#734a08", 8000, 4000),
    (["spring"], 0xE0F8, 11, "#4a7fb0", "#4a7fb0", 8000, 4000),
    (["parking"], 0xE05F, 11, "#4f8ed0", None, 10000, 0),
    (["toilets"], 0xE0DA, 11, "#734a08", None, 3000, 0),
    (["atm"], 0xE0D5, 10, "#734a08", None, 3000, 0),
    (["post_box"], 0xE01D, 10, "#734a08", None, 3000, 0),
    (["telephone"], 0xE01C, 10, "#734a08", None, 3000, 0),
    (["recycling"], 0xE120, 11, "#0c7a35", None, 3000, 0),
    (["information"], 0xE018, 10, "#734a08", None, 3000, 0),
]


def styles():
    """(layer, list of rules, label rules) in drawing order."""
    out = {}
    out["land/major"] = [
        rule(poly("#add19e"), "not (%s)" % kinds(["glacier"])),
        rule(poly("#ddecec", "#9cc3e0", 1), kinds(["glacier"])),
    ]
    minor = [
        (["park", "garden", "village_green", "recreation_ground"], "#c8facc", None, None),
        (["playground"], "#dffce2", "#a4cfa9", None),
        (["grass", "grassland", "meadow", "golf_course"], "#cdebb0", None, None),
        # ours hatches these from 1:25,000; Mapnik needs an image for a
        # pattern: the plain fill stands in
        (["orchard", "vineyard"], "#aedfa3", None, None),
        (["farmland", "farmyard"], "#eef0d5", None, None),
        (["allotments"], "#c9e1bf", None, None),
        (["commercial"], "#f2dad9", None, None),
        (["retail"], "#ffd6d1", "#e5c1c0", None),
        (["industrial"], "#ebdbe8", None, None),
        (["military"], "#fbe6e6", "#f5a9a9", 50000),
        (["residential"], "#e0dfdf", None, None),
        (["construction", "quarry"], "#e4e1d6", "#c7c7b4", 50000),
        (["cemetery"], "#aacbaf", None, None),
        (["pitch", "sports_centre", "stadium"], "#aae0cb", "#76c8a7", None),
        (["heath", "scrub"], "#d6d99f", None, None),
        (["wetland"], "#d6e8e3", None, None),
        (["bare_rock", "scree"], "#eee5dc", None, None),
        (["sand", "beach"], "#fff1ba", None, None),
    ]
    listed = [k for ks, *_ in minor for k in ks]
    out["land/minor"] = [rule(poly("#e0dfd0"), "not (%s)" % kinds(listed + ["nature_reserve", "parking"]))]
    for ks, f, b, border_below in minor:
        out["land/minor"].append(rule(poly(f), kinds(ks)))
        if b:
            out["land/minor"].append(rule(line(b, 1), kinds(ks), between(0, border_below)))
    out["land/minor"].append(rule(poly("#eeeeee", "#cccccc", 1), kinds(["parking"]), between(0, 50000)))
    out["land/minor"].append(rule(line("#8dc56c", 2), kinds(["nature_reserve"])))
    out["water"] = [rule(poly("#aad3df"))]
    out["waterway"] = []
    for z in ZOOMS:
        out["waterway"].append(rule(line("#aad3df", width((4.2, 13, 40, 100, 250), z), cap="round"),
                                    kinds(["river"]), zoom_range(z)))
        if in_zoom(z, 0, 500000):
            out["waterway"].append(rule(line("#aad3df", metres("5m@2000_40m@300000", z), cap="round"),
                                        kinds(["canal"]), zoom_range(z)))
        if in_zoom(z, 0, 60000):
            out["waterway"].append(rule(line("#aad3df", metres("2m@2000_15m@60000", z), cap="round"),
                                        kinds(["stream"]), zoom_range(z)))
        if in_zoom(z, 0, 25000):
            out["waterway"].append(rule(line("#aad3df", metres("1.5m@2000_8m@25000", z), cap="round"),
                                        kinds(["ditch", "drain"]), zoom_range(z)))
    out["building"] = [rule(poly("#d9d0c9", "#c4b6ab", pt(0.5)), None, between(0, 30000))]
    border = []
    for z in ZOOMS:
        band = width((3.2, 13, 53, 200, 660), z)
        border.append(rule(line("#c7a6c4", band, opacity=0.55) + line("#8d618b", pt(1.2), "6 2 1 2", opacity=0.9),
                           "[level]=2", zoom_range(z)))
    border += [rule(line("#8d618b", pt(1), "5 2 1 2", opacity=0.8), "[level]=4", between(0, 5000000)),
               rule(line("#8d618b", pt(0.8), "6 3", opacity=0.7), "[level]=5 or [level]=6", between(0, 1000000)),
               rule(line("#8d618b", pt(0.7), "4 3", opacity=0.6), "[level]=7 or [level]=8", between(0, 400000))]
    out["railway"] = [
        rule(line("#4a4a4a", pt(3) * 2 + 2), "[bridge]=1", between(0, 50000)),
        rule(line("#6e6e6e", pt(1)), "not (%s)" % kinds(["rail", "subway"]), between(0, 100000)),
        rule(line("#8a8a8a", pt(1.2)), kinds(["rail"]), between(50000)),
        rule(line("#707070", pt(3)) + line("#ffffff", pt(1.5), "4 4"), kinds(["rail"]), between(0, 50000)),
        rule(line("#9a80b8", pt(1.5), "5 3"), kinds(["subway"]), between(0, 50000)),
    ]
    paths = [(["cycleway"], "#2a50e8", 1, "3 1.5", None), (["bridleway"], "#2b8a2b", 1, "3 1.5", None),
             (["steps"], "#fa8072", 2.5, "0.4 0.4", 12000), (["path"], "#b47a55", 0.9, "3 2", None)]
    out["path"] = [rule(line("#7a7a7a", pt(1) * 3 + 2), "[bridge]=1", between(0, 15000)),
                   rule(line("#fa8072", pt(1), "2 1.5"), "not (%s)" % kinds([k for ks, *_ in paths for k in ks]),
                        between(0, 30000))]
    out["path"] += [rule(line(c, pt(w), d), kinds(ks), between(0, below or 30000)) for ks, c, w, d, below in paths]

    def road(name, variants):
        """variants: (kinds, pixels of a zoom or None where not drawn,
        fill, border, share, dash, bridge colour)."""
        rules = []
        listed = [k for v in variants if v[0] for k in v[0]]
        for z in ZOOMS:
            for ks, w_of, fill, border, share, dash, bridge in variants:
                drawn = w_of(z)
                if drawn is None:
                    continue
                w, f, b = drawn if isinstance(drawn, tuple) else (drawn, fill, border)
                filt = kinds(ks) if ks else "not (%s)" % kinds(listed)
                if bridge and in_zoom(z, 0, 25000):
                    rules.append(rule(line(bridge, w * 1.3 + 2), "(%s) and [bridge]=1" % filt, zoom_range(z)))
                rules.append(rule(cased(f, b, w, share, dash) if b else line(f, w, dash), filt, zoom_range(z)))
        out[name] = rules

    def minor_road(z):
        if in_zoom(z, 150000):
            return None
        if in_zoom(z, 40000):
            return metres("31.7m@40000_47.6m@150000", z), "#c9c4bb", None
        return metres("7.9m@2000_21m@10000", z) if in_zoom(z, 0, 10000) else metres("21m@10000_31.7m@40000", z)

    road("road/minor", [
        (["residential", "unclassified", "road"], minor_road, "#ffffff", "#b5b0a8", 0.15, None, "#606060"),
        (["living_street"], lambda z: minor_road(z) if in_zoom(z, 0, 40000) else None, "#ededed", "#c4c4c4",
         0.15, None, "#606060"),
        (["pedestrian"], lambda z: None if in_zoom(z, 50000) else
         metres("7.9m@2000_21m@10000" if in_zoom(z, 0, 10000) else "21m@10000_33m@50000", z), "#dddde8", "#a8a8b8",
         0.15, None, "#606060"),
        (["service"], lambda z: None if in_zoom(z, 25000) else
         metres("4.2m@2000_10.6m@10000" if in_zoom(z, 0, 10000) else "10.6m@10000_12m@25000", z), "#ffffff",
         "#b5b0a8", 0.15, None, "#606060"),
        (["track"], lambda z: None if in_zoom(z, 50000) else pt(1.2 if in_zoom(z, 0, 15000) else 0.8), "#a98c58",
         None, 0, "4 2.5", None),
    ])

    def by_width(anchors, high=None, small=None):
        """The macro's width up to `high`; beyond 1:150,000 with the fill
        `small` and no casing when given."""
        def at(z):
            if high and in_zoom(z, high):
                return None
            w = width(anchors, z)
            return (w, small, None) if small and in_zoom(z, 150000) else w
        return at

    def tertiary(z):
        if in_zoom(z, 300000):
            return None
        if in_zoom(z, 60000):
            return metres("63.5m@60000_119m@300000", z), "#c6c0b6", None
        return width((9.5, 26.5, 53, 99, 200), z)

    road("road/mid", [
        (["secondary"], by_width((10.6, 29, 66, 132, 265), 700000, "#c8cc6a"), "#f7fabf", "#707d05", 0.12, None,
         "#505050"),
        (["secondary_link"], by_width((6.4, 17.5, 40, 80, 160), 700000, "#c8cc6a"), "#f7fabf", "#707d05", 0.12,
         None, "#505050"),
        (["tertiary", "tertiary_link"], tertiary, "#ffffff", "#8f8f8f", 0.12, None, "#505050"),
    ])
    road("road/major", [
        (["motorway"], by_width((12.7, 37, 93, 198, 400), None, "#dc5a7a"), "#e892a2", "#dc2a67", 0.12, None,
         "#404040"),
        (["motorway_link"], by_width((7.6, 22, 50, 100, 200), None, "#dc5a7a"), "#e892a2", "#dc2a67", 0.12, None,
         "#404040"),
        (["trunk"], by_width((12.7, 37, 93, 198, 400), None, "#e8805e"), "#f9b29c", "#c84e2f", 0.12, None,
         "#404040"),
        (["trunk_link"], by_width((7.6, 22, 50, 100, 200), None, "#e8805e"), "#f9b29c", "#c84e2f", 0.12, None,
         "#404040"),
        (["primary_link"], by_width((7, 19, 44, 99, 190), None, "#eaa84e"), "#fcd6a4", "#a06b00", 0.12, None,
         "#404040"),
        (None, by_width((11.6, 31.8, 73, 165, 318), None, "#eaa84e"), "#fcd6a4", "#a06b00", 0.12, None, "#404040"),
    ])

    amenity = []
    for ks, code, size, colour, _, icon_below, _ in POI:
        amenity.append(rule(icon(code, size, colour), kinds(ks), between(0, icon_below)))
    amenity.append(rule(icon(0xE014, 10, "#7a4a20"), kinds(["peak", "volcano"]), between(0, 150000)))
    out["amenity/minor"] = amenity
    out["place/minor"] = []
    out["place/major"] = []

    poi_labels = "".join(
        rule(beside(7.5 if below >= 10000 else 7, label, size), "(%s) and [label]!=''" % kinds(ks), between(0, below))
        for ks, _, size, _, label, _, below in POI if label)
    # ours writes the elevation below the name
    poi_labels += rule(beside(7.5, "#6a3d18", 10).replace("[label]]]>", "[label] + ' ' + [ele] + ' m']]>"),
                       "(%s) and [label]!=''" % kinds(["peak", "volcano"]), between(0, 60000))

    def place(size, colour, bold, low, high, filt):
        return rule(text(size, colour, "point", bold=bold), filt, between(low, high))

    village = "[kind]='village' and [label]!=''"
    capital = village + " and [capital]=1"
    large = village + " and [capital]=0 and [large]=1"
    small = village + " and [capital]=0 and [large]=0"
    places = [
        place(10, "#000000", True, 150000, 5000000, capital), place(11, "#000000", True, 50000, 150000, capital),
        place(13, "#000000", True, 0, 50000, capital),
        place(8.5, "#111111", False, 150000, 1200000, large), place(9.5, "#111111", False, 50000, 150000, large),
        place(11, "#111111", False, 0, 50000, large),
        place(8.5, "#222222", False, 50000, 600000, small), place(10, "#222222", False, 0, 50000, small),
        rule(text(8.5, "#555555", "point", upper=True, spacing=pt(0.68)),
             "([kind]='suburb' or [kind]='quarter') and [label]!=''", between(30000, 150000)),
        rule(text(9.5, "#555555", "point", upper=True, spacing=pt(0.76)),
             "([kind]='suburb' or [kind]='quarter') and [label]!=''", between(0, 30000)),
        place(7.5, "#333333", False, 25000, 100000, "[kind]='hamlet' and [label]!=''"),
        place(8.5, "#333333", False, 0, 25000, "[kind]='hamlet' and [label]!=''"),
        rule(text(7.5, "#5a5a5a", "point", italic=True), "[kind]='locality' and [label]!=''", between(0, 40000)),
        place(7.5, "#555555", False, 0, 25000, "[kind]='isolated_dwelling' and [label]!=''"),
        rule(text(7.5, "#666666", "point", upper=True, spacing=pt(0.45)), "[kind]='neighbourhood' and [label]!=''",
             between(0, 25000)),
    ]
    town = "[kind]='town' and [label]!=''"
    majors = [place(9.5, "#111111", False, 200000, 2000000, town), place(11, "#111111", False, 30000, 200000, town),
              place(13, "#111111", True, 0, 30000, town),
              place(11, "#000000", True, 200000, 20000000, "[kind]='city' and [label]!=''"),
              place(13, "#000000", True, 0, 200000, "[kind]='city' and [label]!=''")]

    labels = {
        "land/major": rule(area_label(8, "#3d6b2d", italic=True), "[label]!=''", between(0, 50000)),
        "land/minor": rule(area_label(7.5, "#5a5a5a"), "[label]!=''", between(0, 25000)),
        "water": rule(area_label(8, "#4a7fb0", italic=True), "[label]!=''", between(0, 150000)),
        "waterway": rule(text(8, "#4a7fb0", "line", italic=True), "[label]!='' and [kind]='river'",
                         between(0, 100000)) + rule(text(7, "#4a7fb0", "line", italic=True),
                                                    "[label]!='' and [kind]='stream'", between(0, 20000)),
        "building": rule(area_label(7, "#5a4f47"), "[label]!=''", between(0, 5000)),
        "railway": rule(text(7, "#505050", "line"), "[label]!=''", between(0, 25000)),
        "path": rule(text(7, "#404040", "line"), "[label]!=''", between(0, 8000)),
        "road/minor": rule(text(7.5, "#333333", "line"), "[label]!='' and not [kind]='track'", between(0, 16000)),
        "road/mid": rule(text(8, "#333333", "line", "[labelref]"), "[labelref]!='' and [kind]='secondary'",
                         between(0, 50000)) + rule(text(7.5, "#333333", "line", "[labelref]"),
                                                   "[labelref]!='' and [kind]='tertiary'", between(0, 25000)),
        "road/major": rule(text(8, "#333333", "line", "[labelref]", bold=True), "[labelref]!=''",
                           between(0, 150000)),
        "amenity/minor": poi_labels,
        "place/minor": "".join(places),
        "place/major": "".join(majors),
    }
    return out, labels, border


def write_style(out_dir, layers, counts, borders):
    shapes, labels, border = styles()
    xml = ['<?xml version="1.0" encoding="utf-8"?>',
           '<Map srs="epsg:3857" background-color="#f2efe9" buffer-size="128">']
    for layer in layers:
        xml.append('<Style name=%s>%s</Style>' % (quoteattr(layer), "".join(shapes[layer])))
        xml.append('<Style name=%s>%s</Style>' % (quoteattr(layer + " labels"), labels[layer]))
    xml.append('<Style name="border">%s</Style>' % "".join(border))

    def layer_xml(layer, style):
        file = os.path.join(out_dir, layer.replace("/", "_"))
        return ('<Layer name=%s srs="epsg:3857"><StyleName>%s</StyleName><Datasource>'
                '<Parameter name="type">shape</Parameter><Parameter name="file">%s</Parameter>'
                '<Parameter name="encoding">utf-8</Parameter></Datasource></Layer>' %
                (quoteattr(style), style, file))
    # The shapes in our drawing order, the borders after the buildings.
    for layer in layers:
        if shapes[layer] and counts[layer]:
            xml.append(layer_xml(layer, layer))
        if layer == "building" and borders:
            xml.append(layer_xml("border", "border"))
    # Then the labels and icons, the first placed keeping its place, in the
    # order of our label priorities: places, stations and summits with the
    # points of interest, roads, water, then land and buildings.
    order = ["place/major", "place/minor", "amenity/minor", "road/major", "road/mid", "water", "waterway",
             "road/minor", "railway", "path", "land/major", "land/minor", "building"]
    xml += [layer_xml(layer, layer + " labels") for layer in order if counts.get(layer)]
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
    rules, centres, layers = read_rules()
    counts, borders = make_shapefiles(extract, out_dir, rules, centres, layers)
    write_style(out_dir, layers, counts, borders)
    if counts_file:
        check_counts(counts, counts_file)


if __name__ == "__main__":
    main()
