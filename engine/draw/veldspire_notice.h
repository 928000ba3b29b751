// Notices: small bitmaps drawn over the map: the copyright line of the
// main map and up to three legends (a legend, a scale bar and turn
// instructions). The map's notice manager holds them by key; a map made as
// a copy of another shares the other's manager, so notices set on either
// show on both, and maps drawn on other threads read them. Every notice
// operation runs under the manager's one mutex, including the rendering
// of notice bitmaps.
//
// A notice renders its bitmap lazily for the map it is asked about and
// keeps it, with its position in display pixels, until something it
// depends on changes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/veldspire_arithmetic.h"
#include "base/veldspire_string.h"
#include "graphics/veldspire_blend_style.h"
#include "graphics/veldspire_color.h"
#include "graphics/veldspire_positioned_bitmap.h"

namespace VeldspireCore {

class CMap;
class Legend;
class ThreadSafeNavigationState;

// The keys of the notices.
enum class NoticeKey : uint32_t { Copyright = 1, Legend = 2, ScaleBar = 3, TurnInstructions = 4 };

class CNotice {
 public:
  CNotice() = default;
  CNotice(const CNotice&) = delete;
  CNotice& operator=(const CNotice&) = delete;
  virtual ~CNotice();

  // Renders the bitmap when it is out of date for the map and returns it
  // with its position; the bitmap may be null or empty (nothing to show).
  virtual const PositionedBitmap& GetBitmap(CMap& map) = 0;
  // The navigation state the notice draws from; null when none.
  virtual std::shared_ptr<ThreadSafeNavigationState> NavigationState() const;

  // Renders one line of text into the bitmap, at `size` points (smaller,
  // or abbreviated, when it is wider than the display, down to 4 points)
  // in the text colour over a white copy moved up and left by one pixel,
  // on the background colour when that is not transparent.
  void CreateBitmap(const CMap& map, const MString& text, int size, Color textColor, Color backgroundColor);

  PositionedBitmap positionedBitmap;
  bool enabled = true;
  // Drawn by the map draw itself rather than by DrawNotices and
  // NoticeBitmap.
  bool drawnAutomatically = false;
};

// The copyright line, at the bottom right of the display.
class CCopyrightNotice final : public CNotice {
 public:
  explicit CCopyrightNotice(const String& text) : m_text(text) {}
  const PositionedBitmap& GetBitmap(CMap& map) override;

 private:
  String m_text;
  // The display size the bitmap was made for.
  int32_t m_width = 0;
  int32_t m_height = 0;
};

// A legend placed by an anchor and insets.
class CLegendNotice final : public CNotice {
 public:
  CLegendNotice(std::shared_ptr<VeldspireCore::Legend> legend, const NoticePosition& position);
  const PositionedBitmap& GetBitmap(CMap& map) override;
  std::shared_ptr<ThreadSafeNavigationState> NavigationState() const override;
  const std::shared_ptr<VeldspireCore::Legend>& Legend() const noexcept { return m_legend; }

 private:
  // Draws the legend for the map at the position.
  void Render(CMap& map, const Point& position);
  // The top-left corner of a bitmap of the size by the anchor and insets.
  Point Place(const CMap& map, int32_t width, int32_t height) const;

  std::shared_ptr<VeldspireCore::Legend> m_legend;
  double m_width = 0;
  std::string m_widthUnit;
  NoticeAnchor m_anchor = NoticeAnchor::TopLeft;
  int32_t m_xOffset = 0;
  int32_t m_yOffset = 0;
  // What the bitmap was made for.
  double m_scale = 0;
  double m_scaleInView = 0;
  std::vector<BlendStyle> m_blendStyles;
  uint32_t m_serial = 0;
  // Where the bitmap was made to be shown.
  Point m_renderedAt;
};

// The notices of a map and of its copies, by key, under one mutex.
class CNoticeManager {
 public:
  using NoticeMap = std::map<uint32_t, std::unique_ptr<CNotice>>;

  CNoticeManager() = default;
  CNoticeManager(const CNoticeManager&) = delete;
  CNoticeManager& operator=(const CNoticeManager&) = delete;

  // An empty text removes the copyright notice; otherwise a new notice
  // takes the place of the old one with its enabled and drawn-
  // automatically flags (a first one is enabled and not automatic).
  void SetCopyrightNotice(const String& text);
  // A null legend removes the notice of the key; otherwise a new notice
  // takes the old one's flags and gives the legend the navigation state
  // the old one showed, so that replaced turn instructions keep their
  // route and turns.
  void SetLegend(std::shared_ptr<Legend> legend, const NoticePosition& position, NoticeKey key);

  // The mutex and the notices it guards.
  std::mutex& Mutex() noexcept { return m_mutex; }
  NoticeMap& Notices() noexcept { return m_notices; }

 private:
  std::mutex m_mutex;
  NoticeMap m_notices;
};

}  // namespace VeldspireCore
