// CStyleSampleSheets: the style sheets the editor's line and shape samples
// are compiled from. A sample is the element's layer drawn inside the whole
// text the editor was given; compiling all of that text for every sample
// makes the editor slow to open. Most of the text cannot change a sample:
// the sample object is loaded only by the layers named as its own, and
// another layer reaches it only through what it adds to the whole style
// (named icons, symbols, paint servers, strings and macros, a label
// compiled first under that layer's blend style) and through the style's
// margin, the farthest reach of any layer's styles, which sets where the
// sample line is cut off. So a sample is compiled from the text without
// the layers that can do neither: the rest of the text stays as written,
// and the layers that reach farthest stay too.
//
// The layers that reach farthest are found by compiling the whole text
// once for the sample's scale, pixel size, variables and blend set (the
// reference). After each sample the legend's compiled style is checked
// against it: when the scale or the other inputs have changed, or the
// margin came out otherwise, the sample is drawn again in the whole text.
// A sample layer that does not compile in the reduced text would not in
// the whole one either (what was left out defines nothing it can use).
// The whole text is used throughout when it does not compile itself, and
// when the map is tinted by a blend set (a label compiled once for the
// whole style takes the blend style of the first layer that compiles it).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/veldspire_string.h"

namespace VeldspireCore {
class Legend;
}  // namespace VeldspireCore

class CStyleSampleSheets {
 public:
  // The text the editor was given, never changed.
  explicit CStyleSampleSheets(const std::string& text);

  // The text to compile a sample in: the sample layer inserted at
  // `insertAt` of the whole text (the whole text with `whole`), or of the
  // text without the layers that cannot change the sample. Empty when the
  // sample must be drawn in the whole text; the reference is compiled
  // first when the legend's main map no longer has its scale.
  std::string SampleSheet(VeldspireCore::Legend& legend, size_t insertAt, const std::string& layer);
  // Whether the style the legend drew its last sample with compiles the
  // sample as the whole text would: the reference's inputs and margin.
  bool Confirms(VeldspireCore::Legend& legend) const;

 private:
  // The inputs of a compilation by the legend, read from its sample map.
  struct TInputs {
    double scale = 0;
    double scaleInView = 0;
    double pixelSize = 0;
    double exclusionScale = 0;
    std::map<VeldspireCore::String, VeldspireCore::String, std::less<>> variables;
    bool operator==(const TInputs& other) const = default;
  };
  struct TReference {
    double mainScale = 0;  // the main map's scale in view when it was made
    bool compiles = false;
    TInputs inputs;
    double margin = 0;                   // the largest margin of its layers
    std::set<std::string> widestLayers;  // the names of the layers that have it
  };
  // A layer of the text that may be left out of a sample's text.
  struct TLayer {
    size_t start = 0;
    size_t end = 0;
    std::string name;
  };
  void MakeReference(VeldspireCore::Legend& legend);
  static TInputs Inputs(VeldspireCore::Legend& legend);

  const std::string& text;
  std::vector<TLayer> layers;
  std::optional<TReference> reference;
};
