// The preview of the files a selection takes: folders with their counts,
// files with size and time, filters and a search.
#pragma once

#include "ui/StringList.h"

#include <QString>

namespace vl {

// ALines: the lines of a preview scan; AOptions: the window's preview flags
// (TBackupForm::kPreview*).
void ShowFilePreviewDialog(const QString &ATitle, const QString &ABase, const QString &AHint,
                           const TStringList &ALines, int AOptions);

} // namespace vl
