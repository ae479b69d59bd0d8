// Source entries of a task: scanning their trees into type lists and
// totals, the summary line of an entry, availability, and directory
// filters that tag subdirectories.
#include "backup/host/TaskHost.h"

#include "backup/model/FileSelection.h"
#include "core/DateTime.h"
#include "core/Destinations.h"
#include "core/FileInfo.h"
#include "core/FileSearch.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"
#include "core/TextFilter.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "platform/Thread.h"

#include <QPoint>
#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// Walks the folders of source entries to count files by type, and derives from these counts the
// texts and totals the window shows. ScanSourceDirs picks the entries to scan, ScanSourceDir
// prepares one and puts it back if the scan does not finish, and CountFiles recurses through its
// tree. Directory filters run a separate walk that adds or removes tags in SubDirList, which
// CountFiles later reads to decide which folders count. The entries live in SelectedDirBox, and
// both walks use TWalkAncestors so that they do not circle.
bool IsDirEntry(const TSearchRec &SR)
{
    return (SR.Attr & faDirectory) != 0 && IsRegularDirName(SR.Name);
}


// Restores an entry from its copy unless the scan completed, also when the
// selection test raises.
class TScanRollback {
public:
    // The copy is taken here, so the object must be created before the entry is first changed.
    TScanRollback(TExtensionList &AList) : FList(AList), FSaved(TExtensionList::CreateAssign(AList)) {}
    ~TScanRollback()
    {
        if (!FKeep)
            FList.Assign(FSaved);
    }
    void Keep() { FKeep = true; }

private:
    TExtensionList &FList;
    TExtensionList FSaved;
    bool FKeep = false;
};

} // namespace

// ---- Walk guard ----

bool TWalkAncestors::Enter(const QString &ADir)
{
    // Device and inode together identify a folder whatever path led to it; an inode number alone
    // is unique only within one file system. False means either that the folder cannot be examined
    // or that it is already on the list. Nothing was added then, so the caller must not call
    // Leave.
    TStatInfo st;
    if (StatPath(ADir, true, st) != 0)
        return false;
    const std::pair<uint64_t, uint64_t> id(st.Dev, st.Ino);
    if (std::find(FIds.begin(), FIds.end(), id) != FIds.end())
        return false;
    FIds.push_back(id);
    return true;
}

// ---- List and counters ----

void TTaskHost::ClearDirList()
{
    SelectedDirBox.Clear();
    SelectedDirBox.SetSorted(false);
    SortDirs = false;
}

// Keeps one set of included and sync counters inside each entry; a second save overwrites the
// first. Excluded totals, TCount and the type lists are not kept.
void TTaskHost::SaveDirCounters()
{
    for (int i = 0; i < SelectedDirBox.Count(); ++i) {
        TExtensionList &list = SelectedDirBox.Objects(i);
        list.SCount = list.ICount;
        list.SBytes = list.IBytes;
        list.SSyncCount = list.SyncCount;
    }
}

// Puts back what SaveDirCounters stored last, entry by entry, so a save has to come first.
void TTaskHost::RestoreDirCounters()
{
    for (int i = 0; i < SelectedDirBox.Count(); ++i) {
        TExtensionList &list = SelectedDirBox.Objects(i);
        list.ICount = list.SCount;
        list.IBytes = list.SBytes;
        list.SyncCount = list.SSyncCount;
    }
}

// ---- Status window ----

void TTaskHost::OpenStatusWindow(const QString &Title, const QString &Stat, int AInterval, bool AllowBreak)
{
    // A negative position centres the window.
    StatusWindow().ShowStatus(QPoint(-1, -1), Title, Stat, AllowBreak, AInterval);
    // Operations nest (a directory filter rescans its entry): the window
    // stays disabled until the outermost one ends.
    ++StatusWindowDepth;
    EnableWindow(false);
}

void TTaskHost::CloseStatusWindow()
{
    // Stopping at zero keeps a surplus close from upsetting the next open. After two opens, the
    // first close takes the depth from 2 to 1 and leaves the window up; the second one closes it.
    if (StatusWindowDepth > 0)
        --StatusWindowDepth;
    if (StatusWindowDepth > 0)
        return;
    if (StatusWindow().Visible())
        StatusWindow().Close();
    EnableWindow(true);
}

// ---- Scanning ----

