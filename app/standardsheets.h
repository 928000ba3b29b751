// The style sheets every map view starts with: the standard sheet read from
// its file, then the historic counties' sheet. A process reads and checks
// them once and gives every later view the same sheets, which the view's
// engine compiles when it first draws; the file is read and checked again
// when its size or time changes, so that a changed sheet reaches the views
// opened after the change.
#pragma once

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"

namespace VeldspireCore {
class Framework;
}

// Replaces every sheet of a new view's engine (blend set and variables
// still the normal ones) by the standard sheets of the file; the result of
// reading or compiling them on failure, when the engine keeps its sheets.
VeldspireCore::Result InstallStandardStyleSheets(VeldspireCore::Framework& framework,
                                                 const VeldspireCore::String& fileName);
