/*
 * Lets the user pick a folder by keeping a folder tree, a path box and an optional file list in
 * step, and deletes folder trees on request. A call goes from SelectDirectoryEx through Execute,
 * where Prepare sets the start state, the installed views show the window until it closes, and
 * Finish reads the answer from the path box, not from the tree. Four flags keep changes made by
 * code from being taken for the user's: FActive, FPressing, FSettingText and FFromPathBox. One
 * dialog object is kept between calls, so history, position and widths carry over.
 */
#include "ui/DirectoryDialog.h"

#include "core/Drives.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/NumberUtils.h"
#include "core/PathUtils.h"
#include "core/ShellUtils.h"
#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"
#include "ui/ChoiceDialogs.h"
#include "ui/DirDialogViews.h"
#include "ui/History.h"
#include "ui/InputDialogs.h"

#include <QDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace vl {

namespace {

std::unique_ptr<TShellDirDialog> &Instance()
{
    // Empty until CreateShellDirDialog fills it. It is returned by reference so that creating and
    // freeing act on the one pointer.
    static std::unique_ptr<TShellDirDialog> dialog;
    return dialog;
}

constexpr uint32_t kOwnerWrite = 0200;

// A name typed for a new folder: one or more levels below the current
// folder, none of them empty of meaning ("." or "..").
bool IsSubfolderName(const QString &AName)
{
    // Empty parts are dropped, so "a//b/" counts as "a" and "b", and "/" alone names nothing and
    // is refused. A single bad part refuses the whole name.
    const QStringList parts = AName.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    for (const QString &part : parts)
        if (!IsRegularDirName(part))
            return false;
    return true;
}

// Folders the dialog never deletes: the file-system root, and the home
// folder with every folder that holds it. A link is only a name and may go.
bool IsProtectedFolder(const QString &AFolder)
{
    // An empty path means that no folder is selected; treating it as protected blocks deletion in
    // that case too.
    if (AFolder.isEmpty() || AFolder == QLatin1String("/"))
        return true;
    // The link test looks at the name itself, without following it, and has to come before the
    // home tests: a link that leads to the home folder would otherwise count as protected.
    TStatInfo st;
    if (StatPath(AFolder, false, st) == 0 && st.IsLink())
        return false;
    const QString home = FolderPath(QDir::homePath());
    QString realHome, realFolder;
    // Asks whether home lies within AFolder, not the reverse. With "/home/ann" as home, "/home" is
    // protected and "/home/ann/music" is not.
    if (IsPathWithin(home, AFolder))
        return true;
    // Compares the resolved paths as well, so a folder that holds home is recognised when it is
    // reached through a link higher up in its path.
    return RealPath(home, realHome) == 0 && RealPath(AFolder, realFolder) == 0
        && IsPathWithin(FolderPath(realHome), FolderPath(realFolder));
}

// Whether Path still names the item Before was taken of.
bool IsSameItem(const QString &APath, const TStatInfo &ABefore)
{
    TStatInfo st;
    // Device and inode together identify an item on a running system; a name that now leads to
    // another item differs in at least one. Links are not followed, so a link put in the folder's
    // place does not match.
    return StatPath(APath, false, st) == 0 && st.Dev == ABefore.Dev && st.Ino == ABefore.Ino;
}

} // namespace

// ---------------------------------------------------------------------------
// Deleting a folder tree