bool TTaskHost::ScanSourceDir(TExtensionList &AList, bool ShowStatus)
{
    TScanRollback rollback(AList);
    Heute = std::floor(Now());
    if (ShowStatus)
        OpenStatusWindow(WindowCaption(Tr("Scanning directories"), QString()), QString(), 10, true);
    // Stays false when the entry's folder is missing, so the old lists and counters come back in
    // that case too.
    bool result = false;
    try {
        ProcessMessages();
        if (AList.EFilter.Mode() != TFilterMode::fmOff) {
            // The extension filter sorts every type by itself: rebuild both
            // lists from what is on disk.
            AList.Include.Clear();
            AList.Exclude.Clear();
            AList.TCount = 0;
            AList.ICount = 0;
            AList.ECount = 0;
            AList.IBytes = 0;
            AList.EBytes = 0;
            // CountFiles does not look at InclMode while the filter is on.
            AList.InclMode = TIncludeMode::buExclude;
        } else {
            AList.Reset();
        }
        if (XlDirectoryExists(AList.SPath, true)) {
            TWalkAncestors ancestors;
            result = CountFiles(AList.SPath, QString(), AList, ShowStatus, false, QString(), ancestors);
        }
    } catch (...) {
        // The exception skips the normal close below; without this one the depth would stay raised
        // and the main window disabled.
        if (ShowStatus)
            CloseStatusWindow();
        throw;
    }
    // A stopped scan holds only part of the counts, so it is not kept.
    if (result)
        rollback.Keep();
    if (ShowStatus)
        CloseStatusWindow();
    ExDirChanged = false;
    return result;
}

