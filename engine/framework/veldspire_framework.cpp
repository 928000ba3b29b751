// Framework: construction, copies, destruction, and the calls that belong
// to no family: engine, data synchronisation, configuration, locale and
// route profile.
#include "framework/veldspire_framework.h"

#include <utility>

#include "draw/veldspire_map.h"
#include "framework/veldspire_async_finder.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_engine.h"
#include "framework/veldspire_framework_graphics.h"
#include "framework/veldspire_framework_loader.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "framework/veldspire_framework_turns.h"
#include "framework/veldspire_track.h"
#include "geometry/veldspire_geometry_object.h"
#include "mapdata/veldspire_map_object_editor.h"
#include "navigation/veldspire_navigator.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_style_sheet.h"

namespace VeldspireCore {

namespace {

// The style sheet of a framework made without one: the root element and
// nothing else, made once and shared.
const std::shared_ptr<StyleSheetData>& EmptyStyleSheet() {
  static const std::shared_ptr<StyleSheetData> sheet = [] {
    static constexpr char KText[] = "<VeldspireStyleSheet></VeldspireStyleSheet>";
    return std::make_shared<StyleSheetData>(KText, sizeof KText - 1);
  }();
  return sheet;
}

bool ViewSizeIsValid(int32_t width, int32_t height) {
  return width >= 1 && width <= Framework::KMaxViewSize && height >= 1 && height <= Framework::KMaxViewSize;
}

}  // namespace

// Passes the data set's map changes to the framework, which takes no
// second base for it.
class Framework::TMapChangeForwarder final : public MMapDataSetOwner {
 public:
  explicit TMapChangeForwarder(Framework& framework) : m_framework(framework) {}
  void HandleMapChange(const MapChange& change) override { m_framework.HandleMapChange(change); }