void DeleteFolderTreeCounted(const QString &Base, const QString &SubPath, bool DeleteBase, int &Errors, int &Files,
                             int &Folders)
{
    // Works depth first: subfolders, then files, then the folder itself. Base stays the same
    // through the recursion while SubPath grows, so "/tmp/a" with "b/c" means "/tmp/a/b/c", and an
    // empty SubPath marks the base. The counters are only added to; the caller sets them to zero.
    const QString folder = FolderPath(SubPath.isEmpty() ? Base : JoinPath(FolderPath(Base), SubPath));
    if (folder.isEmpty())
        return;
    const bool isBase = SubPath.isEmpty();
    TStatInfo st;
    // A folder that has vanished counts neither as deleted nor as an error.
    if (StatPath(folder, false, st) != 0)
        return;
    if (st.IsLink()) {
        // Only the base can be a link (links inside are files to the
        // walk): the link goes, never what it points to.
        TStatInfo target;
        if (!isBase || !DeleteBase || StatPath(folder, true, target) != 0 || !target.IsDir())
            return;
        if (RemoveFile(folder) == 0)
            ++Folders;
        else
            ++Errors;
        return;
    }
    if (!st.IsDir())
        return;
    // Another file system mounted here (or a bind mount) is not part of
    // the tree: only its mount point's name may go, which the system
    // refuses while it is mounted. Its content is never touched.
    if (IsMountPoint(folder) || IsPseudoMountPoint(folder)) {
        if (!isBase || DeleteBase) {
            if (RemoveDir(folder) == 0)
                ++Folders;
            else
                ++Errors;
        }
        return;
    }

    // Removing entries needs write permission on the folder itself.
    const bool readOnly = !(st.Mode & kOwnerWrite);
    // Adds the owner's write bit, so mode 0555 becomes 0755; the mask 07777 strips the file type
    // bits from the mode. A failure is not handled here but shows in the removals that follow.
    if (readOnly)
        Chmod(folder, (st.Mode & 07777) | kOwnerWrite);

    std::vector<TDirEntry> entries;
    // The entries are read completely before anything is removed, so the loops do not depend on a
    // listing that changes underneath them.
    const bool listed = ListDirectory(folder, entries) == 0;
    if (!listed)
        ++Errors;
    for (const TDirEntry &entry : entries) {
        if (!entry.Stat.IsDir())
            continue;
        // A device number other than this folder's means that something is mounted there. Only the
        // removal of the empty name is tried, and a refusal counts as one error.
        if (entry.Stat.Dev != st.Dev) {
            // A file system mounted below: the walk stays on this one.
            if (RemoveDir(JoinPath(folder, entry.Name)) == 0)
                ++Folders;
            else
                ++Errors;
            continue;
        }
        DeleteFolderTreeCounted(Base, isBase ? entry.Name : JoinPath(SubPath, entry.Name), DeleteBase, Errors, Files,
                                Folders);
    }
    // A folder that could not be listed, or that still holds a file, is not tried with RemoveDir,
    // so the cause is counted once at this level. A failed subfolder does not clear the flag: if
    // one file in "a/b" resists, "b" is left alone, but removing "a" is tried and fails, which
    // makes two errors.
    bool filesGone = listed;
    for (const TDirEntry &entry : entries) {
        if (entry.Stat.IsDir())
            continue;
        if (RemoveFile(JoinPath(folder, entry.Name)) == 0) {
            ++Files;
        } else {
            ++Errors;
            filesGone = false;
        }
    }
    if (filesGone && (!isBase || DeleteBase)) {
        if (RemoveDir(folder) == 0) {
            ++Folders;
            return;
        }
        ++Errors;
    }
    // Reached only when the folder stays, and gives it back its former mode.
    if (readOnly)
        Chmod(folder, st.Mode & 07777);
}

// ---------------------------------------------------------------------------
// TShellDirDialog

