// Picking a folder with placeholders and files of a folder, and the
// confirmations of removing a source folder and deleting source files.
#pragma once

#include "core/MessageService.h"
#include "ui/DialogLogic.h"
#include "ui/ListItemsState.h"
#include "ui/Placement.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

namespace vl {

// "Select directory to be backed up": a source folder, typed or picked,
// placeholders allowed.
class TPhDirDialog : public TDialogLogic {
public:
    TPhDirDialog();

    TControlState laHint;       // the caller's hint line, hidden when empty
    TControlState laFolder;     // "Directory:"
    TEditState edFolder;
    TButtonState bbPlaceholder; // "Insert placeholder"
    TButtonState bbDirMode;     // "Select directory"
    TButtonState OKBtn;
    TButtonState CancelBtn;
    // Caret and selection of edFolder (kept by the view): where a
    // placeholder goes. A negative start means the end of the text.
    int edFolderSelStart = -1;
    int edFolderSelLength = 0;

    // True on OK with Dir set to the edit's text.
    bool Execute(QPoint APos, const QString &ACaption, QString &Dir);
    void Setup(QPoint APos, const QString &ACaption, const QString &Dir);
    // The placeholder picker; a pick replaces the selection.
    void PlaceholderClick();
    // The directory picker, starting at the expanded text, else its nearest
    // existing parent, else the documents folder.
    void DirModeClick();
};

// "Files to be backed up": single files of a folder, picked by name.
class TSelectFilesDialog : public TDialogLogic {
public:
    TSelectFilesDialog();

    TControlState laPath;        // "Directory:"
    TEditState lePath;           // read-only
    TControlState laFiles;       // "Selected files:"
    TListItemsState lbFiles;     // multiple selection
    TControlState laExisting;    // "Existing files:"
    TListItemsState FileListBox; // every file of the folder, multiple selection
    TButtonState btnAdd;         // hint "Add selected files"
    TButtonState btnRemove;      // hint "Remove selected files"
    TCheckBoxState cbInvert;     // "Backup all files except the selected"
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // Set by the view: puts the focus on a control.
    std::function<void(TControlState &AControl)> FocusControl;

    // Shows ANames as picked in ADir; on OK ANames are the picked names
    // and AExcept the state of cbInvert. Cancel changes nothing.
    bool Execute(QPoint APos, const QString &ADir, QStringList &ANames, bool &AExcept);
    void Setup(QPoint APos, const QString &ADir, const QStringList &ANames, bool AExcept);
    // Appends the selected existing files not yet picked; refused names
    // stay out and are named in an error box.
    void AddClick();
    // Drops the selected picked lines.
    void RemoveClick();
    // OK: every picked name must be usable in a filter; else an error box,
    // the offending line selected and focused, and the dialog stays open.
    bool Accept();

    // Whether a name can be written into a file filter as itself: the
    // filter splits its text at "|" and reads a leading "!" or "+" as an
    // operator, so such a name would select other files.
    static bool IsPickableName(const QString &AName);
    // The error text for refused names.
    static QString RefusedNameMessage(const QStringList &ANames);
};

// "Confirmation" of removing a source folder, optionally with the files
// backed up from it.
class TConfirmDelDirDialog : public TDialogLogic {
public:
    TConfirmDelDirDialog();

    TControlState laSDirLabel; // "Do not backup this directory anymore:"
    TControlState laSDir;      // the source folder, shortened to fit
    TCheckBoxState cbConfirm;  // "Delete all files backed-up from this directory"
    TControlState laDDirLabel; // "Assigned backup directory:"
    TControlState laDDir;      // the backup folder, shortened to fit
    TButtonState YesBtn;
    TButtonState NoBtn;

    // mrYes: remove the entry and delete its backup; mrNo: remove the entry
    // only; mrCancel ("No", or the window closed): keep it. Without a
    // backup folder nothing is offered for deletion and "Yes" is mrNo.
    TModalResult Execute(QPoint APos, const QString &SDir, const QString &DDir);
    void Setup(QPoint APos, const QString &SDir, const QString &DDir);
    // Shows the paths shortened to the widths of their lines.
    void FitPaths(int ASourceWidth, int ABackupWidth, const TTextWidthFunc &ATextWidth);

    const QString &SourceDir() const { return FSDir; }
    const QString &BackupDir() const { return FDDir; }

private:
    QString FSDir;
    QString FDDir;
};

// Bits of the folder options of deleting source files.
inline constexpr int kDelEmptySubDirs = 1;
inline constexpr int kDelEmptyRootDirs = 2;

// "Files will be deleted at source after backup!": Yes or No, and which
// emptied folders go too.
class TConfirmDeleteDialog : public TDialogLogic {
public:
    TConfirmDeleteDialog();

    TControlState laWarning;     // "Files will be deleted at source after backup!"
    TControlState laQuestion;    // "Are you sure you wish to do this?"
    TCheckBoxState cbDeleteDirs; // bit 0
    TCheckBoxState cbDelRootDir; // bit 1
    TButtonState YesBtn;
    TButtonState NoBtn;

    // True on Yes with DelDirs rebuilt from the boxes; else DelDirs stays.
    bool Execute(const QString &Titel, int &DelDirs);
    void Setup(const QString &Titel, int DelDirs);
};

// A folder, typed or picked, placeholders allowed; true on OK with ADir set.
bool SelectDirWithPlaceholders(QPoint APos, const QString &ACaption, QString &ADir);
// Names of files in ADir (AExcept: all but those); true on OK.
bool SelectFilesAt(QPoint APos, const QString &ADir, QStringList &ANames, bool &AExcept);
// SelectFilesAt centred.
bool SelectFiles(const QString &ADir, QStringList &ANames, bool &AExcept);
// Removing the source folder ASource: mrYes also deletes its backup
// ABackupDir, mrNo keeps it, mrCancel keeps the entry.
TModalResult ConfirmDirectoryRemoval(QPoint APos, const QString &ASource, const QString &ABackupDir);
// "Delete source files after backup" under ATitle; ADelDirs: bit 0 empty
// subfolders, bit 1 the roots. True on Yes.
bool ConfirmSourceDeletion(const QString &ATitle, int &ADelDirs);

} // namespace vl