// Returns false only when the user stopped the scan. Missing folders, skipped links and cycles
// return true, so the walk goes on with the next folder. ALinkPath is the parent's path with a
// followed link resolved.
bool TTaskHost::CountFiles(const QString &ABase, const QString &ASubDir, TExtensionList &AList, bool ShowStatus,
                             bool InTagged, const QString &ALinkPath, TWalkAncestors &AAncestors)
{
    const QString P = WithTrailingDelimiter(ABase) + WithTrailingDelimiter(ASubDir);
    if (!XlDirectoryExists(P, true))
        return true;
    // The entry itself, without the trailing "/" that would follow a link.
    uint32_t attr = faInvalid;
    GetFileAttr(WithTrailingDelimiter(ABase) + ASubDir, false, attr);
    QString R = P;
    if (!ASubDir.isEmpty() && HasReparseAttr(attr)) {
        if (!UseJunctions)
            return true;
        QString target;
        if (!ReadReparseTarget(P, attr, target) || target.isEmpty())
            return true;
        // A link to the parent or above would walk in a circle.
        if (DirContainsPath(target, ALinkPath))
            return true;
        // Handed to the subfolders as ALinkPath, so that their links are compared with the real
        // location and not the path through this link.
        R = target;
    }
    // Also catches cycles through several links and through real paths the
    // text test above cannot see.
    if (!AAncestors.Enter(P))
        return true;
    struct TLeave {
        TWalkAncestors &A;
        ~TLeave() { A.Leave(); }
    } leave{AAncestors};

    IStatusWindow &status = StatusWindow();
    if (ShowStatus)
        status.SetStatus(P);
    ProcessMessages();

    bool Counted;
    bool passTagged = InTagged;
    if (AList.IncludeDirs) {
        // Being below a tagged folder is enough: with "/data/docs/" tagged, "/data/docs/old/"
        // counts although it is not in the list itself.
        Counted = InTagged || AList.SubDirList.IndexOf(P) >= 0;
        passTagged = Counted;
    } else {
        // Here a tag leaves the folder out. Its subfolders need no check, because the walk does
        // not go below it.
        Counted = AList.SubDirList.IndexOf(P) < 0;
    }

    bool cancelled = false;
    TSearchRec sr;
    // With IncludeDirs the walk also enters folders that do not count, since a tagged one may lie
    // deeper. Any mode other than sdmNormal stays in the entry's own folder.
    if (AList.SubDirMode == TSubDirMode::sdmNormal && (Counted || AList.IncludeDirs)) {
        if (FindFirst(P + QStringLiteral("*.*"), faAnyFile, sr) == 0) {
            do {
                if (!IsDirEntry(sr))
                    continue;
                const bool ok =
                    CountFiles(ABase, JoinPath(ASubDir, sr.Name), AList, ShowStatus, passTagged, R, AAncestors);
                ProcessMessages();
                // Leaves by break and not by return, so that the search is still closed below.
                if (!ok) {
                    cancelled = true;
                    break;
                }
            } while (FindNext(sr) == 0);
            FindClose(sr);
        }
    }

    // The stop is tested before FindFirst, so no search is opened that would then be left
    // unclosed.
    if (Counted && !cancelled && FindFirst(P + QStringLiteral("*.*"), faAnyFileNoDirs, sr) == 0) {
        do {
            // A stop is noticed between files, and only when the scan shows its status.
            if (ShowStatus && status.Stopped()) {
                cancelled = true;
                break;
            }
            if (!IsRegularDirName(sr.Name))
                continue;
            // Counts every file met, selected or not, whereas ICount and ECount take only selected
            // ones.
            ++AList.TCount;
            TFileInfo info;
            SearchRecToFileInfo(sr, info);
            const bool sel = IsFileInfoSelected(info, AList);
            const QString key = FileTypeKey(sr.Name);
            bool toInclude;
            // A type in neither list goes to Include under buExclude and to Exclude otherwise. An
            // active filter decides alone and ignores both lists.
            if (AList.EFilter.Mode() != TFilterMode::fmOff)
                toInclude = AList.EFilter.MatchesFilter(key);
            else if (AList.InclMode == TIncludeMode::buExclude)
                toInclude = AList.Exclude.IndexOf(key) < 0;
            else
                toInclude = AList.Include.IndexOf(key) >= 0;
            TTypeList &types = toInclude ? AList.Include : AList.Exclude;
            const int count = types.Count();
            const int index = types.Add(key);
            // An index equal to the former count means the type was just appended, so its data is
            // set instead of added to. A type is listed even if none of its files is selected:
            // three files of a new type, the first one not selected, give 0, 1, 2.
            if (index == count) {
                types.Data(index).FileCount = sel ? 1 : 0;
                types.Data(index).SizeCount = sel ? info.Size : 0;
            } else if (sel) {
                types.Data(index).FileCount += 1;
                types.Data(index).SizeCount += info.Size;
            }
            if (sel) {
                if (toInclude) {
                    ++AList.ICount;
                    AList.IBytes += info.Size;
                } else {
                    ++AList.ECount;
                    AList.EBytes += info.Size;
                }
            }
            ProcessMessages();
        } while (FindNext(sr) == 0);
        FindClose(sr);
    }
    // These are the entry's totals so far, not those of this folder.
    if (ShowStatus)
        status.SetInfo(Tr("Found: ") + FilesTotalText(AList.ICount, AList.IBytes));
    return !cancelled;
}

// Entries marked DoUpdate are scanned in any case; All adds those with Selected set. The first
// scan that returns false ends the loop, and that entry and the ones after it keep their DoUpdate
// mark for a later call.
void TTaskHost::ScanSourceDirs(bool All, bool ShowStatus)
{
    for (int i = 0; i < SelectedDirBox.Count(); ++i) {
        TExtensionList &list = SelectedDirBox.Objects(i);
        if (!(list.DoUpdate || (All && list.Selected)))
            continue;
        if (!ScanSourceDir(list, ShowStatus))
            break;
        list.SyncCount = 0;
        list.DoUpdate = false;
    }
    if (All) {
        const int index = SelectedDirBox.ItemIndex();
        // With no current entry the overall sum is refreshed directly below.
        ShowDirSettings(index, true, true, false, false);
        if (index < 0)
            UpdateFileTotals();
    }
}

// ---- Totals and texts ----

QString TTaskHost::FilesTotalText(int ACount, int64_t ABytes)
{
    return CountTextWithArg(Tr("No files"), Tr("1 file totaling %s"), Tr("%u files totaling %s"), ACount,
                            ByteSizeText(false, ABytes), true);
}