TShellDirDialog::TShellDirDialog()
{
    Form.SetCaption(TrDomain(kDialogsDomain, "Select directory"));
    rbNetwork.SetCaption(TrDomain(kDialogsDomain, "Network"));
    rbComputer.SetCaption(TrDomain(kDialogsDomain, "Computer"));
    rbDesktop.SetCaption(TrDomain(kDialogsDomain, "Desktop"));
    rbDocuments.SetCaption(TrDomain(kDialogsDomain, "Documents"));
    JoinRadioButtons({&rbNetwork, &rbComputer, &rbDesktop, &rbDocuments});
    PressRoot(rbComputer);
    btnDefault.SetHint(TrDomain(kDialogsDomain, "Go to default folder"));
    btnUp.SetHint(TrDomain(kDialogsDomain, "One folder up"));
    btnNew.SetHint(TrDomain(kDialogsDomain, "Create new folder"));
    Label1.SetCaption(TrDomain(kDialogsDomain, "Directory:"));
    cbxSelectedDir.SetHint(TrDomain(kDialogsDomain, "Directory"));
    cbxFiles.SetCaption(TrDomain(kDialogsDomain, "Show files"));
    btbOK.SetCaption(TrDomain(kDialogsDomain, "OK"));
    btbCancel.SetCaption(TrDomain(kDialogsDomain, "Cancel"));
    // The item pointers are used again below, after more items were added, so PopupMenu has to
    // keep its items at their addresses.
    itmCreate = &PopupMenu.Add(TrDomain(kDialogsDomain, "Create folder"));
    itmDelete = &PopupMenu.Add(TrDomain(kDialogsDomain, "Delete folder"));
    PopupMenu.Add(QStringLiteral("-"));
    itmUpdate = &PopupMenu.Add(TrDomain(kDialogsDomain, "Update"));
    cancel1 = &PopupMenu.Add(TrDomain(kDialogsDomain, "Cancel"));
    ShellListView.SetShowFolders(false);
    ShellListView.SetColumnWidths({0, 12, 15, 17});
    PanelRight.SetVisible(false);
    ShellListView.SetVisible(false);
    FDirList.SetCaseSensitive(false);
    Position = kDefaultPos;

    // The handlers are set last, so the captions and the button press above run none of them. They
    // hold this, which ties them to this one object.
    ShellTreeView.OnChange = [this](TControlState &) { ShellTreeViewChange(); };
    cbxSelectedDir.OnChange = [this](TControlState &) { PathBoxChange(); };
    cbxFiles.OnClick = [this](TControlState &) {
        // Outside a run the check box is only a stored setting; Prepare applies it when the dialog
        // starts.
        if (FActive)
            SetFileView(cbxFiles.Checked());
    };
    rbNetwork.OnClick = [this](TControlState &) { RootClick(TShellRoot::rfNetwork); };
    rbComputer.OnClick = [this](TControlState &) { RootClick(TShellRoot::rfMyComputer); };
    rbDesktop.OnClick = [this](TControlState &) { RootClick(TShellRoot::rfDesktop); };
    rbDocuments.OnClick = [this](TControlState &) { RootClick(TShellRoot::rfPersonal); };
    btnUp.OnClick = [this](TControlState &) { UpClick(); };
    btnDefault.OnClick = [this](TControlState &) { DefaultClick(); };
    btnNew.OnClick = [this](TControlState &) { NewFolderClick(); };
    btbOK.OnClick = [this](TControlState &) { OKClick(); };
    btbCancel.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
    itmCreate->OnClick = [this](TMenuItemState &) { NewFolderClick(); };
    itmDelete->OnClick = [this](TMenuItemState &) { DeleteClick(); };
    itmUpdate->OnClick = [this](TMenuItemState &) { UpdateClick(); };
}

TShellDirDialog::~TShellDirDialog() = default;

// ---- Settings ----

void TShellDirDialog::LoadFromIni(const QString &IniName, const QString &Section)
{
    // The names are kept even when there is no file yet, because SaveSettingsToIni writes to them
    // when the dialog closes.
    FIniName = IniName;
    FIniSection = Section;
    if (Section.isEmpty() || IniName.isEmpty() || !PathExists(IniName, true))
        return;
    try {
        LoadFromIni(TMemIniFile(IniName), IniName, Section);
    } catch (const Exception &) {
        // An unreadable file leaves the settings as they are.
    }
}

void TShellDirDialog::LoadFromIni(const TMemIniFile &IniFile, const QString &IniName, const QString &Section)
{
    FIniName = IniName;
    FIniSection = Section;
    if (Section.isEmpty())
        return;
    FDirList.Clear();
    // Empty entries are passed over, so gaps close up: with only History0 and History2 filled, the
    // list holds two entries in a row.
    for (int i = 0; i < kDirHistoryCount; ++i) {
        const QString entry = IniFile.ReadString(Section, QStringLiteral("History%1").arg(i), QString());
        if (!entry.isEmpty())
            FDirList.Add(entry);
    }
    // A missing Top becomes 0, which Prepare takes as "no stored position". The values after it
    // keep what they had when their key is missing.
    Top = IniFile.ReadInteger(Section, QStringLiteral("Top"), 0);
    Left = IniFile.ReadInteger(Section, QStringLiteral("Left"), Left);
    Height = IniFile.ReadInteger(Section, QStringLiteral("Height"), Height);
    DirWidth = IniFile.ReadInteger(Section, QStringLiteral("DirWidth"), DirWidth);
    FileWidth = IniFile.ReadInteger(Section, QStringLiteral("FileWidth"), FileWidth);
    cbxFiles.SetChecked(IniFile.ReadBool(Section, QStringLiteral("Fileview"), false));
    UpdateHistoryItems();
}

