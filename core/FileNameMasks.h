// Masks that select exactly the files a user picked by name: a picked name
// is not a mask ("a[1]" would read as a set, "Makefile" would also take
// "MAKEFILE"), so its mask characters and letters are written as sets of
// their own. A filter of file masks (TTextFilter::IsFileFilter) reads a mask
// without extension as "name.*" and one ending in "." as a name without
// extension, so AFileFilter writes the masks the way that filter reads them.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

// The mask that matches AName and no other name.
// AFileFilter: the mask is for a filter of file masks.
QString FileNameToMask(const QString &AName, bool AFileFilter);
// The filter text (for TTextFilter) that selects exactly ANames.
QString FileNamesToFilter(const QStringList &ANames, bool AFileFilter);

// The name a mask of FileNameToMask selects, for showing it to the user
// ("?" stands for the characters a mask cannot hold as themselves). False
// when AMask is no such mask: it holds a wildcard, a set of another form,
// or (AFileFilter) it would also take other extensions.
bool MaskToFileName(const QString &AMask, bool AFileFilter, QString &AName);
// AFilter ("|"-separated masks) with each mask of a picked name written as
// that name; any other mask stays as it is.
QString FilterToFileNames(const QString &AFilter, bool AFileFilter);

} // namespace vl
