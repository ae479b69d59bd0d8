// The "Program preferences" dialog: edits a copy of the program-wide
// settings page by page, and manages the folder context-menu entry and the
// per-user settings-folder value of the registry.
#pragma once

#include "core/Settings.h"

namespace vl {

class TBuMainForm;

// Pages of the dialog, in the order of its page list.
enum class TPrefsPage { ppView, ppStart, ppShutdown, ppCopy, ppSecCopies, ppLog, ppPrinter, ppDirectories, ppOther };

// Runs the dialog at page AIndex (TPrefsPage) on ASettings; true on OK,
// when ASettings holds the edited values. AMain supplies the folders in
// use, the default-task dialog and the printers.
bool EditPreferences(TBuMainForm &AMain, int AIndex, TVlSettings &ASettings);

} // namespace vl
