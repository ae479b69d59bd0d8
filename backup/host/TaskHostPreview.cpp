// The preview of a source entry: what a run would take (or leave out),
// listed without copying anything.
#include "backup/host/TaskHost.h"

#include "backup/model/FileSelection.h"
#include "core/DateTime.h"
#include "core/FileInfo.h"
#include "core/FileSearch.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "platform/FileSystem.h"
#include "platform/Thread.h"

#include <cmath>

namespace vl {

// Walks a source tree depth first and appends text lines to Lines, each folder's files right after
// the folder's own line. ScanPreview fixes the day used by the date tests and starts an empty
// ancestor list; ScanPreviewDir then calls itself for each subfolder. Folder lines start with '*'
// when their files are looked at and '#' when they are not, and a '*' line carries its file count
// or kPreviewDirUnreadable as its object. Count and Bytes are added to, not reset, so the caller
// sets their start values.
void TTaskHost::ScanPreview(const QString &SourceRoot, const QString &SubDir, const QString &RealParent,
                              bool ParentIncluded, bool Excluded, bool FullPaths, bool UseArchive, int &Count,
                              int64_t &Bytes, TStringList &Lines, const TExtensionList &List)
{
    Heute = std::floor(Now());
    TWalkAncestors ancestors;
    ScanPreviewDir(SourceRoot, SubDir, RealParent, ParentIncluded, Excluded, FullPaths, UseArchive, Count, Bytes,
                   Lines, List, ancestors);
}

// SubDir is relative to SourceRoot and empty for the entry itself. RealParent is the parent's path
// with a followed link replaced by its target, which the link test below needs.
void TTaskHost::ScanPreviewDir(const QString &SourceRoot, const QString &SubDir, const QString &RealParent,
                                 bool ParentIncluded, bool Excluded, bool FullPaths, bool UseArchive, int &Count,
                                 int64_t &Bytes, TStringList &Lines, const TExtensionList &List,
                                 TWalkAncestors &AAncestors)
{
    const QString D = WithTrailingDelimiter(WithTrailingDelimiter(SourceRoot) + SubDir);
    QString R = D;
    if (!SubDir.isEmpty()) {
        uint32_t attr = faInvalid;
        // Read without the trailing delimiter, which would make the system follow a link instead
        // of describing it.
        GetFileAttr(WithTrailingDelimiter(SourceRoot) + SubDir, false, attr);
        QString target;
        if (ReadReparseTarget(D, attr, target)) {
            // A link is followed only with UseJunctions on, a known target, and a target that is
            // not the parent or a folder above it.
            if (!UseJunctions || target.isEmpty() || DirContainsPath(target, RealParent))
                return;
            R = target;
        }
    }
    // A cycle through several links (or one the text test cannot see).
    if (!AAncestors.Enter(D)) {
        // The entry's own folder that is missing or cannot be looked at is
        // said to be so, not shown as a folder without files.
        if (SubDir.isEmpty() && !PathExists(D, true)) {
            const int line = Lines.Add(QLatin1Char('*') + (FullPaths ? JoinPath(SourceRoot, SubDir) : QStringLiteral("./")));
            Lines.SetObject(line, QVariant(kPreviewDirUnreadable));
        }
        return;
    }
    // Created only after Enter succeeded, so every later return undoes exactly this one entry.
    struct TLeave {
        TWalkAncestors &A;
        ~TLeave() { A.Leave(); }
    } leave{AAncestors};

    bool F;
    bool passIncluded;
    const bool inList = List.SubDirList.IndexOf(D) >= 0;
    if (List.IncludeDirs || Excluded) {
        // A tag also covers everything below it: with "/data/docs/" in the list, "/data/docs/old/"
        // gets F through ParentIncluded.
        F = ParentIncluded || inList;
        passIncluded = F;
    } else {
        F = !inList;
        passIncluded = ParentIncluded;
    }

    const QString path = FullPaths ? JoinPath(SourceRoot, SubDir)
                                   : (SubDir.isEmpty() ? QStringLiteral("./") : QStringLiteral("./") + SubDir);
    bool listed = false;
    TSearchRec sr;
    // Example: with IncludeDirs and Excluded both off, a folder in SubDirList has F false, equal
    // to Excluded, and gets only a '#' line.
    if (F == Excluded) {
        Lines.Add(QLatin1Char('#') + path);
    } else {
        const int dirLine = Lines.Add(QLatin1Char('*') + path);
        int fileCount = 0;
        const bool byArchive = UseArchive && UseArchivCB.Checked()
                               && (cbArchFile.Checked() || ClearDest || IsZipMethod());
        const uint32_t found = FindFirst(D + QStringLiteral("*.*"), faAnyFileNoDirs, sr);
        if (found == 0) {
            do {
                if (!IsRegularDirName(sr.Name)
                    || sr.Name.compare(QLatin1String("Velkor.lock"), Qt::CaseInsensitive) == 0)
                    continue;
                TFileInfo info;
                SearchRecToFileInfo(sr, info);
                QString ext;
                const bool sel = IsFileTypeSelected(info.Name, List, ext) && IsFileInfoSelected(info, List);
                bool take = sel != Excluded;
                // The archive attribute then splits only the selected files: those with it set
                // show when Excluded is off, those without it when Excluded is on. Files that fail
                // the selection show in neither.
                if (byArchive)
                    take = sel && (((info.Attr & faArchive) != 0) != Excluded);
                if (take) {
                    const TDateTime time =
                        List.TmPeriod.TmRef == TTimeRef::trCreate ? info.CreationTime : info.DateTime;
                    Lines.Add(QLatin1Char(' ') + info.Name + QLatin1Char('|')
                              + FormatDateTime(QStringLiteral("c"), time) + QLatin1Char('|')
                              + ByteSizeText(false, info.Size));
                    ++Count;
                    Bytes += info.Size;
                    ++fileCount;
                }
                ProcessMessages();
            } while (FindNext(sr) == 0);
            FindClose(sr);
        } else if (found != ERROR_FILE_NOT_FOUND) {
            // A folder that is missing or cannot be listed holds no files
            // the preview knows of: it says so, not "No files".
            fileCount = kPreviewDirUnreadable;
        }
        // The count is known only now, but the folder's line had to be added before its files.
        Lines.SetObject(dirLine, QVariant(fileCount));
        listed = true;
    }

    // Without IncludeDirs, a folder left out of the normal preview ends its branch here. With
    // IncludeDirs the walk goes on, as a tagged folder may lie deeper.
    if (!listed && Excluded == List.IncludeDirs)
        return;
    if (FindFirst(D + QStringLiteral("*.*"), faAnyFile, sr) != 0)
        return;
    do {
        if ((sr.Attr & faDirectory) == 0 || !IsRegularDirName(sr.Name))
            continue;
        ScanPreviewDir(SourceRoot, JoinPath(SubDir, sr.Name), R, passIncluded, Excluded, FullPaths, UseArchive,
                       Count, Bytes, Lines, List, AAncestors);
    } while (FindNext(sr) == 0);
    FindClose(sr);
}

} // namespace vl
