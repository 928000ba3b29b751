/*
 * Turns the style sheet text into a tree of items once and serves that tree to Qt views.
 * Construction has a fixed order: parse the text, make the items recursively, then draw the
 * samples. A failed parse leaves root null with an error message set, and the model then reports
 * no rows. An index carries a pointer to its item, and the invalid index stands for the root,
 * which therefore has no row of its own.
 */
#include "stylemodel.h"

#include <QPainter>
#include <QPixmap>
#include <rapidxml/rapidxml.hpp>

#include "stylexml.h"

namespace {

// The parser keeps every reference as written (the items decode what they
// keep, see stylexml.h) and reports the document type declaration, whose
// internal subset may declare entities the sheet uses.
constexpr int KStyleParseFlags = rapidxml::parse_no_entity_translation | rapidxml::parse_doctype_node;

// At most 32 bytes from `at`, ending before a NUL and not inside a UTF-8
// sequence.
std::string StyleErrorContext(const char* at, const char* end) {
  size_t length = 0;
  while (length < 32 && at + length < end && at[length] != 0) length++;
  // A cut on a continuation byte moves back to the byte that starts the character: with a
  // three-byte character at offsets 31 to 33, length goes from 32 to 31 and the character is left
  // out whole.
  if (at + length < end && length > 0)
    while (length > 0 && (static_cast<unsigned char>(at[length]) & 0xC0) == 0x80) length--;
  return std::string(at, length);
}

}  // namespace

CStyleModel::CStyleModel(QWidget& widget, VeldspireCore::Framework& framework, const std::string& text,
                         VeldspireCore::Legend& legend)
    : QAbstractItemModel(&widget),
      originalText(text),
      document(std::make_unique<rapidxml::xml_document<char>>()),
      sampleSheets(originalText),
      context{widget, framework, legend, originalText, doctype, sampleSheets} {
  if (!ParseStyleSheet()) return;
  for (rapidxml::xml_node<char>* node = document->first_node(); node; node = node->next_sibling()) {
    if (node->type() == rapidxml::node_element) {
      PopulateTreeNode(node, nullptr);
      break;
    }
  }
  // A sample may be drawn with the element's ancestors and neighbours, so the whole tree has to
  // exist first.
  root->CreateImages();
}

// Defined here because the header only forward-declares xml_document, and the unique_ptr needs the
// complete type to delete it.
CStyleModel::~CStyleModel() = default;

bool CStyleModel::ParseStyleSheet() {
  // rapidxml writes terminators into the text it parses and its nodes point into it, so it gets a
  // member copy. originalText must stay as given, since sampleSheets refers to it.
  parseBuffer = originalText;
  size_t start = parseBuffer.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // Checked before parsing because the parser, PopulateTreeNode and CreateImages recurse once per
  // level, and deep nesting could exhaust the stack.
  const size_t tooDeep = StyleXmlTooDeepAt(parseBuffer.substr(start));
  if (tooDeep != std::string::npos) {
    errorMessage = "elements nested more than " + std::to_string(KStyleXmlMaxDepth) + " deep";
    const char* at = parseBuffer.data() + start + tooDeep;
    errorContext = StyleErrorContext(at, parseBuffer.data() + parseBuffer.size());
    return false;
  }
  try {
    document->parse<KStyleParseFlags>(parseBuffer.data() + start);
  } catch (const rapidxml::parse_error& error) {
    errorMessage = error.what();
    errorContext = StyleErrorContext(error.where<char>(), parseBuffer.data() + parseBuffer.size());
    return false;
  }
  for (rapidxml::xml_node<char>* node = document->first_node(); node; node = node->next_sibling()) {
    if (node->type() == rapidxml::node_doctype) {
      doctype = "<!DOCTYPE " + std::string(node->value(), node->value_size()) + ">";
    } else if (node->type() == rapidxml::node_element) {
      if (std::string(node->name(), node->name_size()) == "VeldspireStyleSheet") return true;
      break;
    }
  }
  doctype.clear();
  errorMessage = "not a Veldspire style sheet";
  return false;
}

void CStyleModel::PopulateTreeNode(rapidxml::xml_node<char>* node, CStyleItem* parent) {
  auto* item = new CStyleItem(context, node, parent);
  if (!parent) root.reset(item);
  if (item->ElementName() == "svg") return;
  for (rapidxml::xml_node<char>* child = node->first_node(); child; child = child->next_sibling()) {
    // Only the kinds the text is written back from: elements and text.
    if (child->type() == rapidxml::node_element || child->type() == rapidxml::node_data ||
        child->type() == rapidxml::node_cdata)
      PopulateTreeNode(child, item);
  }
}

std::string CStyleModel::EditedStyleSheetText() const {
  if (!root) return {};
  return doctype.empty() ? root->Xml(true) : doctype + "\n" + root->Xml(true);
}

CStyleItem* CStyleModel::Item(const QModelIndex& index) const {
  // Null for the invalid index when there is no root, so callers test for that before using the
  // item.
  return index.isValid() ? static_cast<CStyleItem*>(index.internalPointer()) : root.get();
}

QModelIndex CStyleModel::index(int row, int column, const QModelIndex& parent) const {
  if (!root || !hasIndex(row, column, parent)) return {};
  CStyleItem* child = Item(parent)->Child(row);
  return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex CStyleModel::parent(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  CStyleItem* parentItem = Item(index)->Parent();
  // Top-level rows are children of the root, and their parent is the invalid index.
  if (!parentItem || parentItem == root.get()) return {};
  return createIndex(parentItem->Row(), 0, parentItem);
}

int CStyleModel::rowCount(const QModelIndex& parent) const {
  // Rows hang below column 0 alone, matching the indexes that parent() makes. The invalid index
  // has column -1 and passes.
  if (!root || parent.column() > 0) return 0;
  return Item(parent)->ChildCount();
}

int CStyleModel::columnCount(const QModelIndex& parent) const {
  CStyleItem* item = Item(parent);
  return item ? item->ColumnCount() : 2;
}

QVariant CStyleModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  return Item(index)->Data(index.column(), role);
}

QVariant CStyleModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The root has no row to show its texts in, so they serve as the column headings.
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && root) return root->Data(section, role);
  return {};
}

Qt::ItemFlags CStyleModel::flags(const QModelIndex& index) const {
  return index.isValid() ? QAbstractItemModel::flags(index) : Qt::NoItemFlags;
}

void CStyleItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem copy = option;
  copy.font.setPointSize(9);
  const QString text = index.data(Qt::DisplayRole).toString();
  const QPixmap pixmap = index.data(Qt::DecorationRole).value<QPixmap>();
  // Text and picture both get the whole cell rectangle, so the order matters: background first,
  // then the picture over the text.
  drawBackground(painter, copy, index);
  drawDisplay(painter, copy, copy.rect, text);
  drawDecoration(painter, copy, copy.rect, pixmap);
}

QSize CStyleItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  return index.data(Qt::SizeHintRole).toSize();
}
