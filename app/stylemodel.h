// CStyleModel: the style sheet being edited as a two-column tree model, the
// element descriptions in column 0 and the samples in column 1. The text is
// parsed once; afterwards the items hold the edited state and the edited
// text is written from them on request. CStyleItemDelegate paints the
// tree's cells.
#pragma once

#include <QAbstractItemModel>
#include <QItemDelegate>
#include <memory>
#include <string>

#include "styleitem.h"
#include "stylesamplesheets.h"

namespace rapidxml {
template <class Ch>
class xml_document;
}

class CStyleModel : public QAbstractItemModel {
 public:
  // Parses the text and, when it is a style sheet, builds the items and
  // draws every sample; otherwise the model has no root and the error
  // texts say why.
  CStyleModel(QWidget& widget, VeldspireCore::Framework& framework, const std::string& text,
              VeldspireCore::Legend& legend);
  ~CStyleModel() override;

  // The items written as XML (after the document type declaration, when
  // the text had one); empty without a root.
  std::string EditedStyleSheetText() const;
  const std::string& OriginalStyleSheetText() const noexcept { return originalText; }
  const std::string& ErrorMessage() const noexcept { return errorMessage; }
  const std::string& ErrorContext() const noexcept { return errorContext; }
  CStyleItem* Root() const noexcept { return root.get(); }
  CStyleItem* Item(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  bool ParseStyleSheet();
  void PopulateTreeNode(rapidxml::xml_node<char>* node, CStyleItem* parent);

  std::string originalText;
  std::string parseBuffer;
  std::string doctype;
  std::unique_ptr<rapidxml::xml_document<char>> document;
  CStyleSampleSheets sampleSheets;
  TStyleItemContext context;
  std::unique_ptr<CStyleItem> root;
  std::string errorMessage;
  std::string errorContext;
};

class CStyleItemDelegate : public QItemDelegate {
 public:
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
