// Notices: the copyright line, legend notices and the manager that holds
// them.
#include "draw/veldspire_notice.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/veldspire_rect.h"
#include "draw/veldspire_legend.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_navigation_state.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_text.h"
#include "graphics/veldspire_typeface.h"

namespace VeldspireCore {

namespace {

// The copyright line: 5 points, light grey, 2 pixels from the bottom-right
// corner.
constexpr int KCopyrightSize = 5;
constexpr uint32_t KCopyrightColor = 0xFFAAAAAA;
constexpr int32_t KCopyrightInset = 2;
// A text is made no smaller than this to fit.
constexpr int KSmallestNoticeSize = 4;

// The font size in pixels of `points` on the map.
double NoticeFontPixels(const CMap& map, int points) { return std::round(points / map.PixelSize()); }

// Measures the text without drawing it.
TextMetrics MeasureNotice(Font& font, const MString& text, const TextParam& param) {
  TextMetrics metrics;
  font.DrawText(nullptr, text, PointFP(0, 0), param, metrics);
  return metrics;
}

bool NoticeFits(const TextMetrics& metrics, const CMap& map) {
  return std::ceil(metrics.advanceLength) + 1 < map.DisplayWidth();
}

// The bitmap of the context, leaving it a one-pixel bitmap.
std::unique_ptr<Bitmap> TakeNoticeBitmap(GraphicsContext& gc) {
  return gc.SwapBitmap(std::make_unique<Bitmap>(BitmapType::KColor32Bit, 1, 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// CNotice

CNotice::~CNotice() = default;

std::shared_ptr<ThreadSafeNavigationState> CNotice::NavigationState() const { return nullptr; }

void CNotice::CreateBitmap(const CMap& map, const MString& text, int size, Color textColor, Color backgroundColor) {
  Font font(map.Engine(), FontSpec());
  TextParam param;
  String working(text);
  font.spec.instance.SetToSize(NoticeFontPixels(map, size));
  TextMetrics metrics = MeasureNotice(font, working, param);
  while (size > KSmallestNoticeSize) {
    if (NoticeFits(metrics, map)) break;
    if (const AbbreviationDictionary* abbreviations = map.EngineServices().noticeAbbreviations) {
      String shortened(working);
      shortened.Abbreviate(*abbreviations, false);
      const TextMetrics shortMetrics = MeasureNotice(font, shortened, param);
      if (NoticeFits(shortMetrics, map)) {
        working = std::move(shortened);
        metrics = shortMetrics;
        break;
      }
    }
    size--;
    font.spec.instance.SetToSize(NoticeFontPixels(map, size));
    metrics = MeasureNotice(font, working, param);
  }

  // The copy in the text colour lies one pixel right of and below the
  // white one: the bitmap is one pixel wider and taller than the text so
  // that its last column and row are kept.
  const Rect& bounds = metrics.bounds;
  const int32_t width = static_cast<int32_t>(std::max<int64_t>(bounds.Width(), 0)) + 1;
  const int32_t height = static_cast<int32_t>(std::max<int64_t>(bounds.Height(), 0)) + 1;
  const PointFP origin(-bounds.minX, -bounds.minY);
  C32BitColorBitmapGraphicsContext gc(map.Engine(), width, height);
  if (backgroundColor.Alpha() > 0) {
    gc.SetColor(backgroundColor);
    gc.DrawRect(Rect(0, 0, width, height));
  }
  TextMetrics drawn;
  gc.SetColor(Color(0xFFFFFFFF));
  font.DrawText(&gc, working, origin, param, drawn);
  gc.SetColor(textColor);
  font.DrawText(&gc, working, PointFP(origin.x + 1, origin.y + 1), param, drawn);
  positionedBitmap.bitmap = TakeNoticeBitmap(gc);
}

// ---------------------------------------------------------------------------
// CCopyrightNotice

const PositionedBitmap& CCopyrightNotice::GetBitmap(CMap& map) {
  if (!positionedBitmap.bitmap || map.DisplayWidth() != m_width || map.DisplayHeight() != m_height) {
    try {
      CreateBitmap(map, m_text, KCopyrightSize, Color(KCopyrightColor), Color(0));
    } catch (const Result&) {
      // A map whose engine has no font to write with (a copy made without
      // fonts) shows no copyright line, rather than failing every notice
      // draw; a later map with fonts makes the line.
      positionedBitmap = PositionedBitmap();
      m_width = m_height = 0;
      return positionedBitmap;
    }
    m_width = map.DisplayWidth();
    m_height = map.DisplayHeight();
    const Bitmap& bitmap = *positionedBitmap.bitmap;
    positionedBitmap.position = Point(m_width - int32_t(bitmap.Width()) - KCopyrightInset,
                                      m_height - int32_t(bitmap.Height()) - KCopyrightInset);
  }
  return positionedBitmap;
}

// ---------------------------------------------------------------------------
// CLegendNotice

CLegendNotice::CLegendNotice(std::shared_ptr<VeldspireCore::Legend> legend, const NoticePosition& position)
    : m_legend(std::move(legend)),
      m_width(position.width.value),
      m_widthUnit(position.width.unit),
      m_anchor(position.anchor),
      m_xOffset(m_legend->Pixels(position.xInset.value, position.xInset.unit)),
      m_yOffset(m_legend->Pixels(position.yInset.value, position.yInset.unit)) {}

std::shared_ptr<ThreadSafeNavigationState> CLegendNotice::NavigationState() const {
  return m_legend->NavigationState();
}

void CLegendNotice::Render(CMap& map, const Point& position) {
  Result result;
  // The legend reads the map the notice is drawn for, which belongs to the
  // drawing thread, not the map it was made with.
  positionedBitmap.bitmap = m_legend->CreateBitmap(result, map, m_width, m_widthUnit.c_str(), position, 0);
  m_renderedAt = position;
}

Point CLegendNotice::Place(const CMap& map, int32_t w, int32_t h) const {
  const int32_t W = map.DisplayWidth();
  const int32_t H = map.DisplayHeight();
  const int32_t x = m_xOffset;
  const int32_t y = m_yOffset;
  switch (m_anchor) {
    case NoticeAnchor::TopLeft:
      return Point(x, y);
    case NoticeAnchor::TopRight:
      return Point(W - w - x, y);
    case NoticeAnchor::BottomLeft:
      return Point(x, H - h - y);
    case NoticeAnchor::BottomRight:
      return Point(W - w - x, H - h - y);
    case NoticeAnchor::TopCentre:
      return Point((W - w) / 2 + x, y);
    case NoticeAnchor::RightCentre:
      return Point(W - w - x, (H - h) / 2 + y);
    case NoticeAnchor::LeftCentre:
      return Point(x, (H - h) / 2 + y);
    case NoticeAnchor::BottomCentre:
      return Point((W - w) / 2 + x, H - h - y);
    case NoticeAnchor::Centre:
      return Point((W - w) / 2 + x, (H - h) / 2 + y);
  }
  return positionedBitmap.position;
}

const PositionedBitmap& CLegendNotice::GetBitmap(CMap& map) {
  const double scale = std::max(5000.0, map.ScaleDenominator());
  const double scaleInView = map.ScaleDenominatorInView();
  const BlendStyleSet& blendStyles = map.CurrentBlendStyleSet();
  const uint32_t serial = m_legend->Serial();
  const bool current = positionedBitmap.bitmap && scale == m_scale && scaleInView == m_scaleInView &&
                       serial == m_serial &&
                       std::equal(blendStyles.begin(), blendStyles.end(), m_blendStyles.begin(), m_blendStyles.end());
  if (!current) {
    m_scale = scale;
    m_scaleInView = scaleInView;
    m_blendStyles.assign(blendStyles.begin(), blendStyles.end());
    m_serial = serial;
    Render(map, positionedBitmap.position);
  }
  const Bitmap& bitmap = *positionedBitmap.bitmap;
  positionedBitmap.position = Place(map, int32_t(bitmap.Width()), int32_t(bitmap.Height()));
  // A scale bar measures the ground where it is shown.
  if (m_legend->HasScale() && positionedBitmap.position != m_renderedAt) Render(map, positionedBitmap.position);
  return positionedBitmap;
}

// ---------------------------------------------------------------------------
// CNoticeManager

void CNoticeManager::SetCopyrightNotice(const String& text) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const uint32_t key = uint32_t(NoticeKey::Copyright);
  if (text.IsEmpty()) {
    m_notices.erase(key);
    return;
  }
  auto notice = std::make_unique<CCopyrightNotice>(text);
  std::unique_ptr<CNotice>& slot = m_notices[key];
  if (slot) {
    notice->enabled = slot->enabled;
    notice->drawnAutomatically = slot->drawnAutomatically;
  }
  slot = std::move(notice);
}

void CNoticeManager::SetLegend(std::shared_ptr<Legend> legend, const NoticePosition& position, NoticeKey key) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  const uint32_t k = uint32_t(key);
  if (!legend) {
    m_notices.erase(k);
    return;
  }
  auto notice = std::make_unique<CLegendNotice>(legend, position);
  std::unique_ptr<CNotice>& slot = m_notices[k];
  if (slot) {
    notice->enabled = slot->enabled;
    notice->drawnAutomatically = slot->drawnAutomatically;
    if (std::shared_ptr<ThreadSafeNavigationState> state = slot->NavigationState())
      legend->SetNavigationState(std::move(state));
  }
  slot = std::move(notice);
}

}  // namespace VeldspireCore
