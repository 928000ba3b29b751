// Legend: drawing a legend into a bitmap. Sample objects are put into the
// legend framework's in-memory map and drawn by it with its style sheet at
// a scale taken from the main map; text, the turn instruction with its
// diagram, the scale bar and the height profile are drawn directly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "base/veldspire_number.h"
#include "base/veldspire_point.h"
#include "base/veldspire_rect.h"
#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_navigation_state.h"
#include "framework/veldspire_framework.h"
#include "geometry/veldspire_contour.h"
#include "geometry/veldspire_geometry.h"
#include "geometry/veldspire_geometry_object.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_blend_style.h"
#include "graphics/veldspire_text.h"
#include "mapdata/veldspire_map_object.h"
#include "routing/veldspire_route.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_object_style.h"

namespace VeldspireCore {

namespace {

// The blend style of the main map that tints legends.
const Text& LegendBlendStyleName() {
  static const Text name(u"[legend]");
  return name;
}

// The in-memory map of a framework.
constexpr uint32_t KLegendSampleMap = 0;

// Throws the code of a failed framework call.
void CheckLegendCall(Result result) {
  if (result) throw result;
}

// The bitmap of the context, leaving it a one-pixel bitmap.
std::unique_ptr<Bitmap> TakeLegendBitmap(GraphicsContext& gc) {
  return gc.SwapBitmap(std::make_unique<Bitmap>(BitmapType::KColor32Bit, 1, 1));
}

// The colour of a route line in the style, or of a route polygon; 0 when
// neither would be drawn in a visible colour.
Color StyledRouteColor(CMap& map, const String& attributes) {
  const CMapDrawParam param;
  const Text layer(u"route");
  const TObjectStyle* style = nullptr;
  Color color;
  if (map.ObjectWouldBeDrawn(param, 0, MapObjectType::Line, layer, FeatureInfo(), attributes, &style) && style) {
    color = style->line.color.color;
    if (color.Alpha() == 0) color = style->line.borderColor.color;
  }
  if (color.Alpha() != 0) return color;
  style = nullptr;
  if (map.ObjectWouldBeDrawn(param, 0, MapObjectType::Polygon, layer, FeatureInfo(), attributes, &style) && style) {
    color = style->fill.color;
    if (color.Alpha() == 0) color = style->border.color;
  }
  return color;
}

}  // namespace

// What one draw works out about its lines.
struct Legend::TLegendLayout {
  struct TLine {
    std::unique_ptr<CTextBox> box;
    int32_t height = 0;
  };
  std::vector<TLine> lines;
  int32_t width = 0;   // W
  int32_t height = 0;  // H
  int32_t labelColumn = 0;
  int32_t sampleWidth = 0;
  // The turn diagram and the width of its column (0 without one).
  Bitmap diagram;
  int32_t diagramColumn = 0;
};

std::unique_ptr<Bitmap> Legend::CreateBitmap(Result& result, double width, const char* unit, const Point& position,
                                             uint32_t scale) {
  result = KErrorNone;
  const std::shared_ptr<CMap> map = m_mainMap.lock();
  if (!map) return std::make_unique<Bitmap>();
  return CreateBitmap(result, *map, width, unit, position, scale);
}

std::unique_ptr<Bitmap> Legend::CreateBitmap(Result& result, CMap& map, double width, const char* unit,
                                             const Point& position, uint32_t scale) {
  result = KErrorNone;
  const Color background = m_settings.backgroundColor;
  const Color border = m_settings.borderColor;
  std::unique_ptr<Bitmap> bitmap;
  try {
    bitmap = DrawBitmap(result, map, width, unit, position, scale);
  } catch (...) {
    result = CurrentExceptionResult();
    bitmap.reset();
  }
  m_settings.backgroundColor = background;
  m_settings.borderColor = border;
  if (!bitmap || result) bitmap = std::make_unique<Bitmap>();
  return bitmap;
}

void Legend::UpdateRouteData(CMap& map, const std::shared_ptr<Route>& route, uint32_t routeSerial) {
  if (m_settings.hasHeightProfileLine) {
    m_heightProfile.clear();
    if (route) {
      try {
        m_heightProfile = map.HeightProfile(*route, 0);
      } catch (...) {
        // A route without known heights shows no profile; the legend is
        // drawn all the same.
        m_heightProfile.clear();
      }
    }
  }
  if (route) {
    String attributes;
    attributes.SetAttribute(String("_route:profile_name"), String(route->Profile.Name));
    m_routeColor = StyledRouteColor(map, attributes);
  }
  m_heightProfileRouteSerial = routeSerial;
}

std::unique_ptr<Bitmap> Legend::DrawBitmap(Result& result, CMap& map, double width, const char* unit,
                                           const Point& position, uint32_t scale) {
  if (m_lines.empty() || width < 0) return nullptr;

  // The main map's "[legend]" blend style tints the legend; the samples
  // are drawn with the same blend set as the map.
  Color textBlend;
  const BlendStyleSet& blendSet = map.CurrentBlendStyleSet();
  if (const BlendStyle* blend = blendSet.FindStyle(LegendBlendStyleName())) {
    m_settings.backgroundColor.Blend(blend->mainColor);
    m_settings.borderColor.Blend(blend->borderColor);
    textBlend = blend->textColor;
  }
  m_framework->SetBlendStyle(&blendSet);

  uint64_t deleted = 0;
  CheckLegendCall(m_framework->DeleteMapObjects(KLegendSampleMap, 0, UINT64_MAX, deleted, String()));

  TLegendLayout layout;
  layout.width = Pixels(width, unit);
  if (layout.width < 0) return nullptr;
  const int32_t W = layout.width;
  const int32_t margin = m_settings.marginWidth;
  const double sampleScale = scale ? double(scale) : map.ScaleDenominatorInView();
  if (const Result set = m_framework->SetScaleDenominator(std::max(4000.0, sampleScale))) throw set;

  // One snapshot of the navigation state; the route serial is read first,
  // so that a route arriving meanwhile is taken up by the next draw.
  const std::shared_ptr<ThreadSafeNavigationState> state = NavigationState();
  const uint32_t routeSerial = state->RouteSerial();
  const LegendNavigationState snapshot = state->Get();
  if ((m_settings.hasTurnLine || m_settings.hasHeightProfileLine) && m_heightProfileRouteSerial != routeSerial)
    UpdateRouteData(map, snapshot.route, routeSerial);

  const std::shared_ptr<CEngine>& engine = m_framework->Map()->Engine();
  const std::string locale = m_framework->Locale();
  CMap& sampleMap = *m_framework->Map();
  const CMapDrawParam& sampleParam = *m_framework->DrawParam();
  const double scaleInView = map.ScaleDenominatorInView();

  layout.lines.resize(m_lines.size());
  for (size_t i = 0; i < m_lines.size(); i++) {
    LegendObjectParam& line = m_lines[i];
    if (line.turnLine && snapshot.route) {
      const RouteProfile& profile = snapshot.route->Profile;
      if (snapshot.instruction.IsEmpty())
        line.label = snapshot.firstTurn.CreateInstructions(
            engine, profile, locale.c_str(), line.metric, line.abbreviate, nullptr, snapshot.state,
            &snapshot.secondTurn, snapshot.distanceToDestination, snapshot.timeToDestination);
      else
        line.label = snapshot.instruction;
      if (snapshot.state == VeldspireCore::NavigationState::Turn) {
        const int32_t size = std::max(Pixels(21, "pt"), 3 * RoundToInt32(line.font.instance.size));
        layout.diagram = snapshot.firstTurn.Diagram(engine, profile, size, m_routeColor);
        layout.diagramColumn = std::max(size / 12, margin) + int32_t(layout.diagram.Width());
      }
    }

    if (line.objectType == KLegendNoObject) {
      line.shown = true;
    } else {
      line.shown = sampleMap.ObjectWouldBeDrawn(sampleParam, 0, line.objectType, line.layer, line.featureInfo,
                                                line.stringAttributes, nullptr);
    }
    if (line.turnLine) line.shown = line.shown && (!line.label.IsEmpty() || layout.diagramColumn > 0);
    if (line.heightProfileLine) line.shown = line.shown && !m_heightProfile.empty();
    if (!line.shown) continue;

    TLegendLayout::TLine& laid = layout.lines[i];
    const int32_t wrap = W - 2 * margin - (line.turnLine ? layout.diagramColumn : 0);
    laid.box = line.CreateTextBox(engine, locale, wrap, scaleInView);
    laid.height = std::max(laid.box->height, line.minHeight);
    if (line.turnLine) laid.height = std::max(laid.height, int32_t(layout.diagram.Height()));
    layout.height += laid.height;
  }
  if (layout.height == 0) return nullptr;

  // The label column, left of the samples.
  int32_t L = 0;
  for (size_t i = 0; i < m_lines.size(); i++) {
    const LegendObjectParam& line = m_lines[i];
    const TLegendLayout::TLine& laid = layout.lines[i];
    if (!laid.box) continue;
    if (line.scaleLine || line.heightProfileLine) {
      L = std::max(L, RoundToInt32(m_settings.pixelsPerMetre * 0.02) - W);
    } else {
      int32_t text = laid.box->width + (line.turnLine ? layout.diagramColumn : 0);
      text += line.objectType == KLegendNoObject ? -W : margin;
      L = std::max(L, text);
    }
  }
  layout.labelColumn = L;
  layout.sampleWidth = W - L - 2 * margin;
  // A legend too narrow for its labels still draws them; its sample map
  // keeps the smallest size a view has.
  if (const Result resized =
          m_framework->Resize(std::max(layout.sampleWidth, 1), std::clamp(layout.height, 1, Framework::KMaxViewSize)))
    throw resized;
  InsertSamples(layout);

  const int32_t H = layout.height + 2 * margin;
  C32BitColorBitmapGraphicsContext gc(engine, W, H);
  if (m_settings.borderWidth == 0 && m_settings.borderRadius == 0) {
    gc.SetColor(m_settings.backgroundColor);
    gc.DrawRect(Rect(0, 0, W, H));
  } else {
    const int32_t bw = m_settings.borderWidth;
    Contour band;
    band.MakeRoundedRectangle(32.0 * bw, 32.0 * H, 64.0 * W - 32.0 * bw, 32.0 * H, 64.0 * (H - bw),
                              64.0 * m_settings.borderRadius);
    CircularPen pen;
    pen.width = bw;
    pen.cap = LineCap::Round;
    pen.join = LineJoin::Round;
    pen.miterLimit = 2;
    gc.SetPen(pen);
    gc.SetColor(m_settings.backgroundColor);
    gc.DrawShapeAndStroke(band, Paint(m_settings.borderColor), nullptr);
  }

  // The samples, drawn by the legend framework's map.
  {
    C32BitColorBitmapGraphicsContext sampleGc(engine, std::max(layout.sampleWidth, 1), std::max(layout.height, 1));
    try {
      sampleMap.Draw(sampleGc, m_framework->DrawParam());
    } catch (...) {
      result = CurrentExceptionResult();
      return nullptr;
    }
    gc.SetAlpha(255);
    gc.DrawBitmap(*sampleGc.Bitmap(), Point(L + margin, margin));
  }

  int32_t y = margin;
  for (size_t i = 0; i < m_lines.size(); i++) {
    const LegendObjectParam& line = m_lines[i];
    TLegendLayout::TLine& laid = layout.lines[i];
    if (!line.shown || !laid.box) continue;
    if (line.scaleLine) {
      if (DrawScale(gc, map, line, margin, y, W - 2 * margin, textBlend, position)) y += laid.height;
      continue;
    }
    if (line.heightProfileLine) {
      if (DrawHeightProfile(gc, map, line, margin, y, W - 2 * margin, textBlend)) y += laid.height;
      continue;
    }
    if (laid.box->width != 0) {
      const int32_t d = line.turnLine ? layout.diagramColumn : 0;
      int32_t o = 0;
      if (line.alignment == Align::Center || line.alignment == Align::Right) {
        const int32_t available = line.objectType == KLegendNoObject ? W - 2 * margin : L - margin;
        o = available - (laid.box->width + d);
        if (line.alignment == Align::Center) o /= 2;
      }
      if (line.turnLine && layout.diagramColumn > 0) {
        gc.SetAlpha(255);
        gc.DrawBitmap(layout.diagram, Point(o + margin, (laid.height - int32_t(layout.diagram.Height())) / 2 + y));
      }
      Color color = line.font.color;
      if (textBlend.Alpha() != 0) color.Blend(textBlend);
      laid.box->font.color = color;
      gc.SetColor(color);
      const TextParam param;
      laid.box->Draw(gc, param, Point(o + margin + d, laid.height / 2 + y + RoundToInt32(line.font.instance.size) / 12),
                     Point(0, 0), false, nullptr);
    }
    y += laid.height;
  }
  return TakeLegendBitmap(gc);
}

void Legend::InsertSamples(const TLegendLayout& layout) {
  const int32_t M = layout.sampleWidth;
  const int32_t W = layout.width;
  const int32_t margin = m_settings.marginWidth;
  // Every sample is placed in display pixels of the legend framework.
  auto insert = [this](const LegendObjectParam& line, std::vector<OutlinePointFP> points, bool closed) {
    Geometry geometry;
    geometry.coordType = CoordType::Display;
    geometry.contours[0] = std::move(points);
    geometry.closed = closed;
    uint64_t id = 0;
    CheckLegendCall(m_framework->InsertMapObject(KLegendSampleMap, line.layer, geometry, line.stringAttributes,
                                                 line.featureInfo, id, false));
  };

  int32_t top = 0;
  for (size_t i = 0; i < m_lines.size(); i++) {
    const LegendObjectParam& line = m_lines[i];
    const int32_t lineTop = top;
    top += layout.lines[i].height;
    if (!line.shown || line.objectType == KLegendNoObject) continue;
    const int32_t y = line.minHeight / 2 + lineTop;
    switch (line.objectType) {
      case MapObjectType::Point: {
        const bool plain = line.stringAttributes.IsEmpty();
        const double x = plain ? M / 2 : M / 4 + margin;
        const double at = plain ? y : y + Pixels(4, "pt");
        uint64_t id = 0;
        CheckLegendCall(m_framework->InsertPointMapObject(KLegendSampleMap, line.layer, x, at, CoordType::Display,
                                                          line.stringAttributes, line.featureInfo, id, false));
        break;
      }
      case MapObjectType::Line: {
        // Running off both sides of the sample area.
        const int32_t overhang = Pixels(24, "pt");
        insert(line, {OutlinePointFP(-overhang, y), OutlinePointFP(M + overhang, y)}, false);
        break;
      }
      case MapObjectType::Polygon: {
        // A third of the whole width wide; rotated, a square that fits
        // the line's height.
        const double r = m_settings.polygonRotation;
        double hh = line.minHeight * 0.5 - Pixels(1, "pt");
        double hw = W / 3;
        if (r != 0) {
          hh = hh / (std::sin(r) + std::cos(r));
          hw = hh;
        }
        const double c = M / 2;
        const double sr = std::sin(r);
        const double cr = std::cos(r);
        std::vector<OutlinePointFP> corners;
        for (const PointFP& corner : {PointFP(-hw, hh), PointFP(hw, hh), PointFP(hw, -hh), PointFP(-hw, -hh)})
          corners.emplace_back(c + corner.x * cr - corner.y * sr, y + corner.x * sr + corner.y * cr);
        insert(line, std::move(corners), true);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace VeldspireCore
