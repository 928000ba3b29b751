// CMap: the notices drawn over the map, through the shared notice manager.
#include <mutex>

#include "base/veldspire_rect.h"
#include "draw/veldspire_map.h"
#include "draw/veldspire_notice.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "mapdata/veldspire_map_data.h"

namespace VeldspireCore {

namespace {

// Sets the enabled flag of the notice of the key when it exists.
void EnableMapNotice(CNoticeManager& manager, NoticeKey key, bool enable) {
  // The lock spans both the lookup and the write, so the entry found stays valid while its flag is
  // set. Without a notice of that key nothing happens, and the setting is not kept for one added
  // later.
  const std::lock_guard<std::mutex> lock(manager.Mutex());
  const auto found = manager.Notices().find(uint32_t(key));
  if (found != manager.Notices().end()) found->second->enabled = enable;
}

// False means either that the notice is disabled or that there is none of that key.
bool MapNoticeEnabled(CNoticeManager& manager, NoticeKey key) {
  const std::lock_guard<std::mutex> lock(manager.Mutex());
  const auto found = manager.Notices().find(uint32_t(key));
  return found != manager.Notices().end() && found->second->enabled;
}

NoticeKey LegendNoticeKey(CMap::TLegendType type) noexcept {
  switch (type) {
    case CMap::TLegendType::ScaleBar:
      return NoticeKey::ScaleBar;
    case CMap::TLegendType::TurnInstructions:
      return NoticeKey::TurnInstructions;
    default:
      return NoticeKey::Legend;
  }
}

// Whether the positioned bitmap has pixels to show.
bool HasNoticePixels(const PositionedBitmap& notice) noexcept {
  // The pointer is tested first, so a notice without a bitmap is skipped instead of dereferenced.
  return notice.bitmap && notice.bitmap->Width() > 0 && notice.bitmap->Height() > 0;
}

}  // namespace

// Reaches only the notices present now; it stores no default for later ones.
void CMap::EnableNotices(bool enable) {
  const std::lock_guard<std::mutex> lock(m_noticeManager->Mutex());
  for (auto& [key, notice] : m_noticeManager->Notices()) notice->enabled = enable;
}

// DrawNotices and NoticeBitmap ask for notices with this flag off, so setting it to true takes the
// present notices out of both.
void CMap::DrawNoticesAutomatically(bool automatic) {
  const std::lock_guard<std::mutex> lock(m_noticeManager->Mutex());
  for (auto& [key, notice] : m_noticeManager->Notices()) notice->drawnAutomatically = automatic;
}

bool CMap::HasNotices() const {
  // Maps sharing the manager change its notices on other threads.
  const std::lock_guard<std::mutex> lock(m_noticeManager->Mutex());
  return !m_noticeManager->Notices().empty();
}

// Disabled notices are counted too.
size_t CMap::NoticeCount() const {
  const std::lock_guard<std::mutex> lock(m_noticeManager->Mutex());
  return m_noticeManager->Notices().size();
}

void CMap::EnableLegend(bool enable) { EnableMapNotice(*m_noticeManager, NoticeKey::Legend, enable); }
void CMap::EnableScaleBar(bool enable) { EnableMapNotice(*m_noticeManager, NoticeKey::ScaleBar, enable); }
void CMap::EnableTurnInstructions(bool enable) {
  EnableMapNotice(*m_noticeManager, NoticeKey::TurnInstructions, enable);
}
bool CMap::LegendEnabled() const { return MapNoticeEnabled(*m_noticeManager, NoticeKey::Legend); }
bool CMap::ScaleBarEnabled() const { return MapNoticeEnabled(*m_noticeManager, NoticeKey::ScaleBar); }
bool CMap::TurnInstructionsEnabled() const { return MapNoticeEnabled(*m_noticeManager, NoticeKey::TurnInstructions); }

void CMap::SetCopyrightNotice() {
  const CMapDataBase* db = Db();
  SetCopyrightNotice(db ? db->Copyright() : String());
}

void CMap::SetCopyrightNotice(const String& text) { m_noticeManager->SetCopyrightNotice(text); }

// The type selects the key handed to the manager, the same key that the enable and query methods
// for the legend, scale bar and turn instructions use.
void CMap::SetLegend(std::shared_ptr<VeldspireCore::Legend> legend, const NoticePosition& position, TLegendType type) {
  m_noticeManager->SetLegend(std::move(legend), position, LegendNoticeKey(type));
}

// Both maps then share one manager, so enabling or changing a notice through one affects the
// other.
void CMap::CopyNoticeManager(const CMap& other) { m_noticeManager = other.m_noticeManager; }

// The function runs with the manager's mutex held. As std::mutex is not recursive, neither the
// function nor the GetBitmap calls made in it may call back into methods that take this lock, such
// as HasNotices or EnableLegend.
void CMap::ApplyToNotices(const std::function<void(CNotice&)>& function, bool automatic) {
  const std::lock_guard<std::mutex> lock(m_noticeManager->Mutex());
  for (auto& [key, notice] : m_noticeManager->Notices())
    if (notice->enabled && notice->drawnAutomatically == automatic) function(*notice);
}

// The origin is the map position that falls on the context's top left corner: with origin (100,
// 50), a notice at (110, 60) is drawn at (10, 10).
void CMap::DrawNotices(GraphicsContext& gc, const Point& origin) {
  ApplyToNotices(
      [&](CNotice& notice) {
        const PositionedBitmap& bitmap = notice.GetBitmap(*this);
        if (HasNoticePixels(bitmap))
          gc.DrawBitmap(*bitmap.bitmap, Point(bitmap.position.x - origin.x, bitmap.position.y - origin.y));
      },
      false);
}

// Works in two passes: the first unites the areas of the notices to size the bitmap, the second
// draws them into it.
PositionedBitmap CMap::NoticeBitmap() {
  Rect bounds;
  ApplyToNotices(
      [&](CNotice& notice) {
        const PositionedBitmap& bitmap = notice.GetBitmap(*this);
        if (!HasNoticePixels(bitmap)) return;
        const Rect area(bitmap.position.x, bitmap.position.y, bitmap.position.x + int32_t(bitmap.bitmap->Width()),
                        bitmap.position.y + int32_t(bitmap.bitmap->Height()));
        bounds.Combine(area);
      },
      false);
  PositionedBitmap result;
  // Cuts the area to the display, so that parts outside take no memory. A notice 100 wide at x =
  // -20 spans -20 to 80 and leaves 0 to 80; it is later drawn at -20 in a bitmap 80 wide.
  bounds.Intersection(Rect(0, 0, m_width, m_height));
  // With no notice to show, or none on the display, the default result is returned before a bitmap
  // of no size could be requested.
  if (bounds.IsEmpty()) return result;
  // The lock is taken again to draw: a notice changed in between is drawn
  // as it is then.
  C32BitColorBitmapGraphicsContext gc(m_engine, int32_t(bounds.Width()), int32_t(bounds.Height()));
  const Point origin(bounds.minX, bounds.minY);
  DrawNotices(gc, origin);
  // Takes the drawn bitmap out of the local context, leaving a 1 x 1 one in its place, so that the
  // pixels outlive the context.
  result.bitmap = gc.SwapBitmap(std::make_unique<Bitmap>(BitmapType::KColor32Bit, 1, 1));
  // The position is the corner of the cut area, so drawing the bitmap there puts each notice where
  // DrawNotices with origin (0, 0) would.
  result.position = origin;
  return result;
}

}  // namespace VeldspireCore
