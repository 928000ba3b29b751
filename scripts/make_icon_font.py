"""Builds the icon font "Vozido Icons" (VozidoIcons.ttf) from the glyph
sources in font/icons, with FontForge:

    fontforge -lang=py -script scripts/make_icon_font.py font/icons OUTPUT.ttf

Each source is an SVG picture on a 1000 x 1000 grid. Filled or stroked
elements are ink; elements filled white are cut out of the ink. Every
picture is used in five forms: plain, cut out of a disc, cut out of a
rounded square, inside a ring, and standing on a bar. The first 35 pictures
(01 to 35, the pushpins' glyphs, which saved pushpins keep by code point)
give the code points U+E003 to U+E0B1 in this order: all pictures plain,
then all of them in each further form. The pictures of the map's points of
interest (36 on) follow from U+E0B2, each picture's five forms in a row, so
that adding one moves no code point of another.

The font has TrueType (quadratic) outlines only: the engine reads no CFF
fonts. Every glyph is 1060 units wide on an em of 1000 and lies between 50
and 1010 across and between -460 and 500 up, so that at 32 pixels drawn on
a baseline 18 pixels down a 36-pixel square it keeps a pixel clear of each
edge.
"""

import os
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import fontforge
import psMat

SVG_NAMESPACE = "http://www.w3.org/2000/svg"
FIRST_CODE = 0xE003
PUSHPIN_PICTURES = 35
FORMS = ("plain", "disc", "square", "ring", "bar")
ADVANCE = 1060
LEFT = 50
TOP = 500
SIZE = 960


def is_cut(element):
    fill = (element.get("fill") or "").lower()
    stroke = (element.get("stroke") or "").lower()
    return fill in ("white", "#fff", "#ffffff") or stroke in ("white", "#fff", "#ffffff")


def split_source(path, directory):
    """Writes the ink and the cut elements of a source to two SVG files;
    the cut file is None when the source cuts nothing."""
    ElementTree.register_namespace("", SVG_NAMESPACE)
    tree = ElementTree.parse(path)
    root = tree.getroot()
    shapes = list(root)
    files = []
    for cut in (False, True):
        for child in list(root):
            root.remove(child)
        chosen = [s for s in shapes if is_cut(s) == cut]
        for shape in chosen:
            if cut:
                # FontForge imports what is painted: paint the cut black.
                shape = ElementTree.fromstring(ElementTree.tostring(shape))
                if shape.get("fill", "").lower() not in ("", "none"):
                    shape.set("fill", "black")
                if shape.get("stroke", "").lower() not in ("", "none"):
                    shape.set("stroke", "black")
            root.append(shape)
        if not chosen:
            files.append(None)
            continue
        name = os.path.join(directory, ("cut-" if cut else "ink-") + os.path.basename(path))
        tree.write(name)
        files.append(name)
    return files


def imported_layer(font, path):
    """The outlines of an SVG file on the 1000-unit grid, y up, the grid's
    top at the font's ascent."""
    glyph = font.createChar(-1, "scratch")
    glyph.clear()
    glyph.importOutlines(path)
    glyph.removeOverlap()
    layer = glyph.foreground.dup()
    glyph.clear()
    return layer


def subtract(font, ink, cut):
    """The ink without the cut. FontForge's exclude removes the glyph's own
    area from the layer it is given, so the cut is the glyph."""
    glyph = font.createChar(-1, "scratch")
    glyph.clear()
    glyph.foreground = cut
    glyph.removeOverlap()
    glyph.exclude(ink)
    layer = glyph.foreground.dup()
    glyph.clear()
    return layer


def cut_out(font, shape, picture):
    """The shape with the picture, which must lie inside it, cut out: the
    picture's contours are added the other way round, so that under the
    non-zero rule its ink becomes holes and its holes ink again."""
    glyph = font.createChar(-1, "scratch")
    glyph.clear()
    glyph.foreground = picture
    glyph.removeOverlap()
    glyph.correctDirection()
    layer = fontforge.layer()
    layer += shape
    for contour in glyph.foreground:
        reversed_contour = contour.dup()
        reversed_contour.reverseDirection()
        layer += reversed_contour
    glyph.clear()
    return layer


def circle(cx, cy, r):
    """A circle of four cubic arcs, clockwise with y up."""
    k = 0.5522847498 * r
    contour = fontforge.contour()
    contour.moveTo(cx, cy + r)
    contour.cubicTo((cx + k, cy + r), (cx + r, cy + k), (cx + r, cy))
    contour.cubicTo((cx + r, cy - k), (cx + k, cy - r), (cx, cy - r))
    contour.cubicTo((cx - k, cy - r), (cx - r, cy - k), (cx - r, cy))
    contour.cubicTo((cx - r, cy + k), (cx - k, cy + r), (cx, cy + r))
    contour.closed = True
    return contour


def rounded_square(x0, y0, x1, y1, r):
    k = 0.5522847498 * r
    c = fontforge.contour()
    c.moveTo(x0 + r, y1)
    c.lineTo(x1 - r, y1)
    c.cubicTo((x1 - r + k, y1), (x1, y1 - r + k), (x1, y1 - r))
    c.lineTo(x1, y0 + r)
    c.cubicTo((x1, y0 + r - k), (x1 - r + k, y0), (x1 - r, y0))
    c.lineTo(x0 + r, y0)
    c.cubicTo((x0 + r - k, y0), (x0, y0 + r - k), (x0, y0 + r))
    c.lineTo(x0, y1 - r)
    c.cubicTo((x0, y1 - r + k), (x0 + r - k, y1), (x0 + r, y1))
    c.closed = True
    return c


