// Texts between Qt and the engine: both hold UTF-16, so the code units are
// copied as they are.
#pragma once

#include <QString>

#include "base/veldspire_string.h"

inline VeldspireCore::String EngineString(const QString& text) {
  return VeldspireCore::String(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

inline QString QtString(const VeldspireCore::MString& text) {
  return QString(reinterpret_cast<const QChar*>(text.Data()), qsizetype(text.Length()));
}