// The overall sum takes only checked entries, while the other labels describe the current entry,
// checked or not. Without a current entry they are left as they are.
void TTaskHost::UpdateFileTotals()
{
    int count = 0;
    int64_t bytes = 0;
    for (int i = 0; i < SelectedDirBox.Count(); ++i) {
        if (!SelectedDirBox.Checked(i))
            continue;
        const TExtensionList &list = SelectedDirBox.Objects(i);
        // A negative count is one not known yet (never scanned).
        count += std::max(list.ICount, 0);
        bytes += std::max<int64_t>(list.IBytes, 0);
    }
    lblSum.SetCaption(FilesTotalText(count, bytes));
    const int current = SelectedDirBox.ItemIndex();
    if (current < 0)
        return;
    const TExtensionList &list = SelectedDirBox.Objects(current);
    const QString included = FilesTotalText(list.ICount, list.IBytes);
    IncludeSumme.SetCaption(included);
    lblDirTotal.SetCaption(included);
    lblFilesTotal.SetCaption(included);
    // The three update buttons are enabled exactly when this is set: 5000 files leave them
    // disabled, 5001 enable them.
    NoAutoUpdate = list.TCount > 5000;
    btnUpdate.SetEnabled(NoAutoUpdate);
    btnFilesUpdate.SetEnabled(NoAutoUpdate);
    btnTypesUpdate.SetEnabled(NoAutoUpdate);
    ExcludeSumme.SetCaption(FilesTotalText(list.ECount, list.EBytes));
}

// Builds the path followed by the selection summary, or by "(not available)". Placeholders in the
// path are expanded only when Fit is false, and the volume label is left out when NoVolCheck is
// set. WithCounts adds a second, indented line with the included files.
void TTaskHost::GetDirEntryText(const TExtensionList &AList, bool Fit, QString &AText, bool WithCounts) const
{
    QString s;
    if (AList.IsAvailable)
        GetSelectionSummary(AList, Fit, s);
    else
        s = DirEntrySummary(AList);
    QString p = AList.VPath;
    if (!AList.VName.isEmpty() && !NoVolCheck)
        p = PathWithVolumeLabel(p, AList.VName);
    if (!Fit)
        p = ExpandFolderPlaceHolders(p);
    AText = p + s;
    if (WithCounts)
        AText += QStringLiteral("\n   ") + FilesTotalText(AList.ICount, AList.IBytes);
}

QString TTaskHost::DirEntrySummary(const TExtensionList &AList) const
{
    QString s;
    if (AList.IsAvailable)
        GetSelectionSummary(AList, true, s);
    else
        s = QStringLiteral(" (") + Tr("not available") + QLatin1Char(')');
    return s;
}

// Rewrites the texts from the stored IsAvailable flags without testing the disk;
// UpdateDirAvailability sets the flags first and then calls this.
void TTaskHost::RefreshDirEntryTexts()
{
    for (int i = 0; i < SelectedDirBox.Count(); ++i) {
        const TExtensionList &list = SelectedDirBox.Objects(i);
        QString text;
        GetDirEntryText(list, true, text, false);
        SelectedDirBox.SetItemEnabled(i, list.IsAvailable);
        SelectedDirBox.SetString(i, text);
    }
}

// ---- Availability ----

void TTaskHost::UpdateDirAvailability()
{
    // The old states are kept for the comparison at the end, because the loop overwrites them.
    QList<bool> before;
    for (int i = 0; i < SelectedDirBox.Count(); ++i) {
        TExtensionList &list = SelectedDirBox.Objects(i);
        before.append(list.IsAvailable);
        QString relPath, drive, path;
        uint32_t code = 0;
        // The order matters: the access check uses the path that ResolveSourceVolume fills in, so
        // it runs only after that call returned 0.
        list.IsAvailable = ResolveSourceVolume(list.SPath, list.VName, relPath, drive, path, false) == 0
                           && XlCheckDirAccess(path, code);
    }
    RefreshDirEntryTexts();
    // The one entry came or went with its medium: show it afresh (an entry
    // that went away is shown as not current).
    if (SelectedDirBox.Count() == 1 && before.at(0) != SelectedDirBox.Objects(0).IsAvailable)
        RefreshCurrentDir(true, true, true);
}

// ---- Directory filters ----

