// Masks that select exactly the files a user picked by name: a picked name
// is not a mask ("Makefile" alone would read as "Makefile.*", "a[1]" as a
// set), so its mask characters are written as sets of their own.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

// The mask that matches AName and no other name.
QString FileNameToMask(const QString &AName);
// The file filter text (for TTextFilter) that selects exactly ANames.
QString FileNamesToFilter(const QStringList &ANames);

} // namespace vl
