// Masks that select exactly the files a user picked by name: a picked name
// is not a mask ("a[1]" would read as a set, "Makefile" would also take
// "MAKEFILE"), so its mask characters and letters are written as sets of
// their own. The masks are for the name filter of a file-mode entry, a
// filter of plain masks (TTextFilter without the file-mask extension rule).
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

// The mask that matches AName and no other name.
QString FileNameToMask(const QString &AName);
// The file filter text (for TTextFilter) that selects exactly ANames.
QString FileNamesToFilter(const QStringList &ANames);

} // namespace vl
