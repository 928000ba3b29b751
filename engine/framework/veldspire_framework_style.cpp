// Framework: the style-sheet stack, the style-sheet variables, the display
// modes (night, monochrome, blend sets) and the layers drawn.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "draw/veldspire_map.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_framework_boundary.h"
#include "framework/veldspire_framework_map_dataset.h"
#include "style/veldspire_draw_param.h"
#include "style/veldspire_map_style.h"
#include "style/veldspire_style_sheet.h"

namespace VeldspireCore {

namespace {

// The index that appends a sheet.
constexpr size_t KAppend = SIZE_MAX;

}  // namespace

// ---------------------------------------------------------------------------
// Reading

const Framework::StyleSheetList& Framework::StyleSheetDataArray() const { return m_map->StyleSheets(); }

// A missing sheet and a sheet with empty text both give an empty string. Use StyleSheetData to
// tell them apart.
std::string Framework::StyleSheetText(size_t index) const {
  const std::shared_ptr<VeldspireCore::StyleSheetData> sheet = StyleSheetData(index);
  return sheet ? sheet->text : std::string();
}

std::shared_ptr<StyleSheetData> Framework::StyleSheetData(size_t index) const {
  const StyleSheetList& sheets = m_map->StyleSheets();
  return index < sheets.size() ? sheets[index] : nullptr;
}

const Framework::VariableMap& Framework::StyleSheetVariables() const { return m_map->StyleSheetVariables(); }

std::shared_ptr<CMapStyle> Framework::CreateStyleSheet(double scale) {
  // Comes before StyleParam is read, so the new style is made with the current locale. The style
  // is separate from the one the map draws with.
  UpdateMapLocale();
  return CMapStyle::New(m_map->StyleParam(), nullptr, 0, 0, scale, 0, nullptr, false);
}

// ---------------------------------------------------------------------------
// Changing the stack

Result Framework::ChangeStyleSheet(const StyleSheetList& sheets, const VariableMap* variables, bool compileNow) {
  // Cleared first, so that after a successful change no location of an earlier error remains.
  m_styleSheetErrorLocation = FileLocation();
  // Copied, because the call below replaces the map's list, and the old sheets are needed again if
  // it fails.
  const StyleSheetList keptSheets = m_map->StyleSheets();
  std::optional<VariableMap> keptVariables;
  // Variables are saved only if the caller brings a different set. With null or the map's own set
  // there is nothing to put back.
  if (variables && variables != &m_map->StyleSheetVariables()) keptVariables = m_map->StyleSheetVariables();
  UpdateMapLocale();
  try {
    m_map->SetStyleSheetData(&sheets, variables, nullptr, &m_styleSheetErrorLocation, compileNow);
  } catch (...) {
    // Whatever failed (the sheets, or memory while compiling them), the
    // previous sheets stay in force: the map holds the failed ones and no
    // style now. The error location keeps naming the failure.
    const Result code = CurrentExceptionResult();
    const std::shared_ptr<VeldspireCore::StyleSheetData> main = keptSheets.empty() ? nullptr : keptSheets.front();
    // A main sheet with neither text nor file name is not worth restoring, so in that case the map
    // is left as the failure left it.
    if (main && (!main->text.empty() || !main->fileName.empty())) {
      try {
        // Passes no error location, so restoring cannot overwrite the one that names the original
        // failure.
        m_map->SetStyleSheetData(&keptSheets, keptVariables ? &*keptVariables : nullptr, nullptr, nullptr);
      } catch (...) {
        // The kept sheets are installed; the map compiles them again when
        // it next needs its style.
      }
    }
    // The caller gets the code of the first failure, whether or not restoring worked.
    return code;
  }
  InvalidateMap();
  StyleChanged();
  return KErrorNone;
}

// Common path for replacing and appending one sheet. The sheet is made by a callback so that
// reading a file or copying text happens inside the boundary, where a failure becomes a Result.
Result Framework::ReplaceStyleSheet(size_t index,
                                    const std::function<std::shared_ptr<VeldspireCore::StyleSheetData>()>& make) {
  return AtBoundary([&]() -> Result {
    // The edit is made on a copy; the map's own list changes only through ChangeStyleSheet, which
    // can undo it.
    StyleSheetList sheets = m_map->StyleSheets();
    if (index == KAppend) {
      sheets.push_back(make());
    } else {
      // Checked before make is called, so a bad index reads no file. An index equal to the size is
      // refused too: with two sheets, 2 does not append, only KAppend does.
      if (index >= sheets.size()) return KErrorInvalidArgument;
      sheets[index] = make();
    }
    return ChangeStyleSheet(sheets, nullptr);
  });
}

Result Framework::SetStyleSheet(const String& fileName, size_t index) {
  // The lambda may capture by reference because ReplaceStyleSheet calls it before returning and
  // does not keep it.
  return ReplaceStyleSheet(
      index, [&] { return std::make_shared<VeldspireCore::StyleSheetData>(fileName.CreateUtf8String().c_str()); });
}

Result Framework::SetStyleSheet(const char* text, size_t length, size_t index) {
  return ReplaceStyleSheet(index, [&] { return std::make_shared<VeldspireCore::StyleSheetData>(text, length); });
}

Result Framework::SetStyleSheet(std::shared_ptr<VeldspireCore::StyleSheetData> sheet, size_t index) {
  if (!sheet) return KErrorInvalidArgument;
  return ReplaceStyleSheet(index, [&] { return sheet; });
}

Result Framework::SetStyleSheet(const StyleSheetList& sheets, const VariableMap* variables,
                                const VeldspireCore::BlendStyleSet* blendSet) {
  return SetStyleSheetList(sheets, variables, blendSet, true);
}

Result Framework::SetCompiledStyleSheetInternal(const StyleSheetList& sheets, const VariableMap* variables,
                                                const VeldspireCore::BlendStyleSet* blendSet) {
  // Same as SetStyleSheet with a list, except that the map is not asked to compile at once.
  return SetStyleSheetList(sheets, variables, blendSet, false);
}

Result Framework::SetStyleSheetList(const StyleSheetList& sheets, const VariableMap* variables,
                                    const VeldspireCore::BlendStyleSet* blendSet, bool compileNow) {
  return AtBoundary([&]() -> Result {
    // The map compiles every sheet and draws with the first: it needs one,
    // and no gaps.
    if (sheets.empty() || std::find(sheets.begin(), sheets.end(), nullptr) != sheets.end())
      return KErrorInvalidArgument;
    // Installed before the sheets, so they are compiled with the new blend set. The returned flag
    // is kept for the failure case below.
    const bool blendSetChanged = m_map->SetBlendStyleSet(blendSet);
    const Result result = ChangeStyleSheet(sheets, variables, compileNow);
    // The blend set stays installed when compiling fails, and changes the
    // picture on its own.
    if (result && blendSetChanged) {
      // On success ChangeStyleSheet has already done this, so it is needed only when the sheets
      // failed.
      InvalidateMap();
      StyleChanged();
    }
    return result;
  });
}

Result Framework::ReloadStyleSheet(size_t index) {
  // Holding the pointer keeps the file name alive for the lambda below while the list is being
  // changed.
  const std::shared_ptr<VeldspireCore::StyleSheetData> sheet = StyleSheetData(index);
  if (!sheet) return KErrorInvalidArgument;
  // A sheet made from text has no file to read again.
  if (sheet->fileName.empty()) return KErrorUnimplemented;
  // A new object is read instead of refreshing the old one, so the old sheet is still intact if
  // the file no longer compiles and has to be restored.
  return ReplaceStyleSheet(index,
                           [&] { return std::make_shared<VeldspireCore::StyleSheetData>(sheet->fileName.c_str()); });
}

Result Framework::AppendStyleSheet(const String& fileName) { return SetStyleSheet(fileName, KAppend); }

Result Framework::AppendStyleSheet(const char* text, size_t length) { return SetStyleSheet(text, length, KAppend); }

Result Framework::DeleteStyleSheet(size_t index) {
  return AtBoundary([&]() -> Result {
    StyleSheetList sheets = m_map->StyleSheets();
    // The first sheet is the one the map draws with and cannot be deleted, only replaced.
    if (index == 0 || index >= sheets.size()) return KErrorInvalidArgument;
    // Later sheets move down by one: after deleting index 1 of three, the former index 2 is index
    // 1, so indices kept by callers must be adjusted.
    sheets.erase(sheets.begin() + static_cast<ptrdiff_t>(index));
    return ChangeStyleSheet(sheets, nullptr);
  });
}

// ---------------------------------------------------------------------------
// Display modes and variables

bool Framework::NightMode() const { return m_map->NightMode(); }

bool Framework::SetNightMode(bool on) {
  const bool previous = m_map->SetNightMode(on);
  // The setter returns the former state, so setting the same mode again costs no redraw and sends
  // no notification.
  if (previous != on) {
    InvalidateMap();
    StyleChanged();
  }
  return previous;
}

Color Framework::NightModeColor() const { return m_map->NightModeColor(); }

Color Framework::SetNightModeColor(Color color) {
  // Read before the new colour is set, as the setter's result is not used here.
  const Color previous = m_map->NightModeColor();
  m_map->SetNightModeColor(color);
  // Used from the next switch to night mode on.
  if (m_map->NightMode() && previous != color) {
    InvalidateMap();
    StyleChanged();
  }
  return previous;
}

bool Framework::Monochrome() const { return m_map->Monochrome(); }

bool Framework::SetMonochrome(bool on) {
  const bool previous = m_map->SetMonochrome(on);
  if (previous != on) {
    InvalidateMap();
    StyleChanged();
  }
  return previous;
}

BlendStyleSet Framework::BlendStyleSet() const { return m_map->CurrentBlendStyleSet(); }

BlendStyleSet Framework::SetBlendStyle(const VeldspireCore::BlendStyleSet* set) {
  // Taken as a copy before the change, so the caller can pass it back later to restore the former
  // look.
  VeldspireCore::BlendStyleSet previous = m_map->CurrentBlendStyleSet();
  if (m_map->SetBlendStyleSet(set)) {
    InvalidateMap();
    StyleChanged();
  }
  return previous;
}

bool Framework::SetStyleSheetVariable(const String& name, const String& value) {
  // False means the map did not take the value as a change, and then nothing is redrawn.
  if (!m_map->SetStyleSheetVariable(name, value)) return false;
  InvalidateMap();
  StyleChanged();
  return true;
}

bool Framework::SetStyleSheetVariable(const String& name, int value) {
  if (!m_map->SetStyleSheetVariable(name, value)) return false;
  InvalidateMap();
  StyleChanged();
  return true;
}

// ---------------------------------------------------------------------------
// Layers

bool Framework::LayerIsEnabled(const String& layer) const { return m_drawParam->LayerIsEnabled(layer); }

std::vector<String> Framework::LayerNames() const { return m_dataSet->LayerNames(); }

Result Framework::EnableLayer(const String& layer, bool enable) {
  return AtBoundary([&] {
    // A layer already in the wanted state counts as success, without a redraw or a notification.
    if (enable == LayerIsEnabled(layer)) return;
    if (enable) {
      m_drawParam->EnableLayer(layer);
    } else {
      m_drawParam->DisableLayer(layer);
    }
    InvalidateMap();
    LayerChanged();
  });
}

bool Framework::Draw3DBuildings() const { return m_drawParam->draw3DBuildings; }

// Returns the former setting, so a caller can switch temporarily and put it back. It reports a
// layer change, not a style change.
bool Framework::SetDraw3DBuildings(bool on) {
  const bool previous = m_drawParam->draw3DBuildings;
  m_drawParam->draw3DBuildings = on;
  if (previous != on) {
    InvalidateMap();
    LayerChanged();
  }
  return previous;
}

// Replaces the whole set: a layer disabled before but not listed is enabled again. It neither
// redraws the map nor sends a notification, so a caller that needs these must see to them itself.
void Framework::SetDisabledLayersInternal(const std::set<String, std::less<>>& layers) {
  m_drawParam->disabledLayers = layers;
}

}  // namespace VeldspireCore