 private:
  Framework& m_framework;
};

Framework::Framework() : m_track(std::make_unique<GeneralGeometry<TrackPoint>>()) {
  m_track->coordType = CoordType::Degree;
}

Framework::~Framework() {
  // The finder's worker ends before anything it follows goes.
  m_asyncFinder.reset();
  // The navigator stops its routing thread here, waiting for a
  // calculation in flight, so that no callback of it outlives the
  // framework; it tells this framework nothing more.
  if (m_navigator) {
    m_navigator->SetObserver(nullptr);
    m_navigator.reset();
  }
  // The loader's thread ends first (its waiting loads dropped without their
  // callbacks, the load in flight finished) and the data set forgets this
  // framework, so that no map change and no callback reaches it once the
  // observers have heard of its end.
  if (m_dataSet) {
    m_dataSet->StopAsyncMapLoading();
    // Waits for a map change in flight on another thread to end.
    m_dataSet->OnFrameworkDestroyed();
  }
  // An observer that throws may not stop the rest of the destruction.
  try {
    FrameworkDestroyed();
  } catch (...) {
  }
  CancelAutomaticMapLoading();
  m_objectEditor.reset();
}

std::unique_ptr<Framework> Framework::New(Result& error, const String& mapFileName, const String& styleSheetFileName,
                                          const String& fontFileName, int32_t viewWidth, int32_t viewHeight,
                                          const std::string* encryptionKey) {
  std::unique_ptr<Framework> framework;
  error = AtBoundary([&] {
    Param param;
    param.MapFileName = mapFileName;
    param.StyleSheetFileName = styleSheetFileName;
    param.FontFileName = fontFileName;
    param.ViewWidth = viewWidth;
    param.ViewHeight = viewHeight;
    if (encryptionKey) param.EncryptionKey = *encryptionKey;
    framework = New(error, param);
    return error;
  });
  if (error) framework.reset();
  return framework;
}

std::unique_ptr<Framework> Framework::New(Result& error, const Param& param) {
  std::unique_ptr<Framework> framework;
  error = AtBoundary([&] {
    framework.reset(new Framework());
    return framework->Construct(param, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
  if (error) framework.reset();
  return framework;
}

Result Framework::Construct(const Param& param, std::shared_ptr<FrameworkEngine> engine,
                            std::shared_ptr<FrameworkMapDataSet> dataSet, const StyleSheetList* sheets,
                            const VariableMap* variables, const VeldspireCore::BlendStyleSet* blendSet) {
  return AtBoundary([&]() -> Result {
    // The size becomes a bitmap's, and display positions are 64ths of a
    // pixel in 32-bit integers.
    if (!ViewSizeIsValid(param.ViewWidth, param.ViewHeight)) return KErrorInvalidArgument;

    if (engine) {
      m_engine = std::move(engine);
    } else {
      Result result;
      m_engine = FrameworkEngine::New(result, param.FontFileName);
      if (!m_engine) return result;
    }

    if (dataSet) {
      m_dataSet = std::move(dataSet);
    } else {
      if (param.MapFileName.IsEmpty()) return KErrorInvalidArgument;
      m_dataSet =
          std::make_shared<FrameworkMapDataSet>(m_engine, param.MapFilePolicy, param.MapFileName, param.EncryptionKey);
    }
    m_mapChangeForwarder = std::make_unique<TMapChangeForwarder>(*this);
    m_dataSet->SetOwner(m_mapChangeForwarder.get());

    m_map = std::make_shared<CMap>(m_dataSet, param.ViewWidth, param.ViewHeight);
    m_drawParam = std::make_shared<CMapDrawParam>();

    Result result;
    if (sheets) {
      // A copy's sheets: the framework copied has compiled them.
      result = SetCompiledStyleSheetInternal(*sheets, variables, blendSet);
    } else if (!param.StyleSheetFileName.IsEmpty()) {
      result = SetStyleSheet(param.StyleSheetFileName, 0);
    } else if (!param.StyleSheetText.empty()) {
      result = SetStyleSheet(param.StyleSheetText.data(), param.StyleSheetText.size(), 0);
    } else {
      result = SetStyleSheet(EmptyStyleSheet(), 0);
    }
    if (result) return result;

    m_graphics = std::make_unique<FrameworkGraphics>(*this, param.ViewWidth, param.ViewHeight);
    if (m_dataSet->MapDb(0, true)) m_objectEditor = std::make_unique<CMapObjectEditor>(m_dataSet);
    // A new framework starts with the first profile stored with the route
    // data, when there is one (a copy takes its source's profile). Route
    // data that cannot be read leaves the car profile; routing reports it.
    if (!sheets) {
      try {
        if (BuiltInRouteProfileCount() > 0) m_routeProfile = m_builtInProfiles.front();
      } catch (const Result&) {
        m_builtInProfilesValid = false;
      }
    }
    return KErrorNone;
  });
}

std::unique_ptr<Framework> Framework::Copy(Result& error, bool fullCopy, bool copyFonts) const {
  std::unique_ptr<Framework> copy;
  error = AtBoundary([&]() -> Result {
    Result result;
    std::shared_ptr<FrameworkMapDataSet> dataSet = m_dataSet->Copy(result, fullCopy, true, copyFonts);
    if (!dataSet) return result;

    Param param;
    param.ViewWidth = m_graphics->Width();
    param.ViewHeight = m_graphics->Height();
    copy.reset(new Framework());
    std::shared_ptr<FrameworkEngine> engine = dataSet->Engine();
    result = copy->Construct(param, std::move(engine), std::move(dataSet), &m_map->StyleSheets(),
                             &m_map->StyleSheetVariables(), &m_map->CurrentBlendStyleSet());
    if (result) return result;

    *copy->m_drawParam = *m_drawParam;
    // The night and monochrome modes are the map's own sets, which the
    // blend set given to the construction is a copy of: the copy switches
    // to its own sets, so that it compiles the sheets as this map does
    // (night mode sets the variable "night").
    CMap& map = *copy->m_map;
    map.SetNightModeColor(m_map->NightModeColor());
    if (m_map->NightMode()) {
      map.SetNightMode(true);
    } else if (m_map->Monochrome()) {
      map.SetMonochrome(true);
    }
    map.SetPixelSize(m_map->PixelSize());
    copy->SetLocale(m_locale.c_str());
    map.CopyCustomIconList(*m_map);
    // Notices set on either show on both.
    map.CopyNoticeManager(*m_map);
    map.SetLabelUpVector(m_map->LabelUpVector());
    copy->m_routeProfile = m_routeProfile;
    copy->m_navigatorParam = m_navigatorParam;
    copy->m_vehiclePosOffset = m_vehiclePosOffset;
    copy->m_followMode = m_followMode;
    copy->m_tileOverSizeZoomLevels = m_tileOverSizeZoomLevels;
    return KErrorNone;
  });
  if (error) copy.reset();
  return copy;
}

void Framework::SyncMapData(const Framework& other) { m_dataSet->Sync(*other.m_dataSet); }

uint32_t Framework::MapDataGeneration() const {
  uint32_t generation = 0;
  m_dataSet->MapDataBaseArray(&generation);
  return generation;
}

Result Framework::SetProviderParam(const std::string& key, const std::string& value) {
  return m_engine->SetProviderParam(key, value);
}

Result Framework::Configure(const String& fileName) {
  return AtBoundary([&] {
    const Result result = m_engine->Configure(fileName);
    if (result) return result;
    // Abbreviations and case words change the labels.
    InvalidateMap();
    MapChanged();
    return Result(KErrorNone);
  });
}

void Framework::SetLocale(const char* locale) {
  std::string text = locale ? locale : "";
  if (text == m_locale) return;
  m_locale = std::move(text);
  UpdateMapLocale();
  if (m_navigator) m_navigator->SetLocale(m_locale.c_str());
  // Labels show other names now.
  InvalidateMap();
  StyleChanged();
}

void Framework::SetMetricUnits(bool metric) {
  m_metricUnits = metric;
  if (m_navigator) m_navigator->SetMetricUnits(metric);
}

void Framework::UpdateMapLocale() { m_map->SetLocale(String(m_locale)); }

String Framework::DataSetName() const {
  const CMapDataBase* main = m_dataSet->MainDb();
  return main ? main->DataSetName() : String();
}

}  // namespace VeldspireCore
