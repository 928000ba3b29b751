// CStyleItem: one node of the style sheet being edited, a row of the
// editor's tree. It keeps the element's name and a copy of its attributes
// (in the kept form of stylexml.h), writes itself back as XML, and holds the
// sample picture of a line, shape or svg element.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CStyleSampleSheets;
class QImage;
class QPixmap;
class QWidget;

namespace rapidxml {
template <class Ch>
class xml_node;
}

namespace VeldspireCore {
class Framework;
class Legend;
enum class MapObjectType : int32_t;
}  // namespace VeldspireCore

// What every item of one tree shares: the editor, the view's engine, the
// legend that draws the samples and the text the tree was built from.
struct TStyleItemContext {
  QWidget& widget;
  VeldspireCore::Framework& framework;
  VeldspireCore::Legend& legend;
  // The text given to the editor, never changed.
  const std::string& styleSheetText;
  // The document type declaration of that text ("<!DOCTYPE ...>"), empty
  // when it has none; written in front of every text made of the items.
  const std::string& doctype;
  // The texts the line and shape samples are compiled from.
  CStyleSampleSheets& sampleSheets;
};

class CStyleItem {
 public:
  // Appends itself to the parent's children and loads itself from the node.
  CStyleItem(const TStyleItemContext& context, const rapidxml::xml_node<char>* node, CStyleItem* parent);
  ~CStyleItem();
  CStyleItem(const CStyleItem&) = delete;
  CStyleItem& operator=(const CStyleItem&) = delete;

  CStyleItem* Child(int row) const;
  int ChildCount() const { return int(children.size()); }
  int ColumnCount() const { return 2; }
  int Row() const;
  CStyleItem* Parent() const noexcept { return parent; }
  QVariant Data(int column, int role) const;

  // The element's name; empty for character data between elements.
  const std::string& ElementName() const noexcept { return elementName; }
  const std::map<std::string, std::string>& Attributes() const noexcept { return attributes; }
  void SetAttributes(std::map<std::string, std::string> map) { attributes = std::move(map); }
  // The value, or empty text for a null, empty or absent name.
  const char* Attribute(const char* name) const;
  // An empty value removes the attribute.
  void SetAttribute(const char* name, const std::string& value);
  // Loads the node: its name and attributes (kept ones the node lacks
  // stay), the display text and, for an svg element, its printed subtree.
  void SetXml(const rapidxml::xml_node<char>* node);
  const QString& DisplayText() const noexcept { return displayText; }
  const QPixmap* Sample() const noexcept { return sample.get(); }
  const std::string& SvgText() const noexcept { return svgText; }
  // The sheet the element stands alone in, for the dialogs' samples: the
  // element in the layer "_temp", after the text's document type
  // declaration (its entities may be used in the element).
  std::string SampleStyleSheet() const;

  // The subtree as XML; `format` indents by four blanks a level and ends
  // every element's line.
  std::string Xml(bool format) const { return XmlHelper(format, 0); }
  std::string XmlHelper(bool format, int indent) const;
  void AppendChild(CStyleItem* child) { children.append(child); }

  // Samples (styleitem_sample.cpp): the picture of a line, shape or svg
  // element; the same for the whole subtree; and the children written
  // around one of them, to be drawn as its context.
  void CreateImage();
  void CreateImages();
  void AppendXmlContext(std::string& before, std::string& after, const CStyleItem* child, bool all) const;

 private:
  void CreateLegendImage();
  // Draws the sample object of the type through the editor's legend, in the
  // style sheet with the extra layer inserted at `insertAt`; false when
  // nothing was drawn.
  bool DrawLegendSample(size_t insertAt, const std::string& layer, VeldspireCore::MapObjectType type);
  // Draws the sample object of the type in the style sheet text: the
  // trimmed picture, or a null image when nothing was drawn; `compiled`
  // tells whether the text compiled.
  QImage DrawLegendSampleIn(const std::string& text, VeldspireCore::MapObjectType type, bool& compiled);
  void CreateSvgImage();
  void SetSample(const QImage& image);

  const TStyleItemContext& context;
  CStyleItem* parent;
  QList<CStyleItem*> children;
  QString displayText;
  QSize textSize{-1, -1};
  std::string elementName;
  std::map<std::string, std::string> attributes;
  // The text of a character-data item, without surrounding blanks.
  std::string dataText;
  std::unique_ptr<QPixmap> sample;
  std::string svgText;
};

// Appends " (" and the names of the layers directly inside the element (or
// inside its scale, zoom and if elements), comma-separated, and ")".
void AppendContainedLayers(QString& text, const rapidxml::xml_node<char>* node, bool inner, bool& started);
