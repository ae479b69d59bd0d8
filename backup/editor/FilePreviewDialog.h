// The preview of the files a selection takes: folders with their counts,
// files with size and time, filters and a search.
//
// The lines come from the preview scan (TBackupForm::ScanPreview): the first
// character is the kind ("*" a folder whose files follow, its object the
// number of file lines listed for it; "#" a folder whose files are not
// listed; anything else a file), the rest are fields separated by "|": the
// name, for files then the time and the size text. Names are not escaped:
// a folder's name is the whole rest, a file's name ends before the last
// two fields.
#pragma once

#include "core/WindowServices.h"
#include "ui/ControlState.h"
#include "ui/DialogLogic.h"
#include "ui/StringList.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vl {

// The preview window's options, a bit set. The task window's kPreview*
// flags have the same bits: kPreviewTaggedExcluded = poExclude,
// kPreviewForRun = poNotEmpty, kPreviewAllEntries = poNoDirSel,
// kPreviewCreationTime = poShowCrTm.
inline constexpr int poExclude = 1;  // the "#" folders are the ones kept ("not excluded")
inline constexpr int poNotEmpty = 2; // start with "Only not empty"
inline constexpr int poNoDirSel = 4; // no folder filter, only non-empty folders
inline constexpr int poShowCrTm = 8; // the times are creation times

enum class TPreviewKind : uint8_t { pkFile, pkDir, pkTagged };

// Colours of the rows ($BBGGRR): folders dark blue, "#" folders red; files
// keep the list's text colour.
inline constexpr TColor kPreviewDirColor = 0xA07000;
inline constexpr TColor kPreviewTaggedColor = 0x0000FF;
inline constexpr TColor kPreviewNoColor = -1;

// The rows shown: their number and the selected one. The rows' texts come
// from the dialog (TShowFilePreview::ItemCaption ...), so a long list costs
// no copies; the view asks for the rows it draws.
class TPreviewListState : public TControlState {
public:
    int Count() const { return FCount; }
    // The rows changed (saItems): the view rebuilds.
    void SetCount(int AValue);
    // The selected row (-1: none); setting it scrolls it into view
    // (saItemIndex).
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int AValue);
    bool UserSelect(int AIndex);

private:
    int FCount = 0;
    int FItemIndex = -1;
};

class TShowFilePreview : public TDialogLogic {
public:
    // Items of rgDirs.
    static constexpr int kDirsAll = 0;
    static constexpr int kDirsSelected = 1;
    static constexpr int kDirsNotEmpty = 2;

    TShowFilePreview();
    // Writes the window's place and size to the "Preview" section of the
    // settings file given to Init; a file that cannot be written is left.
    ~TShowFilePreview() override;

    TControlState lblBase;     // the base folder, shortened
    TPreviewListState lvwFiles;
    TControlState lblHinweis1; // the totals
    TRadioGroupState rgDirs;   // "Show directories"
    TControlState laSearch;    // "Search for matching file or directory"
    TEditState edSearch;
    TButtonState btnFind;
    TButtonState btnFindNext;
    TButtonState btnOk;

    // The window's place (screen) and client size, read by Init and
    // written back on destruction; the view keeps them up to date.
    int Top = -1;
    int Left = -1;
    int ClientHeight = 440;
    int ClientWidth = 420;

    // Only the first call with a name counts: reads "Top", "Left",
    // "Height" and "Width" of the section "Preview", each defaulting to the
    // value it has.
    void Init(const QString &AIniName);
    const QString &IniName() const { return FIniName; }

    // Shows ALines (kept by reference, not copied) modally; the lines are
    // built before the window opens, the first row scrolled into view.
    void Execute(const QString &ATitle, const QString &ABase, const QString &AHint, int AOptions,
                 const TStringList &ALines);
    // The steps of Execute, for views and pictures: the window set up for
    // ALines with the rows built, and the rows let go again (before
    // ALines goes).
    void Setup(const QString &ATitle, const QString &ABase, const QString &AHint, int AOptions,
               const TStringList &ALines);
    void Release();

    // The column headers: "Name", "Modified" or "Created", "Size".
    QStringList ColumnCaptions() const;

    // Rebuilds the shown rows by the folder filter and scrolls to row
    // AScrollTo (none when negative or the list is empty).
    void FilterList(int AScrollTo);
    int FileCount() const { return int(FileIndex.size()); }
    // The line of the input shown in row AItem.
    int LineIndex(int AItem) const { return FileIndex.at(AItem); }

    // What row AItem shows: its kind, icon (0 file, 1 folder, 2 "#"),
    // caption (the name), the texts of the other columns and its colour.
    TPreviewKind ItemKind(int AItem) const;
    int ItemIcon(int AItem) const;
    QString ItemCaption(int AItem) const;
    QStringList ItemSubItems(int AItem) const;
    TColor ItemColor(int AItem) const;

    // The search: "Find" starts at the top, "Find next" where the last
    // match left off. A text without "*" and "?" is looked for anywhere in
    // the lines; a mask must match a whole line or its name alone. A match
    // is selected; without one "No more matches found!" and the position
    // stays. True when a row was found.
    bool FindNext();
    int FindIndex = 0;

private:
    QString Line(int AItem) const { return FFileList->Strings(FileIndex.at(AItem)); }
    bool Passes(int ALine) const;

    QString FIniName;
    const TStringList *FFileList = nullptr;
    QList<int> FileIndex;
    bool FExclude = false;
    bool FShowCrTm = false;
};

// ALines: the lines of a preview scan; AOptions: the window's preview flags
// (TBackupForm::kPreview*, the same bits as po*).
void ShowFilePreviewDialog(const QString &ATitle, const QString &ABase, const QString &AHint,
                           const TStringList &ALines, int AOptions);

} // namespace vl