void TTaskHost::ApplyDirFilters(TExtensionList &AList, bool Add, bool RebuildTree)
{
    // as_const keeps the loop from detaching a shared Qt container, which would copy it.
    for (const QString &pattern : std::as_const(AList.DirMask)) {
        if (pattern.isEmpty())
            continue;
        TTextFilter filter(false, true);
        filter.SetMode(TFilterMode::fmInclude);
        QString text = pattern;
        if (pattern.startsWith(QLatin1Char('#'))) {
            // One '#' marks a regular expression, two a plain pattern that begins with '#'. So
            // "#a.*" gives the expression "a.*", "##tmp" the plain text "#tmp", and a lone "#" an
            // empty text that is skipped.
            filter.SetRegular(pattern.length() > 1 && pattern.at(1) != QLatin1Char('#'));
            text = pattern.mid(1);
        }
        if (text.isEmpty())
            continue;
        try {
            filter.SetFilter(text);
        } catch (const EFilterError &e) {
            // A pattern the filter refuses is left out; a run says so.
            if (AList.FilterError.isEmpty())
                AList.FilterError = GuardedFormat(Tr("Filter \"%s\": %s"), text, e.Message());
            continue;
        }
        // Tags changed before a match fails stay changed, and the next pattern is still applied.
        try {
            MatchSubDirs(AList.SPath, QString(), AList.SubDirList, filter, Add);
        } catch (const ERegularExpressionError &) {
            continue; // an expression that fails while matching tags no more
        }
    }
    // Done once after all patterns, so the tree reflects their combined result.
    if (RebuildTree)
        BuildSubDirTree(AList.SPath, AList.SubDirList, AList.SubDirMode != TSubDirMode::sdmNormal,
                        AList.IncludeDirs);
}

// Gives each walk an ancestor list of its own, so folders visited for one pattern do not block the
// next.
void TTaskHost::MatchSubDirs(const QString &ABase, const QString &ASubDir, TStringList &ATags,
                               const TTextFilter &AFilter, bool Add)
{
    TWalkAncestors ancestors;
    MatchDirs(ABase, ASubDir, ATags, AFilter, Add, ancestors);
}

void TTaskHost::MatchDirs(const QString &ABase, const QString &ASubDir, TStringList &ATags,
                            const TTextFilter &AFilter, bool Add, TWalkAncestors &AAncestors)
{
    ProcessMessages();
    const QString D = WithTrailingDelimiter(JoinPath(ABase, ASubDir));
    // The trailing "/" is cut off because it would follow the link; the root "/" stays whole.
    // Links are not entered here whatever UseJunctions says, and this holds for the starting
    // folder too.
    if (IsReparsePoint(D.length() > 1 ? D.chopped(1) : D))
        return;
    // A bind mount can lead back into the walk without any link.
    if (!AAncestors.Enter(D))
        return;
    struct TLeave {
        TWalkAncestors &A;
        ~TLeave() { A.Leave(); }
    } leave{AAncestors};
    // A pattern naming a path is matched against full paths.
    const bool fullPath = AFilter.GetFilter().contains(QLatin1Char('/'));
    TSearchRec sr;
    if (FindFirst(D + QStringLiteral("*.*"), faAnyFile, sr) != 0)
        return;
    do {
        if (!IsDirEntry(sr))
            continue;
        const QString P = D + sr.Name + QLatin1Char('/');
        // A matching folder is not searched further, whether its tag is added or removed. With the
        // pattern "cache", "/data/cache/" is tagged but "/data/cache/cache/" is not visited.
        if (AFilter.MatchesFilter(fullPath ? P : sr.Name)) {
            const int index = ATags.IndexOf(P);
            // Adding a folder that is already in the list only sets its value to 1, so no path is
            // entered twice. Removing one that is not in the list does nothing.
            if (Add) {
                if (index < 0)
                    ATags.AddObject(P, QVariant(1));
                else
                    ATags.SetObject(index, QVariant(1));
            } else if (index >= 0) {
                ATags.Delete(index);
            }
        } else {
            MatchDirs(ABase, JoinPath(ASubDir, sr.Name), ATags, AFilter, Add, AAncestors);
        }
        ProcessMessages();
    } while (FindNext(sr) == 0);
    FindClose(sr);
}

// Supplies the task's period, day and last backup time to the shared selection test. Heute must be
// current by then; ScanSourceDir and ScanPreview set it once per walk, so one scan uses a single
// day even if it runs past midnight.
bool TTaskHost::IsFileInfoSelected(const TFileInfo &Info, const TExtensionList &List) const
{
    return IsFileSelected(Info.Name, Info, List, TSelectionTimes{CmdTmPeriod, Heute, LastBackupTime});
}

} // namespace vl