def layer_of(*contours):
    layer = fontforge.layer()
    for contour in contours:
        layer += contour
    return layer


def placed(layer, scale, dx, dy):
    """The layer scaled about the grid's centre (500, ascent - 500) and
    moved."""
    copy = layer.dup()
    copy.transform(psMat.compose(psMat.translate(-500, -CENTRE_Y), psMat.scale(scale)))
    copy.transform(psMat.translate(500 + dx, CENTRE_Y + dy))
    return copy


def union(font, *layers):
    glyph = font.createChar(-1, "scratch")
    glyph.clear()
    combined = fontforge.layer()
    for layer in layers:
        for contour in layer:
            combined += contour
    glyph.foreground = combined
    glyph.removeOverlap()
    result = glyph.foreground.dup()
    glyph.clear()
    return result


def form(font, picture, kind):
    """A picture (a layer on the grid) in one of the five forms."""
    if kind == "plain":
        return picture
    if kind == "disc":
        return cut_out(font, circle(500, CENTRE_Y, 500), placed(picture, 0.6, 0, 0))
    if kind == "square":
        square = rounded_square(20, CENTRE_Y - 480, 980, CENTRE_Y + 480, 160)
        return cut_out(font, square, placed(picture, 0.62, 0, 0))
    if kind == "ring":
        ring = subtract(font, layer_of(circle(500, CENTRE_Y, 500)), layer_of(circle(500, CENTRE_Y, 420)))
        return union(font, ring, placed(picture, 0.56, 0, 0))
    if kind == "bar":
        bar = layer_of(rounded_square(60, CENTRE_Y - 500, 940, CENTRE_Y - 400, 40))
        return union(font, bar, placed(picture, 0.82, 0, 90))
    raise ValueError(kind)


def main():
    global CENTRE_Y
    if len(sys.argv) != 3:
        sys.stderr.write("usage: fontforge -lang=py -script make_icon_font.py SOURCE_FOLDER OUTPUT.ttf\n")
        return 2
    source_folder, output = sys.argv[1], sys.argv[2]
    sources = sorted(f for f in os.listdir(source_folder) if f.endswith(".svg"))
    numbers = [int(f.split("-", 1)[0]) for f in sources]
    if numbers != list(range(1, len(sources) + 1)) or len(sources) < PUSHPIN_PICTURES:
        sys.stderr.write("make_icon_font: the sources must be numbered 01 on without gaps, at least %d of them\n" %
                         PUSHPIN_PICTURES)
        return 1

    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.em = 1000
    font.ascent = 800
    font.descent = 200
    font.fontname = "VozidoIcons"
    font.familyname = "Vozido Icons"
    font.fullname = "Vozido Icons"
    font.weight = "Regular"
    font.version = "1.0"
    font.copyright = "Pictograms drawn for Veldspire Zure"
    font.os2_winascent = 560
    font.os2_windescent = 520
    font.os2_typoascent = 500
    font.os2_typodescent = -500
    font.os2_typolinegap = 0
    font.hhea_ascent = 560
    font.hhea_descent = -520
    font.hhea_linegap = 0
    CENTRE_Y = font.ascent - 500

    pictures = []
    with tempfile.TemporaryDirectory() as scratch:
        for source in sources:
            ink_file, cut_file = split_source(os.path.join(source_folder, source), scratch)
            ink = imported_layer(font, ink_file)
            if cut_file:
                ink = subtract(font, ink, imported_layer(font, cut_file))
            pictures.append((os.path.splitext(source)[0].split("-", 1)[1], ink))

    # The grid (0..1000 across, ascent - 1000..ascent up) onto the glyph box.
    scale = SIZE / 1000.0
    to_box = psMat.compose(psMat.translate(0, -font.ascent),
                           psMat.compose(psMat.scale(scale), psMat.translate(LEFT, TOP)))
    def add_glyph(code, name, picture, kind):
        layer = form(font, picture, kind)
        layer.transform(to_box)
        glyph = font.createChar(code, "icon_" + name + ("" if kind == "plain" else "_" + kind))
        glyph.foreground = layer
        # The forms are made without overlaps; only the direction of each
        # contour is set from its nesting.
        glyph.correctDirection()
        glyph.round()
        glyph.width = ADVANCE

    code = FIRST_CODE
    for kind in FORMS:
        for name, picture in pictures[:PUSHPIN_PICTURES]:
            add_glyph(code, name, picture, kind)
            code += 1
    for name, picture in pictures[PUSHPIN_PICTURES:]:
        for kind in FORMS:
            add_glyph(code, name, picture, kind)
            code += 1
    if "scratch" in font:
        font.removeGlyph("scratch")

    font.selection.all()
    font.canonicalContours()
    font.generate(output, flags=("opentype", "no-hints"))
    return 0


CENTRE_Y = 300

if __name__ == "__main__":
    sys.exit(main())
