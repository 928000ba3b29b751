// FindDialog: searches as the user types, through the engine's finder
// thread, listing only the answer to the newest request.
#include "finddialog.h"

#include <QKeyEvent>
#include <QMetaObject>

#include "enginestring.h"
#include "find/veldspire_find_param.h"
#include "framework/veldspire_framework.h"
#include "framework/veldspire_map_object_group.h"
#include "ui_finddialog.h"

using namespace VeldspireCore;

namespace {

// Prefix, ignore symbols, fold accents, fold case and ignore white space.
constexpr uint16_t KFindDialogMatch = 55;
// The same with the edit distance of the fuzzy match.
constexpr uint16_t KFindDialogFuzzyMatch = 62;
constexpr uint16_t KFindDialogIgnoreSymbols = 2;

}  // namespace

FindDialog::FindDialog(QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui_FindDialog>()),
      findParam(std::make_unique<FindParam>()),
      foundGroups(std::make_unique<std::vector<MapObjectGroup>>()) {
  ui->setupUi(this);
  ui->findText->setFocus();
  ui->findText->installEventFilter(this);
  ui->findList->installEventFilter(this);

  findParam->MaxObjectCount = 64;
  findParam->Condition =
      String("@feature_type notin { 'bou', 'aae', 'aaf', 'aag', 'aah', 'aai', 'aaj', 'plf', 'bsp' }");
  findParam->StringMatchMethod = StringMatchMethod::FromBits(KFindDialogMatch);
  findParam->Merge = true;
}

FindDialog::~FindDialog() {
  ui.reset();
  foundGroups.reset();
  findParam.reset();
}

void FindDialog::Set(Framework& aFramework) {
  framework = &aFramework;
  selectedRow = -1;
  listUpdateDepth = 0;
  RectFP view;
  if (framework->GetView(view, CoordType::Map) == KErrorNone) findParam->Location = Geometry(view, CoordType::Map);
  PopulateList(ui->findText->text());
}

void FindDialog::PopulateList(const QString& text) {
  if (!framework) return;
  const uint64_t serial = ++requestSerial;
  if (text.isEmpty()) {
    foundGroups->clear();
    SetListStrings();
    return;
  }
  FindParam param = *findParam;
  param.Text = EngineString(text);
  if (ui->fuzzyMatch->isChecked()) param.StringMatchMethod = StringMatchMethod::FromBits(KFindDialogFuzzyMatch);
  if (ui->symbols->isChecked())
    param.StringMatchMethod =
        StringMatchMethod::FromBits(uint16_t(param.StringMatchMethod.Bits() & ~KFindDialogIgnoreSymbols));
  // The callback runs on the finder thread and touches nothing of the
  // dialog: it queues the answer to the dialog's thread. The view destroys
  // its engine, whose finder waits for a running callback, before the
  // dialog, so the dialog exists whenever a callback runs; Qt drops a
  // queued call whose dialog is gone, and the answer with it.
  FindDialog* dialog = this;
  framework->FindAsync(
      Framework::AsyncGroupFindCallback([dialog, serial](std::unique_ptr<std::vector<MapObjectGroup>> groups) {
        std::shared_ptr<std::vector<MapObjectGroup>> answer(std::move(groups));
        QMetaObject::invokeMethod(
            dialog,
            [dialog, serial, answer] {
              dialog->TakeAnswer(serial, answer ? std::move(*answer) : std::vector<MapObjectGroup>());
            },
            Qt::QueuedConnection);
      }),
      param, true);
}

void FindDialog::TakeAnswer(uint64_t serial, std::vector<MapObjectGroup> groups) {
  if (serial != requestSerial) {
    answersDropped++;
    return;
  }
  answersTaken++;
  *foundGroups = std::move(groups);
  SetListStrings();
}

void FindDialog::SetListStrings() {
  listUpdateDepth++;
  ui->findList->clear();
  for (const MapObjectGroup& group : *foundGroups) ui->findList->addItem(QtString(group.Name));
  UpdateMatch();
  listUpdateDepth--;
}

void FindDialog::UpdateMatch() { selectedRow = ui->findList->currentRow(); }

void FindDialog::on_findText_textChanged(const QString& text) {
  if (listUpdateDepth != 0) return;
  listUpdateDepth = 1;
  PopulateList(text);
  UpdateMatch();
  listUpdateDepth--;
}

void FindDialog::on_findList_currentTextChanged(const QString& text) {
  if (listUpdateDepth != 0) return;
  listUpdateDepth = 1;
  ui->findText->setText(text);
  UpdateMatch();
  listUpdateDepth--;
}

void FindDialog::on_findList_itemDoubleClicked(QListWidgetItem*) { accept(); }

void FindDialog::on_fuzzyMatch_stateChanged(int) { PopulateList(ui->findText->text()); }

void FindDialog::on_symbols_stateChanged(int) { PopulateList(ui->findText->text()); }

bool FindDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (watched == ui->findText && key == Qt::Key_Down && ui->findList->count() > 0) {
    ui->findList->setFocus();
    return true;
  }
  if (watched == ui->findList && key == Qt::Key_Up) {
    const QList<QListWidgetItem*> selected = ui->findList->selectedItems();
    if (!selected.isEmpty() && ui->findList->row(selected.first()) != 0) return false;
    ui->findText->setFocus();
    return true;
  }
  return false;
}

std::vector<std::unique_ptr<MapObject>> FindDialog::FoundObjectArray() {
  std::vector<std::unique_ptr<MapObject>> objects;
  if (static_cast<uint32_t>(selectedRow) < foundGroups->size()) {
    MapObjectGroup& group = (*foundGroups)[size_t(selectedRow)];
    objects.swap(group.MapObjectArray);
    return objects;
  }
  for (MapObjectGroup& group : *foundGroups) {
    for (std::unique_ptr<MapObject>& object : group.MapObjectArray) objects.push_back(std::move(object));
    group.MapObjectArray.clear();
  }
  return objects;
}
