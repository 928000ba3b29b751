// CMap: construction, the data set and the label contexts.
#include "draw/veldspire_map.h"

#include <algorithm>

#include "draw/veldspire_map_label_graphics.h"
#include "draw/veldspire_map_painter.h"
#include "draw/veldspire_notice.h"
#include "find/veldspire_height.h"
#include "framework/veldspire_engine.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "graphics/veldspire_32_bit_color_graphics.h"
#include "graphics/veldspire_blend_style.h"
#include "graphics/veldspire_icon_list.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"

namespace VeldspireCore {

namespace {

// The colour the night set is made from on a new map.
constexpr char16_t KDefaultNightColor[] = u"ncsblue+0.75black";

// The engine of the data set's framework engine; a set made empty for a
// copy may have none.
std::shared_ptr<CEngine> EngineOf(const FrameworkMapDataSet* dataSet) {
  // Either link may be missing; the result is then null and the map works without engine services.
  const FrameworkEngine* engine = dataSet ? dataSet->Engine().get() : nullptr;
  return engine ? engine->Engine() : nullptr;
}

CMap::TEngineServices ServicesOf(CEngine* engine) {
  CMap::TEngineServices services;
  if (!engine) return services;
  services.abbreviations = &engine->Abbreviations();
  services.noticeAbbreviations = &engine->NoticeAbbreviations();
  services.caseWords = &engine->CaseWords();
  services.drawInterrupt = &engine->MapDrawInterrupt();
  services.glyphLog = &engine->GlyphLog();
  return services;
}

}  // namespace

// The initializers follow the order of the members in the class, and each reads the one before it,
// so that order must stay. The parameter is moved from at once; m_dataSet is used afterwards. The
// sheet list starts with one null entry.
CMap::CMap(std::shared_ptr<FrameworkMapDataSet> dataSet, int width, int height)
    : m_dataSet(std::move(dataSet)),
      m_engine(EngineOf(m_dataSet.get())),
      m_engineServices(ServicesOf(m_engine.get())),
      m_styleSheets(1),
      m_width(std::max(width, 0)),
      m_height(std::max(height, 0)) {
  m_iconList = std::make_shared<CThreadSafeIconList>();
  m_noticeManager = std::make_shared<CNoticeManager>();
  m_dayBlendStyleSet = std::make_shared<BlendStyleSet>();
  // Day and current set are the same object. NightMode compares these pointers, so the map starts
  // in day mode.
  m_blendStyleSet = m_dayBlendStyleSet;
  SetNightModeColor(Color(String(KDefaultNightColor)));
  // Map y grows upwards and display y downwards. The scale is then computed from this transform
  // before the view is fitted to the data.
  m_transform.ReflectY();
  CalculateScale();
  SetViewToWholeMap(nullptr);
}

// Defined here, where the label graphics and height getter that the map owns are complete types;
// the header only declares them.
CMap::~CMap() = default;

CMapDataBase* CMap::Db() const { return m_dataSet ? m_dataSet->MainDb() : nullptr; }

std::shared_ptr<CMapDataBaseArray> CMap::MapDataBaseArray() const {
  // An empty array instead of null lets callers loop without a check.
  if (!m_dataSet) return std::make_shared<CMapDataBaseArray>();
  return m_dataSet->MapDataBaseArray(nullptr);
}

RectFP CMap::MapExtent() const { return m_dataSet ? m_dataSet->MapExtent() : RectFP(); }

int32_t CMap::MapDataGeneration() const {
  if (!m_dataSet) return 0;
  uint32_t generation = 0;
  // Called only for the generation it writes; the array itself is dropped.
  m_dataSet->MapDataBaseArray(&generation);
  return static_cast<int32_t>(generation);
}

int32_t CMap::MarginInMapUnits() { return Style()->marginMapUnits; }

void CMap::Draw(GraphicsContext& gc, std::shared_ptr<CMapDrawParam> drawParam) {
  CMapPainter::Draw(*this, &gc, std::move(drawParam));
}

C32BitColorBitmapGraphicsContext* CMap::LabelGc() {
  // All three contexts live in this one object, so the pointers handed out last only until it is
  // replaced.
  if (!m_labelGraphics) m_labelGraphics = std::make_unique<MapLabelGraphics>(m_engine, m_width, m_height);
  return &m_labelGraphics->LabelGc();
}

TTestLabelGraphicsContext* CMap::TestLabelGc() {
  // Called to make sure that the shared object exists; its result is not needed.
  LabelGc();
  return &m_labelGraphics->TestLabelGc();
}

TTestZGraphicsContext* CMap::TestZGc() {
  LabelGc();
  return &m_labelGraphics->TestZGc();
}

void CMap::SetLocale(const String& locale) {
  m_locale = locale;
  // Cleared first so that an empty locale leaves no key from the previous one. "de" gives
  // "name:de".
  m_localizedNameKey = String();
  if (!locale.IsEmpty()) {
    m_localizedNameKey = String("name:");
    m_localizedNameKey.Append(locale);
  }
}

}  // namespace VeldspireCore
