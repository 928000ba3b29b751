#include "standardsheets.h"

#include <QDateTime>
#include <QFileInfo>
#include <memory>

#include "enginestring.h"
#include "framework/veldspire_framework.h"
#include "style/veldspire_style_sheet.h"

using namespace VeldspireCore;

namespace {

const char KHistoricCountyStyle[] =
    "<VeldspireStyleSheet><layer name='county/historic'><shape border='grey+red' opacity='0.5' width='0.6pt'/>"
    "<scale max='1000000'><label case='upper' color='grey+red' font-size='8pt' font-weight='bold' "
    "letter-spacing='0.2em' opacity='0.5' position='horizontal' priority='-4' wrapWidth='20em'/></scale></layer>"
    "</VeldspireStyleSheet>";
static_assert(sizeof(KHistoricCountyStyle) - 1 == 327);

// The sheets as last read, and the file they were read from as it was
// then. Views are made on the GUI thread only; the sheets themselves are
// never changed once read, so the views' engines and their copies on other
// threads share them.
struct TStandardSheets {
  QString fileName;
  qint64 size = -1;
  QDateTime modified;
  Framework::StyleSheetList sheets;
  // Whether an engine has compiled and checked these sheets.
  bool checked = false;
};

TStandardSheets& StandardSheets() {
  static TStandardSheets sheets;
  return sheets;
}

}  // namespace

Result InstallStandardStyleSheets(Framework& framework, const String& fileName) {
  TStandardSheets& standard = StandardSheets();
  const QString name = QtString(fileName);
  // The file's state is taken before it is read: a change while it is read
  // makes the next view read it again.
  const QFileInfo info(name);
  const qint64 size = info.exists() ? info.size() : -1;
  const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
  if (standard.sheets.empty() || standard.fileName != name || standard.size != size || standard.modified != modified) {
    standard = TStandardSheets();
    try {
      Framework::StyleSheetList sheets;
      sheets.push_back(std::make_shared<StyleSheetData>(fileName.CreateUtf8String().c_str()));
      sheets.push_back(std::make_shared<StyleSheetData>(KHistoricCountyStyle, sizeof(KHistoricCountyStyle) - 1));
      standard.sheets = std::move(sheets);
    } catch (...) {
      return CurrentExceptionResult();
    }
    standard.fileName = name;
    standard.size = size;
    standard.modified = modified;
  }
  if (standard.checked) return framework.SetCompiledStyleSheetInternal(standard.sheets, nullptr, nullptr);
  const Result result = framework.SetStyleSheet(standard.sheets, nullptr, nullptr);
  standard.checked = result == KErrorNone;
  return result;
}
