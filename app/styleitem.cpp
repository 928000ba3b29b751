/*
 * Turns rapidxml nodes into rows of the editor's tree and writes them back as XML. The constructor
 * links an item to its parent, then SetXml copies what it needs out of the node, so the parsed
 * document may go afterwards. Data serves the display text and the sample to the view, while
 * XmlHelper rebuilds the text from name, attributes and children. An svg element differs: its
 * printed subtree is stored whole and written back as it stands.
 */
#include "styleitem.h"

#include <QFontMetrics>
#include <QPixmap>
#include <QWidget>
#include <rapidxml/rapidxml.hpp>

#include "stylexml.h"

namespace {

// A missing attribute and an empty one both give empty text; callers that must tell them apart
// test first_attribute themselves.
std::string StyleItemAttribute(const rapidxml::xml_node<char>* node, const char* name) {
  const rapidxml::xml_attribute<char>* attribute = node->first_attribute(name);
  return attribute ? StyleXmlDecode(attribute->value(), attribute->value_size()) : std::string();
}

bool StyleItemIsData(const rapidxml::xml_node<char>* node) {
  return node->type() == rapidxml::node_data || node->type() == rapidxml::node_cdata;
}

std::string StyleItemTrimmed(const std::string& text) {
  const char* const blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  // For " ab " the first kept character is at 1 and the last at 2, so the length is 2 + 1 - 1 = 2.
  return text.substr(first, text.find_last_not_of(blanks) + 1 - first);
}

}  // namespace

CStyleItem::CStyleItem(const TStyleItemContext& aContext, const rapidxml::xml_node<char>* node, CStyleItem* aParent)
    : context(aContext), parent(aParent) {
  // The parent deletes its children, so an item with a parent must come from new. Deleting such an
  // item by itself would leave a dangling pointer in the parent's list.
  if (parent) parent->AppendChild(this);
  SetXml(node);
}

CStyleItem::~CStyleItem() { qDeleteAll(children); }

CStyleItem* CStyleItem::Child(int row) const { return row >= 0 && row < children.size() ? children[row] : nullptr; }

// Searches the parent's list, so the cost grows with the number of siblings; an item without a
// parent is row 0.
int CStyleItem::Row() const { return parent ? int(parent->children.indexOf(const_cast<CStyleItem*>(this))) : 0; }

QVariant CStyleItem::Data(int column, int role) const {
  switch (role) {
    case Qt::DisplayRole:
      return column == 0 ? QVariant(displayText) : QVariant();
    case Qt::DecorationRole:
      return column == 1 && sample ? QVariant(*sample) : QVariant();
    case Qt::SizeHintRole:
      if (column == 0) return textSize;
      // Leaves a margin around the picture: a 40 by 20 sample asks for 44 by 24.
      return sample ? QVariant(sample->size() + QSize(4, 4)) : QVariant();
    default:
      return {};
  }
}

// The returned pointer belongs to the attribute map and holds only until that attribute is changed
// or removed.
const char* CStyleItem::Attribute(const char* name) const {
  if (!name || !*name) return "";
  auto found = attributes.find(name);
  return found == attributes.end() ? "" : found->second.c_str();
}

void CStyleItem::SetAttribute(const char* name, const std::string& value) {
  if (!name || !*name) return;
  if (value.empty())
    attributes.erase(name);
  else
    attributes[name] = value;
}

