// RouteDialog: the modal "Routing and Pushpins" dialog that a right click on
// a map view opens for the clicked point. It holds the user's choices (set
// the start or end of the route, add or edit a pushpin, cut a pushpin, the
// pushpin's name, description, colour and glyph, the waypoint options) and
// shows what the view knows of the point; the caller presets it through ui,
// runs exec and carries out the choices. The one thing it draws itself is
// the list of icon glyphs, from the icon font in the pushpin colour.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

class QListWidgetItem;
class Ui_RouteDialog;

namespace VeldspireCore {
class Framework;
}

class RouteDialog : public QDialog {
  Q_OBJECT

 public:
  // The glyphs offered: the first code stands for "no custom glyph" and is
  // never drawn; the others are the icon font's pictograms.
  static constexpr uint16_t KFirstGlyphCode = 0xE002;
  static constexpr uint16_t KLastGlyphCode = 0xE0B1;

  RouteDialog(QWidget* parent, VeldspireCore::Framework& framework, const std::string& colorText, uint16_t glyphCode);
  ~RouteDialog() override;

  // Enables the pushpin controls while "Add pushpin" (or "Edit pushpin")
  // or "Cut pushpin" is checked, and disables them otherwise.
  void EnablePushPinEditing();
  // Refills the glyph list in the current colour; the item of GlyphCode
  // becomes current.
  void PopulateGlyphList();

  std::unique_ptr<Ui_RouteDialog> ui;
  // The pushpin colour as colour text, as the colour picker gives it.
  std::string ColorText;
  // The chosen glyph's code point; 0 for none.
  uint16_t GlyphCode = 0;

 private slots:
  void on_setStartOfRoute_clicked();
  void on_setEndOfRoute_clicked();
  void on_addPushPin_clicked();
  void on_cutPushPin_clicked();
  void on_pushPinGlyph_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
  void on_pushPinColor_clicked();

 private:
  VeldspireCore::Framework& m_framework;
};