void TShellDirDialog::SaveSettingsToIni()
{
    if (FIniName.isEmpty() || FIniSection.isEmpty())
        return;
    try {
        TMemIniFile ini(FIniName);
        // The old section goes first; otherwise a history that has become shorter would leave its
        // former last entries behind.
        ini.EraseSection(FIniSection);
        for (int i = 0; i < FDirList.Count(); ++i)
            ini.WriteString(FIniSection, QStringLiteral("History%1").arg(i), FDirList.Strings(i));
        ini.WriteInteger(FIniSection, QStringLiteral("Top"), Top);
        ini.WriteInteger(FIniSection, QStringLiteral("Left"), Left);
        ini.WriteInteger(FIniSection, QStringLiteral("Height"), Height);
        ini.WriteInteger(FIniSection, QStringLiteral("DirWidth"), DirWidth);
        ini.WriteInteger(FIniSection, QStringLiteral("FileWidth"), FileWidth);
        ini.WriteBool(FIniSection, QStringLiteral("Fileview"), cbxFiles.Checked());
        ini.UpdateFile();
    } catch (const Exception &) {
        // Settings that cannot be written are lost, the dialog closes anyway.
    }
}

void TShellDirDialog::ResetPosition()
{
    // Any Top other than 0 makes Prepare use the stored position, here the point (50, 50).
    Top = 50;
    Left = 50;
}

void TShellDirDialog::FormClose()
{
    FActive = false;
    SaveSettingsToIni();
}

// ---- History ----

void TShellDirDialog::AddToHistory(const QString &Folder)
{
    if (Folder.isEmpty())
        return;
    AddHistoryEntryEx(FDirList, Folder, kDirHistoryCount);
    UpdateHistoryItems();
}

void TShellDirDialog::RemoveFromHistory(const QString &Folder)
{
    // The list entry goes first, then the box is filled again and set to its first item. That last
    // step is outside the FSettingText guard, so a change event from it is handled like the user's
    // own choice.
    RemoveListEntry(FDirList, Folder);
    UpdateHistoryItems();
    cbxSelectedDir.SetItemIndex(0);
}

void TShellDirDialog::UpdateHistoryItems()
{
    // The former value is put back instead of false, so a call made while the guard is already up
    // does not lower it.
    const bool was = FSettingText;
    FSettingText = true;
    cbxSelectedDir.SetItems(FDirList.Texts());
    FSettingText = was;
}

// ---- Running ----

void TShellDirDialog::Prepare(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const QString &HomeDir, const QString &Dir)
{
    // While FActive is false, ShellTreeViewChange leaves the path box, the free space text and the
    // OK button alone. The steps below therefore set them explicitly, and FActive is raised only
    // at the end, when the start state is complete.
    FActive = false;
    CloseModal(mrNone); // every call starts unanswered
    Form.SetCaption(ATitle);
    // Has to be set before GoToDirectory, which falls back to it when Dir is empty.
    FDefaultDir = HomeDir;
    FZipAsFiles = ZipAsFiles;
    ShellTreeView.SetShowHidden(Hidden);
    ShellListView.SetShowHidden(Hidden);

    GoToDirectory(Dir);
    SetPathBoxText(DisplayPath(ShellTreeView.Path()));
    ShowFreeSpace();
    cbxFiles.SetVisible(FileView);
    // The remembered check mark counts only if the caller offers the file view.
    SetFileView(FileView && cbxFiles.Checked());

    // As the window shows.
    btnDefault.SetVisible(!FDefaultDir.isEmpty());
    btnDefault.SetHint(TrDomain(kDialogsDomain, "Default: ") + FDefaultDir);
    UpdateHistoryItems();
    // Read again because the box has been given new items since its text was set. If it now names
    // another folder, the tree follows, so that both agree when the window opens. Local paths are
    // compared, as the box may show a network path.
    const QString text = cbxSelectedDir.Text();
    if (FolderExists(text) && LocalFolderOf(text) != ShellTreeView.Path())
        GoToDirectory(text);
    Position = Top == 0 ? kDefaultPos : QPoint(Left, Top);
    FActive = true;
}