void CStyleItem::SetXml(const rapidxml::xml_node<char>* node) {
  // Cleared first because XmlHelper returns a non-empty svgText before it looks at anything else.
  svgText.clear();
  if (StyleItemIsData(node)) {
    // Text between elements: kept, shown as it reads, written back as text.
    elementName.clear();
    const std::string raw(node->value(), node->value_size());
    // In CDATA an ampersand starts no entity, so its text takes a different conversion from
    // ordinary character data.
    dataText = StyleItemTrimmed(node->type() == rapidxml::node_cdata ? StyleXmlFromLiteral(raw)
                                                                     : StyleXmlDecode(raw.data(), raw.size()));
    displayText = QString::fromStdString(dataText).simplified();
    textSize = QFontMetrics(context.widget.font()).size(0, displayText);
    return;
  }
  elementName.assign(node->name(), node->name_size());
  for (const rapidxml::xml_attribute<char>* a = node->first_attribute(); a; a = a->next_attribute())
    attributes[std::string(a->name(), a->name_size())] = StyleXmlDecode(a->value(), a->value_size());

  QString title = QString::fromStdString(elementName);
  std::string value;
  const std::string& name = elementName;
  if (name == "VeldspireStyleSheet" || name == "layer") {
    value = StyleItemAttribute(node, "name");
  } else if (name == "icon" || name == "macro" || name == "def" || name == "rampGradient") {
    // An id wins over a ref: id "a" shows "icon definition: a", and only without an id does ref
    // "a" show "icon reference: a".
    value = StyleItemAttribute(node, "id");
    if (!value.empty()) {
      title += " definition";
    } else {
      value = StyleItemAttribute(node, "ref");
      if (!value.empty()) title += " reference";
    }
  } else if (name == "scale" || name == "zoom") {
    const bool hasMin = node->first_attribute("min") != nullptr;
    const bool hasMax = node->first_attribute("max") != nullptr;
    if (hasMin || hasMax) {
      // A missing min reads as 0 and a missing max stays open: max 5000 alone shows "0...5000",
      // min 100 alone shows "100...".
      value = hasMin ? StyleItemAttribute(node, "min") : std::string("0");
      value += "...";
      if (hasMax) value += StyleItemAttribute(node, "max");
    }
  } else if (name == "condition" || name == "if") {
    if (node->first_attribute("exp")) {
      // Appended rather than summed: gcc's optimiser warns of an overlap
      // (-Wrestrict) in the sum of a literal and a temporary string.
      value = " ";
      value += StyleItemAttribute(node, "exp");
    }
  }
  displayText = title;
  if (!value.empty()) displayText += ": " + QString::fromStdString(value);
  if (name != "VeldspireStyleSheet") {
    bool started = false;
    AppendContainedLayers(displayText, node, false, started);
  }
  textSize = QFontMetrics(context.widget.font()).size(0, displayText);
  if (name == "svg") svgText = StyleXmlPrint(*node);
}

std::string CStyleItem::XmlHelper(bool format, int indent) const {
  // Neither indentation nor a line end is added here, even with format set, and later changes to
  // the attributes map do not show in this text.
  if (!svgText.empty()) return svgText;
  std::string out;
  if (format && indent > 0) out.append(size_t(4 * indent), ' ');
  if (elementName.empty()) {
    StyleXmlAppendEscaped(out, dataText);
  } else {
    out += '<';
    out += elementName;
    // The map is sorted, so attributes are written in order of name, not in the order they were
    // read.
    for (const auto& [name, value] : attributes) {
      out += ' ';
      out += name;
      out += "='";
      StyleXmlAppendEscaped(out, value);
      out += '\'';
    }
    if (!children.isEmpty()) {
      // This line break is written even without format. Breaks and indentation around character
      // data do not pile up over repeated edits, since SetXml trims them.
      out += ">\n";
      for (const CStyleItem* child : children) out += child->XmlHelper(format, indent + 1);
      if (format && indent > 0) out.append(size_t(4 * indent), ' ');
      out += "</";
      out += elementName;
      out += '>';
    } else {
      out += "/>";
    }
  }
  if (format) out += '\n';
  return out;
}

std::string CStyleItem::SampleStyleSheet() const {
  return context.doctype + "<VeldspireStyleSheet><layer name='_temp'>" + Xml(false) + "</layer></VeldspireStyleSheet>";
}

// The started flag is shared by the whole recursion: the first named layer opens the bracket,
// later ones add a comma, and only the outermost call closes it. A scale holding layer "a",
// followed by layer "b", gives " (a, b)". Layers inside a found layer are not visited, and unnamed
// ones are passed over.
void AppendContainedLayers(QString& text, const rapidxml::xml_node<char>* node, bool inner, bool& started) {
  for (const rapidxml::xml_node<char>* child = node->first_node(); child; child = child->next_sibling()) {
    if (child->type() != rapidxml::node_element) continue;
    const std::string name(child->name(), child->name_size());
    if (name == "layer") {
      if (const rapidxml::xml_attribute<char>* layerName = child->first_attribute("name")) {
        text += started ? QStringLiteral(", ") : QStringLiteral(" (");
        started = true;
        text += QString::fromStdString(StyleXmlDecode(layerName->value(), layerName->value_size()));
      }
    } else if (name == "scale" || name == "zoom" || name == "if") {
      AppendContainedLayers(text, child, true, started);
    }
  }
  if (!inner && started) text += ')';
}
