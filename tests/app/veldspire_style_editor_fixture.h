// The fixture of the style-sheet editor's tests: the sample town open in a
// main window, a legend made for its view's engine, models built from
// texts, and helpers that find the items and rows of a tree.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "draw/veldspire_legend.h"
#include "styleitem.h"
#include "stylemodel.h"
#include "veldspire_mapview_fixture.h"

class StyleEditorTest : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    if (!m_form) return;
    VeldspireCore::Result result;
    m_legend = VeldspireCore::Legend::New(result, Engine(), 0);
    ASSERT_TRUE(m_legend);
  }
  void TearDown() override {
    m_legend.reset();
    MapViewTest::TearDown();
  }
  // A legend of its own for the view's engine, for an editor to take over.
  std::unique_ptr<VeldspireCore::Legend> NewLegend() {
    VeldspireCore::Result result;
    return VeldspireCore::Legend::New(result, Engine(), 0);
  }
  std::unique_ptr<CStyleModel> Model(const std::string& text) {
    return std::make_unique<CStyleModel>(m_widget, Engine(), text, *m_legend);
  }
  // The items of the subtree named `name`, in document order.
  static std::vector<CStyleItem*> Items(CStyleItem* item, const std::string& name) {
    std::vector<CStyleItem*> found;
    std::function<void(CStyleItem*)> walk = [&](CStyleItem* at) {
      if (at->ElementName() == name) found.push_back(at);
      for (int i = 0; i < at->ChildCount(); i++) walk(at->Child(i));
    };
    if (item) walk(item);
    return found;
  }
  // The index of the item in the model's column.
  static QModelIndex IndexOf(const CStyleModel& model, const CStyleItem* item, int column) {
    if (!item || item == model.Root()) return {};
    return model.index(item->Row(), column, IndexOf(model, item->Parent(), 0));
  }
  QWidget m_widget;
  std::unique_ptr<VeldspireCore::Legend> m_legend;
};
