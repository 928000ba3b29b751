// CStyleItem: the sample pictures of the editor's tree. A line or shape
// element is drawn as a legend sample inside the style sheet, with an
// extra layer built around the element and its neighbours (compiled
// without the sheet's layers that cannot change it, see
// stylesamplesheets.h); an svg element is drawn from its own text.
#include <QImage>
#include <QPixmap>
#include <vector>

#include "base/veldspire_rect.h"
#include "base/veldspire_stream.h"
#include "base/veldspire_string.h"
#include "draw/veldspire_legend.h"
#include "framework/veldspire_framework.h"
#include "graphics/veldspire_bitmap.h"
#include "mapdata/veldspire_map_object.h"
#include "styleitem.h"
#include "stylesamplesheets.h"
#include "util.h"

using namespace VeldspireCore;

namespace {

const char KStyleSampleLayer[] = "_temp";
const char KStyleSheetEnd[] = "</VeldspireStyleSheet>";
constexpr int32_t KSvgSampleWidth = 64;

QImage StyleSampleImage(const BitmapView& bitmap) {
  QImage image(int(bitmap.Width()), int(bitmap.Height()), QImage::Format_ARGB32_Premultiplied);
  CopyBitmapToImage(bitmap, image);
  return image;
}

}  // namespace

void CStyleItem::SetSample(const QImage& image) { sample = std::make_unique<QPixmap>(QPixmap::fromImage(image)); }

void CStyleItem::CreateImage() {
  if (elementName == "line" || elementName == "shape")
    CreateLegendImage();
  else if (elementName == "svg")
    CreateSvgImage();
}

void CStyleItem::CreateImages() {
  CreateImage();
  for (CStyleItem* child : children) child->CreateImages();
}

void CStyleItem::AppendXmlContext(std::string& before, std::string& after, const CStyleItem* child, bool all) const {
  std::string* out = &before;
  for (const CStyleItem* item : children) {
    if (item == child) {
      out = &after;
      continue;
    }
    const std::string& name = item->elementName;
    if (!all && name != "line" && name != "icon" && name != "shape" && name != "label") continue;
    *out += item->Xml(false);
  }
}

void CStyleItem::CreateLegendImage() {
  // Without the closing tag there is no place for the extra layer: the
  // item keeps the sample it has.
  const size_t insertAt = context.styleSheetText.rfind(KStyleSheetEnd);
  if (insertAt == std::string::npos) return;
  const MapObjectType type = elementName == "line" ? MapObjectType::Line : MapObjectType::Polygon;

  std::vector<const CStyleItem*> chain{this};
  for (const CStyleItem* item = parent; item && chain.back()->elementName != "layer"; item = item->parent)
    chain.push_back(item);
  if (chain.back()->elementName != "layer") chain.assign(1, this);
  std::string before;
  std::string after;
  for (size_t i = chain.size() - 1; i > 0; i--) chain[i]->AppendXmlContext(before, after, chain[i - 1], i == 1);
  if (DrawLegendSample(insertAt, "<layer name='_temp'>" + before + Xml(false) + after + "</layer>", type)) return;
  // The element's neighbours may hold conditions that the sample object
  // fails (a kind of road, a kind of point of interest): without the
  // unconditional style they would draw nothing at all. The element is
  // then drawn without its layer's styles.
  if (!before.empty() || !after.empty())
    DrawLegendSample(insertAt, "<layer name='_temp'>" + Xml(false) + "</layer>", type);
}

bool CStyleItem::DrawLegendSample(size_t insertAt, const std::string& layer, MapObjectType type) {
  bool compiled = false;
  // In the text without the layers that cannot change the sample, when
  // the style it compiled to is confirmed to draw it as the whole would.
  // A layer that does not compile there does not compile in the whole
  // text either: the text left out defines nothing the layer can use.
  const std::string sheet = context.sampleSheets.SampleSheet(context.legend, insertAt, layer);
  if (!sheet.empty()) {
    const QImage image = DrawLegendSampleIn(sheet, type, compiled);
    if (!compiled) return false;
    if (context.sampleSheets.Confirms(context.legend)) {
      if (image.isNull()) return false;
      SetSample(image);
      return true;
    }
  }
  std::string text = context.styleSheetText;
  text.insert(insertAt, layer);
  const QImage image = DrawLegendSampleIn(text, type, compiled);
  if (image.isNull()) return false;
  SetSample(image);
  return true;
}

QImage CStyleItem::DrawLegendSampleIn(const std::string& text, MapObjectType type, bool& compiled) {
  Legend& legend = context.legend;
  legend.Clear();
  // A sheet that does not compile would leave the legend drawing with the
  // previous one: that would be another element's picture.
  compiled = legend.SetMainStyleSheet(text.data(), text.size()) == KErrorNone;
  if (!compiled) return {};
  legend.SetMinLineHeight(1, "cm");
  legend.SetBackgroundColor(Color(0u));
  legend.SetBorder(Color(0u), 0, 0, "px");
  String attributes("Sample");
  attributes.SetAttribute(String("ref"), String("123"));
  legend.AddMapObjectLine(type, String(KStyleSampleLayer), FeatureInfo(), attributes, String());
  Result result;
  std::unique_ptr<Bitmap> bitmap = legend.CreateBitmap(result, 2, "cm", Point(0, 0), 0);
  if (result != KErrorNone || !bitmap) return {};
  Rect kept;
  const Bitmap trimmed = bitmap->Trim(kept, true, true, true, true);
  if (trimmed.Width() == 0 || trimmed.Height() == 0) return {};
  return StyleSampleImage(trimmed);
}

void CStyleItem::CreateSvgImage() {
  MemoryInputStream stream(reinterpret_cast<const uint8_t*>(svgText.data()), svgText.size());
  FileLocation location;
  std::unique_ptr<Bitmap> bitmap;
  try {
    bitmap = context.framework.CreateBitmapFromSvg(stream, location, KSvgSampleWidth);
    if (bitmap && bitmap->Height() > uint32_t(KSvgSampleWidth)) {
      // Drawn again so that it comes out about as high as it was wide.
      const auto width = int32_t(KSvgSampleWidth * KSvgSampleWidth / bitmap->Height());
      stream.Seek(0);
      bitmap = context.framework.CreateBitmapFromSvg(stream, location, width);
    }
  } catch (...) {
    bitmap.reset();
  }
  // An SVG that cannot be drawn (or not at a size a bitmap can have) keeps
  // the previous picture.
  if (!bitmap || bitmap->Width() == 0 || bitmap->Height() == 0) return;
  SetSample(StyleSampleImage(*bitmap));
}
