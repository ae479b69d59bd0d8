/*
 * Implements the file selection of a source entry: packed attribute conditions, lists of file type
 * names, and TExtensionList, which joins such lists with filters, period, size limits, subfolders
 * and counters. A TTypeList finds names regardless of case and keeps each item's Index equal to
 * its position. TExtensionList is set up by Init through its constructor, after which Assign
 * copies a whole entry and CopyFilter just the active type list. Clear empties the lists as well
 * as their counters, while Reset zeroes the counters and keeps the names.
 */
#include "backup/model/BackupTypes.h"

#include "core/FileNameMasks.h"

namespace vl {

// Each attribute takes two bits, in the order archive, read-only, hidden, system. Archive 1 and
// hidden 2 give 1 + 2 * 16 = 33, from which UnpackAttributes reads 33 & 3 = 1 and (33 >> 4) & 3 =
// 2.
int PackAttributes(const TAttributes &A)
{
    return int(A.Archive) + int(A.ReadOnly) * 4 + int(A.Hidden) * 16 + int(A.System) * 64;
}

TAttributes UnpackAttributes(int AValue)
{
    auto Field = [AValue](int AShift) {
        const int v = (AValue >> AShift) & 3;
        // Two bits can hold a value beyond the last mode; it is read as "ignore" so that no
        // invalid enum value arises.
        return v <= int(TAttrMode::amExclude) ? TAttrMode(v) : TAttrMode::amIgnore;
    };
    TAttributes a;
    a.Archive = Field(0);
    a.ReadOnly = Field(2);
    a.Hidden = Field(4);
    a.System = Field(6);
    return a;
}

// ---- TTypeList ----

int TTypeList::Add(const QString &AName)
{
    // A name already in the list keeps its first spelling and its data; adding "TXT" after "txt"
    // returns the old index.
    const int i = IndexOf(AName);
    if (i >= 0)
        return i;
    TItem item;
    item.Name = AName;
    // The size before appending is the position the item is about to take.
    item.Data.Index = int(FItems.size());
    FItems.append(item);
    return item.Data.Index;
}

int TTypeList::IndexOf(const QString &AName) const
{
    for (int i = 0; i < FItems.size(); ++i)
        if (FItems.at(i).Name.compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// AIndex must be a position in the list. Deleting item 1 of 4 moves items 2 and 3 down, and the
// loop renumbers them to 1 and 2.
void TTypeList::Delete(int AIndex)
{
    FItems.removeAt(AIndex);
    // Index always equals the position.
    for (int i = AIndex; i < FItems.size(); ++i)
        FItems[i].Data.Index = i;
}

QStringList TTypeList::NamesList() const
{
    QStringList names;
    names.reserve(FItems.size());
    for (const TItem &item : FItems)
        names.append(item.Name);
    return names;
}

// The names must not contain commas, since SetCommaText splits at each one.
QString TTypeList::CommaText() const
{
    return NamesList().join(QLatin1Char(','));
}

// Replaces the list. Blanks around names, empty parts and repeated names drop out: "txt, ,TXT"
// leaves the single item "txt".
void TTypeList::SetCommaText(const QString &AText)
{
    Clear();
    const QStringList tokens = AText.split(QLatin1Char(','));
    for (const QString &token : tokens) {
        const QString name = token.trimmed();
        if (!name.isEmpty())
            Add(name);
    }
}

// Adds to what Dest already holds and takes over only the names, so counts kept with the source
// items are not copied; names present in Dest are not doubled.
void CopyTypeList(const TTypeList &Source, TTypeList &Dest)
{
    for (int i = 0; i < Source.Count(); ++i)
        Dest.Add(Source.Names(i));
}

// ---- TExtensionList ----

TExtensionList::TExtensionList(const TTimePeriod &NewPeriod, TSubDirMode ASubDirMode)
    : FFilter(ASubDirMode == TSubDirMode::sdmNormal, true)
{
    // These two are set here because Init leaves them alone: calling Init again keeps whether the
    // entry is selected and available.
    Selected = true;
    IsAvailable = false;
    Init(NewPeriod, ASubDirMode);
}

TExtensionList TExtensionList::CreateAssign(const TExtensionList &AList)
{
    TExtensionList list(AList.TmPeriod, AList.SubDirMode);
    list.Assign(AList);
    return list;
}

void TExtensionList::Init(const TTimePeriod &NewPeriod, TSubDirMode ASubDirMode)
{
    SubDirMode = ASubDirMode;
    Include.Clear();
    Exclude.Clear();
    InclMode = TIncludeMode::buExclude;
    SCount = 0;
    SBytes = 0;
    SSyncCount = 0;
    TCount = 0;
    ICount = 0;
    IBytes = 0;
    ECount = 0;
    EBytes = 0;
    SyncCount = 0;
    VName.clear();
    VPath.clear();
    SPath.clear();
    DoUpdate = false;
    IncludeDirs = false;
    FFilter = TTextFilter(ASubDirMode == TSubDirMode::sdmNormal, true);
    EFilter = TTextFilter(false, true);
    // From NewPeriod only the time reference, time of day and dates are taken, as defaults. The
    // mode starts as "all" whatever NewPeriod says, so a new entry is not restricted by time.
    TmPeriod = TTimePeriod();
    TmPeriod.Mode = TTimeMode::tmAll;
    TmPeriod.Days = 1;
    TmPeriod.TmRef = NewPeriod.TmRef;
    TmPeriod.DayTime = NewPeriod.DayTime;
    TmPeriod.Dat1 = NewPeriod.Dat1;
    TmPeriod.Dat2 = NewPeriod.Dat2;
    SizeLimits = TSizeLimits();
    Attributes = TAttributes();
    SubDirList = TStringList();
    // Linux folders may differ in case only, so "Docs" and "docs" must stay two entries here,
    // unlike in TTypeList.
    SubDirList.SetCaseSensitive(true);
    SubDirList.SetSorted(true);
    DirMask.clear();
}

void TExtensionList::Assign(const TExtensionList &AListe)
{
    // Without this check, assigning a list to itself would empty it, as Clear runs before the
    // copying.
    if (&AListe == this)
        return;
    Clear();
    // The fields are copied one by one, so a field added to the class has to be added here as
    // well. Unlike CopyTypeList, these assignments take the items with their data.
    Include = AListe.Include;
    Exclude = AListe.Exclude;
    Selected = AListe.Selected;
    IsAvailable = AListe.IsAvailable;
    SubDirMode = AListe.SubDirMode;
    InclMode = AListe.InclMode;
    SCount = AListe.SCount;
    SBytes = AListe.SBytes;
    SSyncCount = AListe.SSyncCount;
    TCount = AListe.TCount;
    ICount = AListe.ICount;
    IBytes = AListe.IBytes;
    ECount = AListe.ECount;
    EBytes = AListe.EBytes;
    SyncCount = AListe.SyncCount;
    IncludeDirs = AListe.IncludeDirs;
    DoUpdate = AListe.DoUpdate;
    VName = AListe.VName;
    VPath = AListe.VPath;
    SPath = AListe.SPath;
    EFilter.Assign(AListe.EFilter);
    FFilter.Assign(AListe.FFilter);
    FilterError = AListe.FilterError;
    TmPeriod = AListe.TmPeriod;
    SizeLimits = AListe.SizeLimits;
    Attributes = AListe.Attributes;
    DirMask = AListe.DirMask;
    SubDirList = AListe.SubDirList;
    SectionName = AListe.SectionName;
}

// Period, file filter, subfolders, paths and the S counters stay; Init is the one that resets
// those.
void TExtensionList::Clear()
{
    InclMode = TIncludeMode::buExclude;
    Include.Clear();
    Exclude.Clear();
    EFilter.Reset();
    ICount = 0;
    ECount = 0;
    TCount = 0;
    IBytes = 0;
    EBytes = 0;
}

void TExtensionList::Reset()
{
    for (int i = 0; i < Include.Count(); ++i)
        Include.Data(i).Reset();
    for (int i = 0; i < Exclude.Count(); ++i)
        Exclude.Data(i).Reset();
    ICount = 0;
    ECount = 0;
    TCount = 0;
    IBytes = 0;
    EBytes = 0;
}

// AList must be another object, as Clear empties this one first. Only the list that the mode uses
// is copied, by name; the other one stays empty. The file filter is switched off, so that the type
// lists alone decide on names.
void TExtensionList::CopyFilter(const TExtensionList &AList)
{
    Clear();
    InclMode = AList.InclMode;
    if (InclMode == TIncludeMode::buExclude)
        CopyTypeList(AList.Exclude, Exclude);
    else
        CopyTypeList(AList.Include, Include);
    FFilter.SetMode(TFilterMode::fmOff);
}

void TExtensionList::AddSubDir(const QString &APath, bool AByFilter)
{
    // A path already listed keeps the mark it was first added with, whatever AByFilter says now.
    if (SubDirList.IndexOf(APath) >= 0)
        return;
    SubDirList.AddObject(APath, AByFilter ? QVariant(1) : QVariant());
}

bool TExtensionList::IsFilterMarked(int AIndex) const
{
    // Folders added without the filter carry an invalid QVariant, which counts as unmarked.
    const QVariant &o = SubDirList.Objects(AIndex);
    return o.isValid() && o.toInt() == 1;
}

QString TExtensionList::ShownFileFilter() const
{
    const QString text = FFilter.GetFilter();
    // Only a file entry with a plain filter is turned into file names; a regular expression is
    // shown as it was written.
    if (SubDirMode != TSubDirMode::sdmFiles || FFilter.Regular())
        return text;
    return FilterToFileNames(text, FFilter.IsFileFilter());
}

} // namespace vl
