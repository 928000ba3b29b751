// FindDialog: the incremental place search of a map view. As the user
// types, each change of the text starts a search on the engine's finder
// thread; the answers come back to the GUI thread through a queued call
// carrying the request's serial number, and only the answer to the newest
// request is listed, by the names of the groups of objects found. The view
// owns one dialog, binds it to its engine with Set before every use and
// takes the chosen objects with FoundObjectArray after it was accepted.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

class QListWidgetItem;
class Ui_FindDialog;

namespace VeldspireCore {
class FindParam;
class Framework;
class MapObject;
class MapObjectGroup;
}  // namespace VeldspireCore

class FindDialog : public QDialog {
  Q_OBJECT

 public:
  explicit FindDialog(QWidget* parent);
  ~FindDialog() override;

  // Binds the dialog to an engine, makes its current view the search
  // location and searches again for the text in the field.
  void Set(VeldspireCore::Framework& framework);
  // Moves out the objects of the selected row, or of every row when none
  // is selected; a second call returns nothing.
  std::vector<std::unique_ptr<VeldspireCore::MapObject>> FoundObjectArray();
  // Starts a search for the text (an empty text empties the list at once).
  void PopulateList(const QString& text);
  // Refills the list from the groups of the answer last taken.
  void SetListStrings();
  void UpdateMatch();
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Takes an answer on the GUI thread: listed when `serial` is the newest
  // request's, otherwise destroyed unseen.
  void TakeAnswer(uint64_t serial, std::vector<VeldspireCore::MapObjectGroup> groups);
  uint64_t RequestSerial() const noexcept { return requestSerial; }
  const std::vector<VeldspireCore::MapObjectGroup>& FoundGroups() const noexcept { return *foundGroups; }
  // Answers taken and answers dropped as stale, since construction.
  uint64_t AnswersTaken() const noexcept { return answersTaken; }
  uint64_t AnswersDropped() const noexcept { return answersDropped; }

  std::unique_ptr<Ui_FindDialog> ui;

 public slots:
  void on_findText_textChanged(const QString& text);
  void on_findList_currentTextChanged(const QString& text);
  void on_fuzzyMatch_stateChanged(int state);
  void on_symbols_stateChanged(int state);
  void on_findList_itemDoubleClicked(QListWidgetItem* item);

 private:
  VeldspireCore::Framework* framework = nullptr;
  std::unique_ptr<VeldspireCore::FindParam> findParam;
  std::unique_ptr<std::vector<VeldspireCore::MapObjectGroup>> foundGroups;
  uint64_t requestSerial = 0;
  int32_t selectedRow = -1;
  int32_t listUpdateDepth = 0;
  uint64_t answersTaken = 0;
  uint64_t answersDropped = 0;
};
