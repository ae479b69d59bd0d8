/*
 * These are the models behind four modal dialogs: choosing a folder, picking files by name,
 * confirming the removal of a source folder and confirming deletion at the source. Each
 * constructor sets captions and click handlers, Setup loads the caller's values, and a view
 * obtained from BackupDialogViews shows the dialog. The handlers end it through CloseModal, and
 * Execute then reads ModalResult to decide what to hand back. Arguments passed by reference are
 * written only after acceptance, so a cancelled dialog leaves the caller's data alone. The free
 * functions at the end build a new dialog for each call, so no state carries over between calls.
 */
#include "backup/editor/SelectionDialogs.h"

#include "backup/editor/BackupDialogViews.h"
#include "core/Format.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogs.h"
#include "ui/WindowMemory.h"
#include "ui/ProgressWindow.h"
#include "ui/ShellFolders.h"

namespace vl {

// ---- TPhDirDialog ----

TPhDirDialog::TPhDirDialog()
{
    Form.SetCaption(Tr("Select directory to be backed up"));
    laFolder.SetCaption(Tr("Directory:"));
    edFolder.SetHint(Tr("Directory to be backed up"));
    bbPlaceholder.SetCaption(Tr("Insert placeholder"));
    bbDirMode.SetCaption(Tr("Select directory"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));
    // The handlers capture this, so the dialog must stay at its address while they can fire; a
    // copied handler would still act on the original object.
    bbPlaceholder.OnClick = [this](TControlState &) { PlaceholderClick(); };
    bbDirMode.OnClick = [this](TControlState &) { DirModeClick(); };
    OKBtn.OnClick = [this](TControlState &) { CloseModal(mrOk); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TPhDirDialog::Setup(QPoint APos, const QString &ACaption, const QString &Dir)
{
    Position = APos;
    edFolder.SetText(Dir);
    // Offsets left from an earlier text could lie beyond the end of the new one, so the caret is
    // reset together with the text.
    edFolderSelStart = -1;
    edFolderSelLength = 0;
    laHint.SetCaption(ACaption);
    laHint.SetVisible(!ACaption.isEmpty());
}

bool TPhDirDialog::Execute(QPoint APos, const QString &ACaption, QString &Dir)
{
    Setup(APos, ACaption, Dir);
    BackupDialogViews().ExecutePhDir(*this);
    if (ModalResult() != mrOk)
        return false;
    Dir = edFolder.Text();
    return true;
}

void TPhDirDialog::PlaceholderClick()
{
    // An empty result means nothing was picked; returning before the insertion keeps the text that
    // a placeholder would have replaced.
    const QString ph = SelectPlaceholder(BottomRightOf(bbPlaceholder), TPhType::ptPath, QString());
    if (ph.isEmpty())
        return;
    InsertIntoEdit(edFolder, edFolderSelStart, edFolderSelLength, ph);
}

void TPhDirDialog::DirModeClick()
{
    // Placeholders are expanded only to find a starting folder. The edit keeps them until a folder
    // is picked, and then the whole text is replaced, placeholders included.
    QString dir = ExistingParentDir(ExpandFolderPlaceHolders(edFolder.Text()), DocumentsDirectory());
    if (!SelectDirectory(Tr("Select directory to be backed up"), true, false, QString(), dir))
        return;
    dir = FolderPath(dir);
    if (dir.isEmpty())
        return;
    edFolder.SetText(dir);
    // The caret goes to the end of the new text, as in the edit.
    edFolderSelStart = -1;
    edFolderSelLength = 0;
}

// ---- TSelectFilesDialog ----

TSelectFilesDialog::TSelectFilesDialog()
{
    Form.SetCaption(Tr("Files to be backed up"));
    laPath.SetCaption(Tr("Directory:"));
    laFiles.SetCaption(Tr("Selected files:"));
    laExisting.SetCaption(Tr("Existing files:"));
    lbFiles.SetMultiSelect(true);
    FileListBox.SetMultiSelect(true);
    // Arrow buttons between the lists: their texts are their hints.
    btnAdd.SetHint(Tr("Add selected files"));
    btnRemove.SetHint(Tr("Remove selected files"));
    cbInvert.SetCaption(Tr("Backup all files except the selected"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));
    btnAdd.OnClick = [this](TControlState &) { AddClick(); };
    FileListBox.OnDblClick = [this](TControlState &) { AddClick(); };
    btnRemove.OnClick = [this](TControlState &) { RemoveClick(); };
    lbFiles.OnDblClick = [this](TControlState &) { RemoveClick(); };
    // The result of Accept is dropped here because Accept closes the dialog itself, or leaves it
    // open after showing the error.
    OKBtn.OnClick = [this](TControlState &) { Accept(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

bool TSelectFilesDialog::IsPickableName(const QString &AName)
{
    // "|" is refused anywhere in the name, "!" and "+" only at its start: "a!b.txt" passes, while
    // "!b.txt" and "a|b.txt" do not. An empty name is refused too.
    return !AName.isEmpty() && !AName.contains(QLatin1Char('|')) && !AName.startsWith(QLatin1Char('!'))
           && !AName.startsWith(QLatin1Char('+'));
}

QString TSelectFilesDialog::RefusedNameMessage(const QStringList &ANames)
{
    return GuardedFormat(Tr("These files cannot be selected by name, since a file filter reads \"|\" and a "
                            "leading \"!\" or \"+\" as operators:\n%s"),
                         ANames.join(QLatin1Char('\n')));
}

void TSelectFilesDialog::Setup(QPoint APos, const QString &ADir, const QStringList &ANames, bool AExcept)
{
    Position = APos;
    lePath.SetText(ADir);
    // Every file, hidden ones too; a folder that cannot be read lists none.
    QStringList existing;
    std::vector<TDirEntry> entries;
    if (ListDirectory(ADir, entries) == 0) {
        for (const TDirEntry &e : entries)
            if (!e.Stat.IsDir())
                existing << e.Name;
    }
    // The sort is case-sensitive, so "Zeta.txt" comes before "alpha.txt". Sorting also makes the
    // row order independent of the order in which the folder was read.
    existing.sort();
    FileListBox.SetItems(TStringList(existing));
    // The caller's names go in unchecked: they may be missing from the folder or unusable in a
    // filter. Accept tests the latter before the dialog can close with OK.
    lbFiles.SetItems(TStringList(ANames));
    cbInvert.SetChecked(AExcept);
}

bool TSelectFilesDialog::Execute(QPoint APos, const QString &ADir, QStringList &ANames, bool &AExcept)
{
    Setup(APos, ADir, ANames, AExcept);
    BackupDialogViews().ExecuteSelectFiles(*this);
    if (ModalResult() != mrOk)
        return false;
    ANames = lbFiles.Texts();
    AExcept = cbInvert.Checked();
    return true;
}

void TSelectFilesDialog::AddClick()
{
    // Names are compared as they are: file names differ by case here.
    QStringList picked = lbFiles.Texts();
    QStringList refused;
    // The local list grows along with lbFiles, so a name is added only once. With "a.txt" already
    // picked, selecting "a.txt", "!b.txt" and "c.txt" adds "c.txt" alone and reports "!b.txt"; a
    // refused name does not hold back the others.
    for (int row : FileListBox.SelectedRows()) {
        const QString &name = FileListBox.Strings(row);
        if (!IsPickableName(name))
            refused << name;
        else if (!picked.contains(name)) {
            lbFiles.Add(name);
            picked << name;
        }
    }
    if (!refused.isEmpty())
        ShowErrorBoxAt(BottomLeftOf(btnAdd, 0, 0), RefusedNameMessage(refused), TDefaultMonitor::dmActiveForm);
}

void TSelectFilesDialog::RemoveClick()
{
    const QList<int> rows = lbFiles.SelectedRows();
    // Rows are deleted from the last to the first, which relies on SelectedRows being in ascending
    // order. Going forwards with rows 1 and 3, deleting row 1 would move old row 3 to 2, and
    // Delete(3) would then hit old row 4.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        lbFiles.Delete(*it);
}

bool TSelectFilesDialog::Accept()
{
    QStringList refused;
    int first = -1;
    // AddClick filters only what it adds itself, so names that came in through Setup are tested
    // here. All rows are visited, so that one message can name every refused entry.
    for (int i = 0; i < lbFiles.Count(); ++i) {
        if (!IsPickableName(lbFiles.Strings(i))) {
            refused << lbFiles.Strings(i);
            if (first < 0)
                first = i;
        }
    }
    if (!refused.isEmpty()) {
        ShowErrorBoxAt(BottomLeftOf(OKBtn, 0, 0), RefusedNameMessage(refused), TDefaultMonitor::dmActiveForm);
        // Each row's selection is set or cleared, leaving just the refused names selected, so one
        // RemoveClick drops them all. For "a", "!b" and "c|d", rows 1 and 2 end up selected and
        // first is 1.
        for (int i = 0; i < lbFiles.Count(); ++i)
            lbFiles.SetSelected(i, refused.contains(lbFiles.Strings(i)));
        lbFiles.SetItemIndex(first);
        // Without a view the function may be unset, and calling an empty std::function throws.
        if (FocusControl)
            FocusControl(lbFiles);
        return false;
    }
    CloseModal(mrOk);
    return true;
}

// ---- TConfirmDelDirDialog ----

TConfirmDelDirDialog::TConfirmDelDirDialog()
{
    Form.SetCaption(Tr("Confirmation"));
    laSDirLabel.SetCaption(Tr("Do not backup this directory anymore:"));
    cbConfirm.SetCaption(Tr("Delete all files backed-up from this directory"));
    laDDirLabel.SetCaption(Tr("Assigned backup directory:"));
    YesBtn.SetCaption(Tr("Yes"));
    NoBtn.SetCaption(Tr("No"));
    // A hidden box offers nothing, whatever its state.
    YesBtn.OnClick = [this](TControlState &) {
        CloseModal(cbConfirm.Visible() && cbConfirm.Checked() ? mrYes : mrNo);
    };
    // mrNo already stands for "Yes" without deleting the backup, so this button has to report
    // mrCancel; with mrNo the caller would drop the entry.
    NoBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TConfirmDelDirDialog::Setup(QPoint APos, const QString &SDir, const QString &DDir)
{
    Position = APos;
    // The full paths are kept apart from the captions, which FitPaths overwrites with shortened
    // text.
    FSDir = SDir;
    FDDir = DDir;
    laSDir.SetCaption(SDir);
    laDDir.SetCaption(DDir);
    // Deleting the backup must be chosen anew each time the dialog is set up.
    cbConfirm.SetChecked(false);
    // Without a backup folder there is nothing to offer for deletion.
    const bool backup = !DDir.isEmpty();
    cbConfirm.SetVisible(backup);
    laDDirLabel.SetVisible(backup);
    laDDir.SetVisible(backup);
}

TModalResult TConfirmDelDirDialog::Execute(QPoint APos, const QString &SDir, const QString &DDir)
{
    Setup(APos, SDir, DDir);
    BackupDialogViews().ExecuteConfirmDelDir(*this);
    const TModalResult result = ModalResult();
    // Any other result, such as that of a window closed without a button, becomes mrCancel, so
    // callers have just three values to handle.
    return result == mrYes || result == mrNo ? result : mrCancel;
}

void TConfirmDelDirDialog::FitPaths(int ASourceWidth, int ABackupWidth, const TTextWidthFunc &ATextWidth)
{
    // Shortening starts from the full path, not from the current caption; otherwise characters
    // lost at a narrow width could not return when the line gets wider.
    laSDir.SetCaption(MinimizeName(FSDir, ASourceWidth, ATextWidth));
    laDDir.SetCaption(MinimizeName(FDDir, ABackupWidth, ATextWidth));
}

// ---- TConfirmDeleteDialog ----

TConfirmDeleteDialog::TConfirmDeleteDialog()
{
    Form.SetCaption(Tr("Confirmation"));
    laWarning.SetCaption(Tr("Files will be deleted at source after backup!"));
    laQuestion.SetCaption(Tr("Are you sure you wish to do this?"));
    cbDeleteDirs.SetCaption(Tr("Delete also empty subdirectories at source"));
    cbDelRootDir.SetCaption(Tr("Delete also empty root directories at source"));
    YesBtn.SetCaption(Tr("Yes"));
    NoBtn.SetCaption(Tr("No"));
    YesBtn.OnClick = [this](TControlState &) { CloseModal(mrYes); };
    NoBtn.OnClick = [this](TControlState &) { CloseModal(mrNo); };
}

void TConfirmDeleteDialog::Setup(const QString &Titel, int DelDirs)
{
    Form.SetCaption(Titel);
    // Each box reflects one bit: 3 checks both, 2 checks only the root directories, 0 neither.
    cbDeleteDirs.SetChecked((DelDirs & kDelEmptySubDirs) != 0);
    cbDelRootDir.SetChecked((DelDirs & kDelEmptyRootDirs) != 0);
}

bool TConfirmDeleteDialog::Execute(const QString &Titel, int &DelDirs)
{
    Setup(Titel, DelDirs);
    BackupDialogViews().ExecuteConfirmDelete(*this);
    if (ModalResult() != mrYes)
        return false;
    // The value is built from zero, so only these two bits can be set in it: both boxes checked
    // give 1 | 2 = 3.
    DelDirs = (cbDeleteDirs.Checked() ? kDelEmptySubDirs : 0) | (cbDelRootDir.Checked() ? kDelEmptyRootDirs : 0);
    return true;
}

// ---- Global functions ----

bool SelectDirWithPlaceholders(QPoint APos, const QString &ACaption, QString &ADir)
{
    TPhDirDialog dialog;
    return dialog.Execute(APos, ACaption, ADir);
}

bool SelectFilesAt(QPoint APos, const QString &ADir, QStringList &ANames, bool &AExcept)
{
    TSelectFilesDialog dialog;
    return dialog.Execute(APos, ADir, ANames, AExcept);
}

bool SelectFiles(const QString &ADir, QStringList &ANames, bool &AExcept)
{
    return SelectFilesAt(kDefaultPos, ADir, ANames, AExcept);
}

TModalResult ConfirmDirectoryRemoval(QPoint APos, const QString &ASource, const QString &ABackupDir)
{
    TConfirmDelDirDialog dialog;
    return dialog.Execute(APos, ASource, ABackupDir);
}

bool ConfirmSourceDeletion(const QString &ATitle, int &ADelDirs)
{
    TConfirmDeleteDialog dialog;
    return dialog.Execute(ATitle, ADelDirs);
}

} // namespace vl