bool TShellDirDialog::Finish(QString &Dir) const
{
    // Any result but mrOk, including the mrNone of a dialog that was not shown, leaves Dir
    // untouched.
    if (ModalResult() != mrOk)
        return false;
    const QString text = cbxSelectedDir.Text();
    // An empty text stays empty; otherwise the result ends with a delimiter, so "/home/ann" is
    // returned as "/home/ann/".
    Dir = text.isEmpty() ? QString() : WithTrailingDelimiter(FolderPath(text));
    return true;
}

bool TShellDirDialog::Execute(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                              const QString &HomeDir, QString &Dir)
{
    // Dir is both the start folder and, after OK, the answer. The views call returns when the
    // window has closed, and only then is the result valid.
    Prepare(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
    DirDialogViews().ExecuteShellDirDialog(*this);
    FActive = false;
    return Finish(Dir);
}

void TShellDirDialog::PressRoot(TRadioButtonState &AButton)
{
    // Checking the button may run its OnClick, which ends in RootClick; the flag makes that return
    // at once. Whoever calls PressRoot therefore sets the tree's root itself.
    FPressing = true;
    AButton.SetChecked(true);
    FPressing = false;
}

void TShellDirDialog::SetTreeRoot(TShellRoot ARoot, const QString &AFolder)
{
    // The same folder may read differently under the new root.
    const QString before = ShellTreeView.Path();
    ShellTreeView.SetRoot(ARoot, AFolder);
    // When the path differs, the tree's own change event is relied on to update the rest. When it
    // is the same, no change would be reported although DisplayPath depends on the root, so the
    // handler is called here.
    if (ShellTreeView.Path() == before)
        ShellTreeViewChange();
}

void TShellDirDialog::SetPathBoxText(const QString &AText)
{
    FSettingText = true;
    cbxSelectedDir.SetText(AText);
    FSettingText = false;
}

void TShellDirDialog::ShowFreeSpace()
{
    laVolHint.SetCaption(FreeSpaceText(cbxSelectedDir.Text()));
}

QString TShellDirDialog::FreeSpaceText(const QString &Folder) const
{
    const QString local = LocalFolderOf(Folder);
    int64_t freeBytes = 0;
    int64_t totalBytes = 0;
    // Without a local folder or a disk size the text is empty, and the label shows nothing.
    if (local.isEmpty() || !GetDiskSpace(WithTrailingDelimiter(local), freeBytes, totalBytes))
        return QString();
    return FormatByteSize(freeBytes, false) + TrDomain(kDialogsDomain, " free of ") + FormatByteSize(totalBytes, false);
}

QString TShellDirDialog::DisplayPath(const QString &Folder) const
{
    // Only below the network root are folders shown by their network path; one that has none keeps
    // its local path.
    if (ShellTreeView.Root() == TShellRoot::rfNetwork) {
        const QString network = NetworkPathOf(Folder);
        if (!network.isEmpty())
            return network;
    }
    return Folder;
}

void TShellDirDialog::GoToDirectory(const QString &Folder)
{
    // The start folder is the first usable one of a row: Folder, then the default folder, then the
    // desktop root when both are empty. A name that is given but does not exist leads to the
    // documents folder, or to the current directory if that is missing as well.
    QString folder = Folder.isEmpty() ? FDefaultDir : Folder;
    if (folder.isEmpty()) {
        PressRoot(rbDesktop);
        SetTreeRoot(TShellRoot::rfDesktop);
        ShellTreeView.SetPath(QString());
        return;
    }
    PressRoot(rbComputer);
    TShellRoot root = TShellRoot::rfMyComputer;
    if (!FolderExists(folder)) {
        const QString documents = XdgUserDir(TXdgUserDir::Documents);
        folder = FolderExists(documents) ? documents : QDir::currentPath();
    } else if (folder.startsWith(QLatin1String("//"))) {
        root = TShellRoot::rfNetwork;
        PressRoot(rbNetwork);
    }
    // Changing the root can change the selected path, so the path is set after it.
    SetTreeRoot(root);
    ShellTreeView.SetPath(LocalFolderOf(folder));
}

void TShellDirDialog::SetFileView(bool AOn)
{
    PanelRight.SetVisible(AOn);
    ShellListView.SetVisible(AOn);
    if (AOn) {
        // The list first shows the tree's folder. If the box names an existing folder, the tree
        // then moves there, and the box is rewritten below from where the tree ends up.
        ShellListView.SetFolder(ShellTreeView.Path());
        const QString text = cbxSelectedDir.Text();
        if (FolderExists(text))
            ShellTreeView.SetPath(LocalFolderOf(text));
    } else {
        ShellListView.SetFolder(QString());
    }
    SetPathBoxText(DisplayPath(ShellTreeView.Path()));
    ShowFreeSpace();
    btbOK.SetEnabled(FolderExists(cbxSelectedDir.Text()));
}

// ---- Handlers ----

void TShellDirDialog::ShellTreeViewChange()
{
    const QString path = ShellTreeView.Path();
    // The file list follows the tree even while Prepare is at work; what comes after the FActive
    // test is for a running dialog only.
    if (FileViewOn())
        ShellListView.SetFolder(path);
    if (!FActive)
        return;
    btbOK.SetEnabled(!path.isEmpty());
    // When the move came from typing, the box keeps the user's text; rewriting it would disturb
    // the input.
    if (!FFromPathBox) {
        QString text = DisplayPath(path);
        // A folder that stands for another one names it in "target.lnk".
        const QString link = JoinPath(path, QStringLiteral("target.lnk"));
        QString target, arguments, workDir, description;
        if (!path.isEmpty() && PathExists(link, false)
            && ReadShellLink(link, target, arguments, workDir, description) && !target.isEmpty())
            text = target;
        // With a link target the box names the target while the tree stays on the folder that
        // holds the link. As Finish reads the box, OK then returns the target.
        SetPathBoxText(text);
    }
    ShowFreeSpace();
}

void TShellDirDialog::PathBoxChange()
{
    if (FSettingText)
        return;
    // The tree follows only a text that names a folder, so typing a path
    // never moves the tree elsewhere or overwrites what is being typed.
    const QString text = cbxSelectedDir.Text();
    const bool exists = FolderExists(text);
    if (exists && LocalFolderOf(text) != ShellTreeView.Path()) {
        // Tells ShellTreeViewChange, which runs during the move, to leave the box alone.
        FFromPathBox = true;
        GoToDirectory(text);
        FFromPathBox = false;
    }
    // OK goes off while the text names no folder, for instance at a half-typed name, and comes
    // back as soon as it does.
    btbOK.SetEnabled(exists);
    ShowFreeSpace();
}

void TShellDirDialog::RootClick(TShellRoot ARoot)
{
    if (FPressing)
        return;
    SetTreeRoot(ARoot);
    ShellTreeView.ShowSelected();
}

void TShellDirDialog::UpClick()
{
    const QString path = ShellTreeView.Path();
    const QString rootNode = ShellTreeView.RootNodeFolder();
    // At the top of the current root, or with nothing selected, going up means changing to the
    // computer root.
    if (path.isEmpty() || path == rootNode) {
        PressRoot(rbComputer);
        SetTreeRoot(TShellRoot::rfMyComputer);
    } else if (ShellTreeView.Root() == TShellRoot::rfPersonal) {
        // Lets the user climb above the documents folder.
        const QString parent = ParentDirectory(path);
        // The parent was worked out beforehand, since the change of root may move the selection.
        PressRoot(rbComputer);
        SetTreeRoot(TShellRoot::rfMyComputer);
        ShellTreeView.SetPath(parent);
    } else if (ShellTreeView.SelectionBelowTop()) {
        const QString parent = ParentDirectory(path);
        if (parent != rootNode)
            ShellTreeView.SetPath(parent);
    }
    ShellTreeView.ShowSelected();
}

void TShellDirDialog::DefaultClick()
{
    if (FolderExists(FDefaultDir)) {
        const QString local = LocalFolderOf(FDefaultDir);
        // Under the network root, or for a mount point, the folder itself becomes the root of the
        // tree and no radio button is pressed for it. Any other folder is shown in its place below
        // the computer root.
        if (ShellTreeView.Root() == TShellRoot::rfNetwork || IsMountPoint(local)) {
            SetTreeRoot(TShellRoot::rfFolder, local);
            ShellTreeView.SetPath(local);
        } else {
            PressRoot(rbComputer);
            SetTreeRoot(TShellRoot::rfMyComputer);
            ShellTreeView.SetPath(local);
        }
    } else {
        ShowErrorBox(GuardedFormat(TrDomain(kDialogsDomain, "Directory not found:\r\n%s!"), FDefaultDir), 0);
        // A default folder that is gone is of no use in the history either.
        RemoveFromHistory(FDefaultDir);
    }
    ShellTreeView.ShowSelected();
}

void TShellDirDialog::NewFolderClick()
{
    const QString path = ShellTreeView.Path();
    // Without a selected folder there is no place for a new one.
    if (path.isEmpty())
        return;
    QString name;
    const QString prompt = TrDomain(kDialogsDomain, "New subdirectory:");
    if (!EditString(kDefaultPos, DisplayPath(path), prompt, name) || name.isEmpty())
        return;
    const QString folder = FolderPath(path + QLatin1Char('/') + name);
    // The name is tested before anything is made, so a refused one leaves the disk unchanged.
    // "a/b" typed in "/home/ann" gives "/home/ann/a/b", which is then selected below the computer
    // root.
    if (IsSubfolderName(name) && MakeDirs(folder) == 0) {
        PressRoot(rbComputer);
        SetTreeRoot(TShellRoot::rfMyComputer);
        ShellTreeView.SetPath(folder);
    } else {
        ShowErrorBox(
            GuardedFormat(TrDomain(kDialogsDomain, "Could not create directory:\r\n%s!"), DisplayPath(folder)), 0);
    }
    ShellTreeView.ShowSelected();
}

void TShellDirDialog::DeleteClick()
{
    // The folder to delete is taken before the tree moves: the deletion
    // acts on it and never on what is selected afterwards.
    const QString folder = ShellTreeView.Path();
    if (IsProtectedFolder(folder))
        return;
    // What the user confirms is this very folder: one renamed or replaced
    // meanwhile is not deleted in its place.
    TStatInfo before;
    // If the folder cannot be examined now, there is nothing to compare with later; the deletion
    // is then skipped and reported as an error.
    const bool known = StatPath(folder, false, before) == 0;
    const QString shown = DisplayPath(folder);
    const int choice =
        SelectChoice(TrDomain(kDialogsDomain, "Delete directory"),
                     GuardedFormat(TrDomain(kDialogsDomain, "Delete \"%s\""), shown), TMsgDlgType::mtConfirmation,
                     TFontStyles{TFontStyle::fsBold},
                     {TrDomain(kDialogsDomain, "Definitely"), TrDomain(kDialogsDomain, "To Trash")});
    // A negative choice means that the question was left without an answer.
    if (choice < 0)
        return;
    // Moves the selection away first, so the tree does not stand on the folder while it is being
    // deleted.
    UpClick();
    // Compared after the question, because the folder may have been replaced while the user was
    // deciding.
    bool ok = known && IsSameItem(folder, before);
    if (!ok) {
        // Nothing is deleted.
    } else if ((choice & 0xFF) == 1) {
        // The low byte is the position of the chosen entry: 0 deletes for good, 1 moves to the
        // trash. A negative return value is a failure.
        ok = ShellDeleteDirItem(0, folder, true, true) >= 0;
        if (ok)
            ShowInfoBox(GuardedFormat(TrDomain(kDialogsDomain, "%s moved to Trash!"), shown), 0);
    } else {
        int errors = 0;
        int files = 0;
        int folders = 0;
        DeleteFolderTreeCounted(folder, QString(), true, errors, files, folders);
        // One error is enough for the error box, even if a part of the tree has been deleted by
        // then.
        ok = errors == 0;
        if (ok)
            ShowInfoBox(GuardedFormat(TrDomain(kDialogsDomain, "%u directories with %u files deleted!"),
                                      unsigned(folders), unsigned(files)),
                        0);
    }
    if (!ok)
        ShowErrorBox(GuardedFormat(TrDomain(kDialogsDomain, "Error deleting directory:\r\n%s!"), shown), 0);
    // Runs after success and failure alike, as either may have changed what is on the disk.
    UpdateClick();
}

void TShellDirDialog::UpdateClick()
{
    // A selected folder that is gone gives way to its nearest parent.
    QString path = ShellTreeView.Path();
    // With "/a/b/c" selected and "/a/b" gone, the loop stops at "/a". A folder that is its own
    // parent ends the climb with an empty path, which keeps the loop finite.
    while (!path.isEmpty() && !FolderExists(path)) {
        const QString parent = ParentDirectory(path);
        path = parent == path ? QString() : parent;
    }
    const QStringList &tops = ShellTreeView.TopFolders();
    // The parent found may lie above everything the tree shows; then nothing is selected.
    if (std::none_of(tops.begin(), tops.end(), [&path](const QString &top) { return IsPathWithin(path, top); }))
        path.clear();
    if (path != ShellTreeView.Path())
        ShellTreeView.SetPath(path);
    ShellTreeView.Refresh();
}

void TShellDirDialog::PopupMenuPopup()
{
    const QString path = ShellTreeView.Path();
    itmCreate->SetEnabled(!path.isEmpty());
    // Only greys the item out; DeleteClick makes the same test itself before it acts.
    itmDelete->SetEnabled(!IsProtectedFolder(path));
    UpdateClick();
}

void TShellDirDialog::OKClick()
{
    // The entry is added before the window is told to close, so it is in the list when FormClose
    // saves the settings.
    AddToHistory(cbxSelectedDir.Text());
    CloseModal(mrOk);
}

bool TShellDirDialog::KeyDown(int AKey, Qt::KeyboardModifiers AModifiers)
{
    // Enter on the numeric keypad arrives with the keypad modifier; without removing it, that key
    // would not count as unmodified. The result tells the view whether the key was used up.
    const Qt::KeyboardModifiers mods = AModifiers & ~Qt::KeypadModifier;
    if (AKey == Qt::Key_F5 && mods == Qt::NoModifier) {
        UpdateClick();
        return true;
    }
    if ((AKey == Qt::Key_Return || AKey == Qt::Key_Enter) && mods == Qt::NoModifier) {
        // OK without adding to the history; never with a path OK refuses.
        if (!btbOK.Enabled())
            return false;
        CloseModal(mrOk);
        return true;
    }
    if (mods != Qt::AltModifier)
        return false;
    auto root = [this](TRadioButtonState &AButton, TShellRoot ARoot) {
        if (!AButton.Enabled() || !AButton.Visible())
            return false;
        // PressRoot silences the button's own click, so RootClick is called by hand and the root
        // changes exactly once. A disabled or hidden button makes its shortcut do nothing.
        PressRoot(AButton);
        RootClick(ARoot);
        return true;
    };
    switch (AKey) {
    case Qt::Key_C:
        return root(rbComputer, TShellRoot::rfMyComputer);
    case Qt::Key_D:
        return root(rbDocuments, TShellRoot::rfPersonal);
    case Qt::Key_T:
        return root(rbDesktop, TShellRoot::rfDesktop);
    case Qt::Key_W:
        return root(rbNetwork, TShellRoot::rfNetwork);
    case Qt::Key_H:
        return btnDefault.UserClick();
    case Qt::Key_N:
        return btnNew.UserClick();
    case Qt::Key_U:
        return btnUp.UserClick();
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// The program's dialog

TShellDirDialog *ShellDirDialog()
{
    // Gives nullptr before the first creation and after FreeShellDirDialog.
    return Instance().get();
}

TShellDirDialog &CreateShellDirDialog()
{
    // A second call returns the existing dialog with its settings.
    if (!Instance())
        Instance() = std::make_unique<TShellDirDialog>();
    return *Instance();
}

void FreeShellDirDialog()
{
    // Pointers and references obtained earlier are invalid after this; the next SelectDirectoryEx
    // creates a new dialog.
    Instance().reset();
}

bool SelectDirectoryEx(const QString &ATitle, bool Hidden, bool FileView, bool ZipAsFiles, const QString &HomeDir,
                       QString &Dir)
{
    // A dialog created here has no settings file: nothing is read, and SaveSettingsToIni returns
    // at once, so its settings last only as long as the object. A program that wants them stored
    // creates the dialog and loads its settings before the first call.
    if (!ShellDirDialog())
        CreateShellDirDialog().LoadFromIni(QString(), QString());
    return ShellDirDialog()->Execute(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
}

bool SelectDirectory(const QString &ATitle, bool Hidden, bool FileView, const QString &HomeDir, QString &Dir)
{
    return SelectDirectoryEx(ATitle, Hidden, FileView, true, HomeDir, Dir);
}

} // namespace vl
