// The source list of the task window (adding, replacing, moving and removing
// entries), the tools-page folder tree and the pages that show the current
// entry.
#include "backup/editor/BackupForm.h"

#include "core/Drives.h"
#include "core/FileNameMasks.h"
#include "core/Format.h"
#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/Placeholders.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/TextFilter.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "platform/FileSystem.h"
#include "ui/DirectoryDialog.h"
#include "ui/ListDialogs.h"
#include "ui/StringList.h"

#include <algorithm>

namespace vl {

namespace {

// APos moved by (DX, DY); a position that centres a box stays as it is.
QPoint Offset(QPoint APos, int DX, int DY)
{
    // One negative coordinate is enough to leave the position alone: (-1, 300) comes back
    // unchanged, while (100, 200) moved by (0, 20) gives (100, 220).
    return APos.x() < 0 || APos.y() < 0 ? APos : APos + QPoint(DX, DY);
}

// An empty path is turned down before the stat call, and a failed stat counts as no directory. A
// folder that is gone and a path that names a file therefore give the same answer.
bool IsDirectory(const QString &APath)
{
    TStatInfo st;
    return !APath.isEmpty() && StatPath(APath, true, st) == 0 && st.IsDir();
}

// The volume label a source keeps: only for a removable medium, which may
// come back at another mount point.
QString RemovableLabel(const QString &APath, int AKind)
{
    QString label;
    // The kind is tested first, so the label of any other medium is not even read. A failed read
    // ends in an empty label, whatever it may have left in the variable.
    if (AKind != pkRemovable || !GetVolumeLabel(APath, label))
        label.clear();
    return label;
}

QString OverlapQuestion(const QString &APath, int AOther, const QString &AOtherPath)
{
    // AOther is a list index counted from 0, while the question counts from 1: index 0 is shown as
    // entry 1.
    return GuardedFormat(Tr("Overlapping directories:\r\n%s\r\noverlaps existing entry %u:\r\n%s\r\n"
                            "=> Add directory anyway?"),
                         APath, AOther + 1, AOtherPath);
}

void ShowDirNotFound(const QString &APath)
{
    ShowErrorBox(GuardedFormat(Tr("Directory \"%s\" not found!"), APath), 0);
}

} // namespace

// Binds the handlers of the source list and builds the two popup menus. The subscriptions made
// here keep plain pointers to menu items, so those items must stay in place as long as the
// controls they follow send notifications.
void TBackupForm::InitSourceList()
{
    const auto on = [this](void (TBackupForm::*AHandler)()) {
        return [this, AHandler](TControlState &) { (this->*AHandler)(); };
    };
    AddBtn.OnClick = on(&TBackupForm::AddBtnClick);
    btFolder.OnClick = on(&TBackupForm::AddDirBtnClick);
    btAddFile.OnClick = on(&TBackupForm::btAddFileClick);
    UpBtn.OnClick = on(&TBackupForm::UpBtnClick);
    DownBtn.OnClick = on(&TBackupForm::DownBtnClick);
    SortBtn.OnClick = on(&TBackupForm::SortBtnClick);
    SelectedDirBox.OnClick = on(&TBackupForm::SelectedDirBoxClick);
    SelectedDirBox.OnClickCheck = on(&TBackupForm::SelectedDirBoxClickCheck);
    ShellTreeView.SetMultiSelect(true);
    ShellTreeView.SetShowHidden(true);
    ShellTreeView.OnChange = on(&TBackupForm::ShellTreeViewChange);
    for (TButtonState *button : {&btnUpdate, &btnFilesUpdate, &btnTypesUpdate})
        button->OnClick = on(&TBackupForm::btnUpdateClick);
    pcTools.OnChange = on(&TBackupForm::pcToolsChange);
    pcSelect.OnChanging = [this] { return pcSelectionChanging(); };
    pcSelect.OnChange = on(&TBackupForm::pcSelectionChange);
    paTaskLog.OnClick = on(&TBackupForm::laTaskLogClick);
    miReplaceDir.OnClick = [this](TMenuItemState &) { pmiReplaceClick(); };
    miReplaceMissing.OnClick = [this](TMenuItemState &) { pmiReplDirClick(); };
    miRemoveMissing.OnClick = [this](TMenuItemState &) { pmiRemoveClick(); };

    // The list's popup: its items follow the states the option rules and
    // the replace menu set.
    const auto item = [](TMenuItemState &AMenu, const QString &ACaption, std::function<void()> AClick) {
        TMenuItemState &added = AMenu.Add(ACaption);
        // An item without an action, such as Cancel, gets no handler. Wrapping the empty
        // std::function instead would throw std::bad_function_call when the item is chosen.
        if (AClick)
            added.OnClick = [AClick](TMenuItemState &) { AClick(); };
        return &added;
    };
    const auto followControl = [](TControlState &ASource, TMenuItemState *AItem) {
        const auto copy = [AItem](TControlState &ASender, TStateAspect) {
            AItem->SetVisible(ASender.Visible());
            AItem->SetEnabled(ASender.Enabled());
        };
        // The call by hand gives the item the present state of its source; the subscription then
        // carries later changes. The reported aspect is ignored, since both states are copied each
        // time.
        copy(ASource, TStateAspect::saVisible);
        ASource.Subscribe(copy);
    };
    const auto followItem = [](TMenuItemState &ASource, TMenuItemState *AItem) {
        const auto copy = [AItem](TMenuItemState &ASender, TMenuChange) {
            AItem->SetVisible(ASender.Visible());
            AItem->SetEnabled(ASender.Enabled());
        };
        copy(ASource, TMenuChange::mcItem);
        ASource.Subscribe(copy);
    };
    pmFolder.Clear();
    item(pmFolder, Tr("Show all selected files ..."), [this] { PreviewBtnClick(); });
    item(pmFolder, Tr("Show all excluded files ..."), [this] { pmiExludePreviewClick(); });
    followControl(miPreviewAllSub,
                  item(pmFolder, Tr("Show all files to be backed up ..."), [this] { pmiBackupPreviewClick(); }));
    followControl(miPreviewExcluded, item(pmFolder, Tr("Show all files not to be backed up ..."),
                                          [this] { pmiNoBackupPreviewClick(); }));
    item(pmFolder, Tr("Rescan selected directory ..."), [this] { btnUpdateClick(); });
    followItem(miReplaceDir, item(pmFolder, Tr("Replace selected directory ..."), [this] { pmiReplaceClick(); }));
    followItem(miReplaceMissing,
               item(pmFolder, Tr("Replace directories no longer available ..."), [this] { pmiReplDirClick(); }));
    followItem(miRemoveMissing,
               item(pmFolder, Tr("Remove all directories no longer available"), [this] { pmiRemoveClick(); }));
    item(pmFolder, Tr("Cancel"), nullptr);

    pmDir.Clear();
    TMenuItemState *addItem = item(pmDir, Tr("Add to task"), [this] { AddBtn.Click(); });
    // Here only the enabled state is passed on, not the visibility.
    const auto followAdd = [addItem](TControlState &ASender, TStateAspect) { addItem->SetEnabled(ASender.Enabled()); };
    AddBtn.Subscribe(followAdd);
    TMenuItemState *updateItem = item(pmDir, Tr("Update"), [this] { itUpdateTreeClick(); });
    updateItem->SetShortCut(QStringLiteral("F6"));
    item(pmDir, Tr("Cancel"), nullptr);
}

// ---- Adding ----

int TBackupForm::AddSourceDir(const QString &APath, TSubDirMode ASubDirMode)
{
    // Returns the index of the new entry, or -1 when a check, the user or the scan turns the
    // folder down. The insert comes after all of these, so a result of -1 means that the list has
    // no new row.
    const QString path = ExpandFolderPlaceHolders(APath);
    FilterBtn.SetEnabled(true);
    const int kind = GetPathKind(path);
    const QString label = RemovableLabel(path, kind);
    // The -1 stands for a new entry. ReplaceSourceDir passes the index of the entry it is about to
    // change in the same place.
    if (!CheckSourcesForDestMode(path, label, -1))
        return -1;
    const int other = IndexOfNestedSource(path, ASubDirMode == TSubDirMode::sdmNormal, -1);
    if (other >= 0
        && !ConfirmBoxAt(Offset(BottomLeftOf(AddBtn), 0, 20),
                         OverlapQuestion(path, other, SelectedDirBox.Objects(other).SPath), TMsgDlgBtn::mbNo,
                         TDefaultMonitor::dmActiveForm))
        return -1;

    TExtensionList list(NewPeriod, ASubDirMode);
    // VPath keeps the path as it was given, with its placeholders; SPath is the expanded path that
    // the checks work with.
    list.VPath = APath;
    list.SPath = path;
    list.VName = label;
    list.IsAvailable = kind != pkUnknown;
    // The entry goes right below the current one: with row 2 current it is inserted at 3, and with
    // none current -1 + 1 gives 0, the top. From then on the index returned by Insert counts, not
    // this one.
    const int at = SelectedDirBox.ItemIndex() + 1;
    QString text;
    int index;
    if (!list.IsAvailable) {
        // Kept for the medium to come back; the current entry stays.
        list.Selected = true;
        GetDirEntryText(list, true, text, false);
        index = SelectedDirBox.Insert(at, text, std::move(list));
    } else {
        // The scan works on the local entry before it is inserted, so a folder that cannot be
        // scanned leaves nothing to take back.
        if (!ScanSourceDir(list, true)) {
            ShowDirNotFound(path);
            return -1;
        }
        // The row text has to be made before the insert, which moves the entry out of list. After
        // that, only the object in SelectedDirBox may be read.
        GetDirEntryText(list, true, text, false);
        index = SelectedDirBox.Insert(at, text, std::move(list));
        SelectedDirBox.SetItemIndex(index);
        SelectedDirBox.SetItemEnabled(index, true);
        SelectedDirBox.SetChecked(index, SelectedDirBox.Objects(index).Selected);
    }
    // The insert can push the entry on show one row down. Its row is looked up again before
    // ShowDirSettings decides what is shown next.
    SyncLastIndex();
    IncludeItem = -1;
    ExcludeItem = -1;
    UpdateReplaceMenu();
    // The new entry was scanned a moment ago.
    ShowDirSettings(SelectedDirBox.ItemIndex(), true, true, true, false);
    // One more source may lock the backup mode of the structure.
    ApplyDestMode();
    return index;
}

// Each group of files becomes an sdmFiles entry through AddSourceDir, which then gets an include
// filter made of the file names. The filter can only be set afterwards, because the entry is
// created by that call.
void TBackupForm::AddSourceFiles(const QStringList &AFiles)
{
    // One entry per folder: a name filter only ever selects files of the
    // entry's own folder.
    QStringList dirs;
    // Runs parallel to dirs: names[i] holds the files of dirs[i]. The files /a/x, /b/y and /a/z
    // give the folders /a and /b with the names {x, z} and {y}.
    QList<QStringList> names;
    for (const QString &file : AFiles) {
        const QString dir = ParentDirectory(file);
        const QString name = LastPathElement(file);
        if (name.isEmpty())
            continue;
        qsizetype at = dirs.indexOf(dir);
        if (at < 0) {
            dirs.append(dir);
            names.append(QStringList());
            at = dirs.size() - 1;
        }
        // A file given twice enters the filter once. The comparison is case-sensitive, so A.txt
        // and a.txt stay two names.
        if (!names[at].contains(name))
            names[at].append(name);
    }
    for (qsizetype g = 0; g < dirs.size(); ++g) {
        // A folder that is refused loses only its own files; the loop goes on with the next group.
        const int index = AddSourceDir(dirs.at(g), TSubDirMode::sdmFiles);
        if (index < 0)
            continue;
        TExtensionList &list = SelectedDirBox.Objects(index);
        list.FFilter.SetMode(TFilterMode::fmInclude);
        list.FFilter.SetRegular(false);
        try {
            list.FFilter.SetFilter(FileNamesToFilter(names.at(g), list.FFilter.IsFileFilter()));
        } catch (const EFilterError &) {
            // Names never give an invalid mask; should one, the entry
            // takes nothing rather than the whole folder.
            list.FFilter.SetFilter(QStringLiteral("|"));
        }
        // AddSourceDir scanned the folder before the filter was set, so that result no longer
        // fits. The flag makes ShowDirSettings scan again the next time it shows the entry ticked
        // and available.
        list.DoUpdate = true;
        // An entry whose folder is not available was added without becoming current. The directory
        // filter controls then belong to another entry and must not be applied to this one.
        if (SelectedDirBox.ItemIndex() == index) {
            // Every subdirectory tagged: the entry is its folder's files.
            if (!DirFilterList.Texts().contains(QStringLiteral("*")))
                DirFilterList.Add(QStringLiteral("*"));
            ApplyDirFilters(list, false, false);
            list.DirMask = QStringList{QStringLiteral("*")};
            ApplyDirFilters(list, true, true);
        }
        // The row text dates from before the filter was set, so it is made anew.
        QString text;
        GetDirEntryText(list, true, text, false);
        SelectedDirBox.SetString(index, text);
        if (SelectedDirBox.ItemIndex() == index)
            RefreshCurrentDir(NoAutoUpdate, true, true);
    }
}

void TBackupForm::AddBtnClick()
{
    const QStringList paths = ShellTreeView.Paths();
    // With several folders marked, edFolder holds a message with their number instead of a path
    // (see ShellTreeViewChange). The paths must then come from the tree, and only otherwise from
    // the field.
    if (paths.size() > 1) {
        TStringList list;
        for (const QString &path : paths)
            list.AddObject(path, 1);
        if (CheckListItems(Offset(BottomRightOf(AddBtn), 20, 10), Tr("Add selected directories to task"),
                           Tr("All selected items will be added to the list of the directories to be backed-up"),
                           Tr("Directories:"), list)) {
            // Bit 0 of the stored number is the tick. All items go in with 1, so they start
            // ticked, and those the user clears are passed over here.
            for (int i = 0; i < list.Count(); ++i)
                if ((list.Objects(i).toInt() & 1) != 0)
                    AddSourceDir(list.Strings(i), TSubDirMode::sdmNormal);
        }
        ShellTreeView.ClearOtherSelection();
    } else if (!edFolder.Text().isEmpty()) {
        AddSourceDir(edFolder.Text(), TSubDirMode::sdmNormal);
    }
    SetSelectionPage(kSelPageSubDirs);
    FocusControl(ShellTreeView);
}

void TBackupForm::AddDirBtnClick()
{
    // The variable dir carries the start folder into the dialog and the chosen folder back out.
    // The start is worked out from the path in the edit field, with the documents folder as the
    // fallback.
    QString dir = ExistingParentDir(ExpandFolderPlaceHolders(edFolder.Text()), DocumentsDirectory());
    if (!SelectDirectory(Tr("Select directory to be backed up"), true, false, QString(), dir))
        return;
    dir = FolderPath(dir);
    // When the folder is refused, the edit field and the open pages stay as they were.
    if (dir.isEmpty() || AddSourceDir(dir, TSubDirMode::sdmNormal) < 0)
        return;
    edFolder.SetText(dir);
    pcMain.SetActivePage(kMainPageDirs);
    SetSelectionPage(kSelPageSubDirs);
    if (pcTools.ActivePage() == kToolsPageDirs)
        FocusControl(ShellTreeView);
}

void TBackupForm::btAddFileClick()
{
    QStringList files;
    // Without a handler for the file dialog the button does nothing. The path is expanded first,
    // so the handler gets a real folder and not placeholders.
    if (OnSelectSourceFiles && OnSelectSourceFiles(ExpandFolderPlaceHolders(edFolder.Text()), files)
        && !files.isEmpty())
        AddSourceFiles(files);
}

// Folders are added as they come, while files are collected and added together at the end. That
// way files from one folder share one entry instead of getting one each. A name that is neither a
// folder nor an existing path is passed over without a message.
void TBackupForm::DropFiles(const QStringList &ANames)
{
    QStringList files;
    for (const QString &name : ANames) {
        if (IsDirectory(name))
            AddSourceDir(name, TSubDirMode::sdmNormal);
        else if (PathExists(name, true))
            files.append(name);
    }
    if (!files.isEmpty())
        AddSourceFiles(files);
}

void TBackupForm::ShellTreeViewDrop()
{
    // The handler is called directly and not through the button, so the enabled state has to be
    // tested here.
    if (AddBtn.Enabled())
        AddBtnClick();
}

void TBackupForm::SourceItemDroppedOnTree()
{
    RemBtnClick();
}

// ---- Replacing and removing ----

void TBackupForm::ReplaceSourceDir(const QString &APrompt, int AIndex)
{
    // A negative index stands for the first entry. With an empty list the index 0 is not below the
    // count 0, so the next test ends the call.
    if (AIndex < 0)
        AIndex = 0;
    if (AIndex >= SelectedDirBox.Count())
        return;
    SetSelectionPage(kSelPageSubDirs);
    // This is a reference into the list that is written to at the end, so the entry must not be
    // removed while the dialogs below are open.
    TExtensionList &entry = SelectedDirBox.Objects(AIndex);
    const QString caption = APrompt.isEmpty() ? GuardedFormat(Tr("Replacement for %s"), entry.VPath) : APrompt;
    QString dir = entry.VPath;
    if (!OnPhDirDialog || !OnPhDirDialog(MousePos(), caption, entry.VPath, dir) || dir.isEmpty())
        return;
    const QString path = ExpandFolderPlaceHolders(dir);
    const int kind = GetPathKind(path);
    const QString label = RemovableLabel(path, kind);
    if (!CheckSourcesForDestMode(path, label, AIndex))
        return;
    // The entry's own index is passed along, so that the new folder is not held against the one it
    // replaces. Moving from /data to /data/new should raise no question about the entry itself.
    const int other = IndexOfOverlappingSource(path, AIndex);
    if (other >= 0
        && !ConfirmBoxAt(gbProcessPos, OverlapQuestion(path, other, SelectedDirBox.Objects(other).SPath),
                         TMsgDlgBtn::mbNo, TDefaultMonitor::dmActiveForm))
        return;

    // The new folder is scanned into a copy: the entry changes only when
    // that succeeds, so a failed replacement keeps its types and filters.
    TExtensionList fresh = TExtensionList::CreateAssign(entry);
    fresh.Clear();
    fresh.InclMode = TIncludeMode::buExclude;
    fresh.VPath = dir;
    fresh.SPath = path;
    fresh.VName = label;
    fresh.IsAvailable = kind != pkUnknown;
    // AddSourceDir keeps an absent folder until its medium comes back, but a replacement has to be
    // there now. If it is absent or cannot be scanned, the old entry stays untouched.
    if (!fresh.IsAvailable || !ScanSourceDir(fresh, true)) {
        ShowDirNotFound(path);
        return;
    }
    fresh.Selected = true;
    // The copy was scanned a moment ago. A flag still set would make ShowDirSettings below scan
    // the folder a second time.
    fresh.DoUpdate = false;
    // The contents are moved into the existing object, which keeps its address. An ExtList that
    // points to this entry therefore still does.
    entry = std::move(fresh);
    SelectedDirBox.SetItemEnabled(AIndex, true);
    SelectedDirBox.SetChecked(AIndex, true);
    QString text;
    GetDirEntryText(entry, true, text, false);
    SelectedDirBox.SetString(AIndex, text);
    UpdateReplaceMenu();
    ShowDirSettings(AIndex, true, true, true, false);
    SetEditStatus(TEditStatus::esChanged);
}

// With an empty list there is nothing to replace, so the command adds a directory instead. With
// entries but none current it does nothing.
void TBackupForm::pmiReplaceClick()
{
    if (SelectedDirBox.Count() == 0)
        AddDirBtnClick();
    else if (SelectedDirBox.ItemIndex() >= 0)
        ReplaceSourceDir(QString(), SelectedDirBox.ItemIndex());
}

void TBackupForm::pmiReplDirClick()
{
    std::vector<int> missing;
    // Rows that are disabled count as missing here, so the result depends on the row states being
    // up to date.
    for (int i = 0; i < SelectedDirBox.Count(); ++i)
        if (!SelectedDirBox.ItemEnabled(i))
            missing.push_back(i);
    if (missing.empty())
        return;
    const int current = SelectedDirBox.ItemIndex();
    std::vector<int> chosen;
    if (missing.size() == 1) {
        chosen = missing;
    } else {
        // The dialog sorts its items: each carries its list index above
        // the tick bit.
        TStringList list;
        // Shifting by one leaves bit 0 free and clear, so the items start unticked. Index 3 is
        // stored as 6 and becomes 7 when ticked; below, 7 & 1 finds the tick and 7 >> 1 gives
        // index 3 again.
        for (int i : missing)
            list.AddObject(SelectedDirBox.Objects(i).SPath, i << 1);
        if (!CheckListItems(gbProcessPos, Tr("Replace selected directories"),
                            Tr("Select which directories no longer available you want to replace"),
                            Tr("Directories:"), list))
            return;
        for (int i = 0; i < list.Count(); ++i) {
            const int value = list.Objects(i).toInt();
            if ((value & 1) != 0)
                chosen.push_back(value >> 1);
        }
        // Puts the picks back into list order, so the replacement dialogs come up from top to
        // bottom.
        std::sort(chosen.begin(), chosen.end());
    }
    // A replacement that is cancelled or fails leaves its entry alone, and the loop goes on with
    // the next one.
    for (int i : chosen)
        ReplaceSourceDir(GuardedFormat(Tr("Replacement for %s"), SelectedDirBox.Objects(i).SPath), i);
    if (current < 0) {
        // None was current: the replacements leave it so.
        SelectedDirBox.SetItemIndex(-1);
    } else if (current != SelectedDirBox.ItemIndex()) {
        // Each successful replacement made its own entry current through ShowDirSettings, so the
        // earlier choice is put back. If that entry is itself still missing, only its row is
        // selected and its settings are not shown.
        SelectedDirBox.SetItemIndex(current);
        if (SelectedDirBox.ItemEnabled(current))
            ShowDirSettings(current, true, true, true, false);
    }
}

void TBackupForm::pmiRemoveClick()
{
    // Read before the first removal, because deleting rows can change the current index.
    // ShowAfterSourceRemoval thus gets the row number as it was in the full list.
    const int current = SelectedDirBox.ItemIndex();
    bool removed = false;
    // From the last: the indexes still to visit stay valid.
    for (int i = SelectedDirBox.Count() - 1; i >= 0; --i) {
        if (!SelectedDirBox.Objects(i).IsAvailable) {
            DeleteSourceItem(i);
            removed = true;
        }
    }
    if (removed)
        ShowAfterSourceRemoval(current);
}

// ---- Order ----

bool TBackupForm::SetSortDirs(bool Value)
{
    // Records the state in the flag and in the button's tag, but does not sort: the callers pass
    // it on to SelectedDirBox.SetSorted. Value is returned so that both can be done in one
    // expression, as SortBtnClick does.
    SortDirs = Value;
    SortBtn.SetTag(Value ? 1 : 0);
    return Value;
}

// Finds the row of the entry on show after rows have moved. ExtList identifies it by address, so
// the list must keep its entries at their addresses when it reorders them. If the entry is no
// longer in the list, LastIndex ends as -1 and ExtList as nullptr.
void TBackupForm::SyncLastIndex()
{
    LastIndex = -1;
    for (int i = 0; i < SelectedDirBox.Count() && LastIndex < 0; ++i)
        if (&SelectedDirBox.Objects(i) == ExtList)
            LastIndex = i;
    if (LastIndex < 0)
        ExtList = nullptr;
}

namespace {

// The target row of a move, or -1 when the current item cannot move.
int MoveTarget(const TSourceListState &AList, int ADelta)
{
    // In a list of three, row 0 moved by -1 gives -1 and row 2 moved by 1 gives 3; both are
    // refused. Without a current row, from is -1 and is refused even where to would be 0.
    const int from = AList.ItemIndex();
    const int to = from + ADelta;
    if (AList.Count() < 2 || from < 0 || to < 0 || to >= AList.Count())
        return -1;
    return to;
}

} // namespace

void TBackupForm::MoveCurrentSource(int ADelta)
{
    const int to = MoveTarget(SelectedDirBox, ADelta);
    if (to < 0)
        return;
    const int from = SelectedDirBox.ItemIndex();
    // A move by hand ends sorting. Both the flag and the list are switched off before the
    // exchange, since a list that still sorted itself could undo it.
    SetSortDirs(false);
    SelectedDirBox.SetSorted(false);
    SelectedDirBox.Exchange(from, to);
    SyncLastIndex();
    SelectedDirBox.SetItemIndex(to);
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::UpBtnClick()
{
    MoveCurrentSource(-1);
}

void TBackupForm::DownBtnClick()
{
    MoveCurrentSource(1);
}

void TBackupForm::SortBtnClick()
{
    if (SelectedDirBox.Count() == 0)
        return;
    const int current = SelectedDirBox.ItemIndex();
    // The current entry is remembered by address, because its row number means nothing after
    // sorting.
    const TExtensionList *currentEntry = current >= 0 ? &SelectedDirBox.Objects(current) : nullptr;
    SelectedDirBox.SetSorted(SetSortDirs(!SortDirs));
    SyncLastIndex();
    // Stays -1 when no entry was current: no entry has the address nullptr, so the selection
    // remains empty.
    int index = -1;
    for (int i = 0; i < SelectedDirBox.Count() && index < 0; ++i)
        if (&SelectedDirBox.Objects(i) == currentEntry)
            index = i;
    SelectedDirBox.SetItemIndex(index);
    SetEditStatus(TEditStatus::esChanged);
}

// ---- The list ----

void TBackupForm::SelectedDirBoxClick()
{
    const int index = SelectedDirBox.ItemIndex();
    if (UpdateBusy || index < 0)
        return;
    TExtensionList &entry = SelectedDirBox.Objects(index);
    // The folder is looked up at each click, since a medium may have come or gone since the last
    // one. The row text is made anew only when the answer has changed.
    const bool exists = IsDirectory(entry.SPath);
    if (exists != entry.IsAvailable) {
        entry.IsAvailable = exists;
        QString text;
        GetDirEntryText(entry, true, text, false);
        SelectedDirBox.SetString(index, text);
    }
    // A click on the entry already on show only brings the folder tree back to it, without
    // building the settings again.
    if (index == LastIndex) {
        SyncShellTree();
    } else if (entry.IsAvailable) {
        // Shown after the click has been handled; the entry is found again
        // then, wherever the list has put it meanwhile.
        TExtensionList *shown = &entry;
        // The remembered pointer is only compared, never followed. If the entry has been removed
        // before this runs, no row matches and nothing is shown.
        const auto show = [this, shown] {
            for (int i = 0; i < SelectedDirBox.Count(); ++i) {
                if (&SelectedDirBox.Objects(i) == shown) {
                    ShowDirSettings(i, true, true, true, true);
                    return;
                }
            }
        };
        SelectedDirBox.SetItemEnabled(index, true);
        // Set ahead of the postponed call, so that a second click on the same row in the meantime
        // counts as one on the entry already shown.
        LastIndex = index;
        SetSelectionPage(kSelPageSubDirs);
        SetToolsPage(kToolsPageDirs);
        if (OnPostCall)
            OnPostCall(show);
        else
            show();
    } else {
        // An absent folder cannot become the current entry: its row is disabled and the selection
        // returns to the entry still on show, or to none when LastIndex is -1.
        SelectedDirBox.SetItemEnabled(index, false);
        SelectedDirBox.SetItemIndex(LastIndex);
    }
    UpdateReplaceMenu();
}

void TBackupForm::SelectedDirBoxClickCheck()
{
    // The row comes from CheckedIndex and not from ItemIndex, because a tick can be changed in a
    // row that is not current.
    const int index = SelectedDirBox.CheckedIndex();
    if (UpdateBusy || index < 0 || index >= SelectedDirBox.Count())
        return;
    SelectedDirBox.Objects(index).Selected = SelectedDirBox.Checked(index);
    SetEditStatus(TEditStatus::esChanged);
    UpdateFileTotals();
}

QString TBackupForm::EntryHintText(int AIndex, bool AElided) const
{
    if (AIndex < 0 || AIndex >= SelectedDirBox.Count() || !VlSettings.ViewSettings.ShowToolTips || UpdateBusy)
        return QString();
    const TExtensionList &entry = SelectedDirBox.Objects(AIndex);
    QString hint;
    if (entry.IsAvailable)
        GetDirEntryText(entry, false, hint, true);
    else
        hint = Tr("not available");
    const QString &shown = SelectedDirBox.Strings(AIndex);
    // A shortened row, or one with a percent sign in it, may not show the real path, so the hint
    // is given in full.
    if (AElided || shown.contains(QStringLiteral("...")) || shown.contains(QLatin1Char('%')))
        return hint;
    // The line shows the whole path: the counts alone.
    const qsizetype lineEnd = hint.indexOf(QLatin1Char('\n'));
    // From a hint with the path in its first line and "12 files" in its second, only "12 files" is
    // left. A hint of one line leaves nothing, so no hint is shown.
    return lineEnd < 0 ? QString() : hint.mid(lineEnd + 1);
}

// ---- Showing an entry ----

void TBackupForm::ShowDirSettings(int AIndex, bool ShowStatus, bool KeepSelected, bool RebuildTree, bool Rescan)
{
    // Callers pass ItemIndex() without testing it; -1 ends here with an empty tree.
    if (AIndex < 0 || AIndex >= SelectedDirBox.Count()) {
        ClearSubDirTree();
        return;
    }
    TExtensionList &entry = SelectedDirBox.Objects(AIndex);
    ExtList = &entry;
    LastIndex = AIndex;
    SelectedDirBox.SetItemIndex(AIndex);
    // A files entry has no types of its own to pick.
    tsTypes.SetVisible(entry.SubDirMode == TSubDirMode::sdmNormal);
    if (!tsTypes.Visible() && pcSelect.ActivePage() == kSelPageTypes)
        pcSelect.SetActivePage(kSelPageSubDirs);
    const bool available = entry.IsAvailable;
    const TEditStatus editStatus = EditStatus;
    // The former value is put back at the end instead of false, so a call made while the window is
    // already busy does not end that state too early.
    const bool wasBusy = UpdateBusy;
    UpdateBusy = true;
    // An entry that is unticked or away is not scanned, and neither that nor a failed scan clears
    // DoUpdate. The scan is thus made up for when the entry is next shown ticked and available.
    if ((Rescan || entry.DoUpdate) && entry.Selected && available && ScanSourceDir(entry, ShowStatus))
        entry.DoUpdate = false;
    // An entry that is away keeps its patterns and mode on show, no tree.
    ShowSubDirTree(entry, available && RebuildTree);
    ShowFileFilterPage();
    // The extension filter sorts the types by itself: no moves then.
    const bool extFilter = entry.EFilter.Mode() != TFilterMode::fmOff;
    for (TControlState *control :
         std::initializer_list<TControlState *>{&IncludeRB, &ExcludeRB, &AlleAnBtn, &AnBtn, &AusBtn, &AlleAusBtn,
                                                &UseFilterBtn})
        control->SetEnabled(!extFilter);
    // While the extension filter is on, its mode decides which button is marked; otherwise the
    // entry's own mode does.
    const bool only = extFilter ? entry.EFilter.Mode() == TFilterMode::fmInclude
                                : entry.InclMode == TIncludeMode::buInclude;
    (only ? IncludeRB : ExcludeRB).SetChecked(true);
    FillTypeViews();
    UpdateFileTotals();
    // Only the selection and the tree are cleared. ExtList and LastIndex still refer to the entry,
    // so its other settings stay on show without a current row.
    if (!available || !KeepSelected) {
        SelectedDirBox.SetItemIndex(-1);
        ClearSubDirTree();
    }
    // Showing an entry changes nothing in the task.
    if (EditStatus != editStatus)
        SetEditStatus(editStatus);
    UpdateBusy = wasBusy;
}

void TBackupForm::RefreshCurrentDir(bool ShowStatus, bool Rescan, bool RebuildTree)
{
    if (SelectedDirBox.Count() == 0)
        return;
    // If this finds no entry to select, the index stays below 0 and ShowDirSettings clears the
    // tree.
    if (SelectedDirBox.ItemIndex() < 0)
        SelectFirstAvailableDir();
    ShowDirSettings(SelectedDirBox.ItemIndex(), ShowStatus, true, RebuildTree, Rescan);
}

// ---- The folder tree ----

void TBackupForm::SyncShellTree()
{
    // Nothing is done while another tools page is open; SetToolsPage and pcToolsChange call this
    // again when the folder page comes up.
    if (pcTools.ActivePage() != kToolsPageDirs)
        return;
    const int index = SelectedDirBox.ItemIndex();
    if (index >= 0) {
        const QString path = FolderPath(SelectedDirBox.Objects(index).SPath);
        if (ShellTreeView.Path() != path) {
            uint32_t code = 0;
            // A folder that cannot be opened sends the tree back to the desktop. The edit field
            // below then takes the path the tree really shows, not the one of the entry.
            if (XlCheckDirAccess(path, code))
                ShellTreeView.SetPath(path);
            else
                ShellTreeView.SetRoot(TShellRoot::rfDesktop);
        }
    }
    ShellTreeView.Refresh();
    if (!ShellTreeView.Path().isEmpty())
        edFolder.SetText(ShellTreeView.Path());
    ShellTreeView.ShowSelected();
}

void TBackupForm::ShellTreeViewChange()
{
    if (pcTools.ActivePage() != kToolsPageDirs)
        return;
    const QStringList paths = ShellTreeView.Paths();
    if (paths.isEmpty())
        return;
    if (paths.size() > 1)
        edFolder.SetText(GuardedFormat(Tr("%u directories selected!"), int(paths.size())));
    else
        edFolder.SetText(paths.first());
    AddBtn.SetEnabled(true);
}

void TBackupForm::itUpdateTreeClick()
{
    ShellTreeView.Refresh();
    ShellTreeView.ShowSelected();
}

// ---- Updates and pages ----

void TBackupForm::btnUpdateClick()
{
    RefreshCurrentDir(true, true, true);
    UpdateDirAvailability();
}

void TBackupForm::UpdateItemClick()
{
    pcMain.SetActivePage(kMainPageDirs);
    btnUpdateClick();
    itUpdateTreeClick();
}

void TBackupForm::SetToolsPage(int APage)
{
    pcTools.SetActivePage(APage);
    if (APage == kToolsPageDirs)
        SyncShellTree();
    else if (APage == kToolsPageTypes)
        FilterListeChange();
}

void TBackupForm::SetSelectionPage(int APage)
{
    const int index = SelectedDirBox.ItemIndex();
    // Without a current entry the types page stays available; a files entry hides it, as in
    // ShowDirSettings. A request for the hidden page is turned into one for the subdirectories
    // page.
    tsTypes.SetVisible(index < 0 || SelectedDirBox.Objects(index).SubDirMode == TSubDirMode::sdmNormal);
    if (APage == kSelPageTypes && !tsTypes.Visible())
        APage = kSelPageSubDirs;
    pcSelect.SetActivePage(APage);
}

void TBackupForm::pcToolsChange()
{
    if (pcTools.ActivePage() != kToolsPageDirs)
        return;
    SyncShellTree();
    FocusControl(ShellTreeView);
    AddBtn.SetCaption(Tr("Add directory\r\nto task"));
}

bool TBackupForm::pcSelectionChanging()
{
    // False refuses the page change: without a current entry the pages have nothing to show, and
    // while UpdateBusy is set the controls are still being filled.
    return SelectedDirBox.ItemIndex() >= 0 && !UpdateBusy;
}

void TBackupForm::pcSelectionChange()
{
    const int page = pcSelect.ActivePage();
    // With ExDirChanged set, the folder is scanned again before its types are shown. The last
    // argument is false because the subdirectory tree need not be rebuilt for that.
    if (page == kSelPageTypes && ExDirChanged)
        RefreshCurrentDir(true, true, false);
    SetToolsPage(page == kSelPageTypes ? kToolsPageTypes : kToolsPageDirs);
    if (page == kSelPageFiles)
        ShowFileFilterPage();
}

void TBackupForm::pcSelectionMouseDown()
{
    // A click on the tab that is already open brings no page change, so the matching tools page is
    // opened here.
    if (pcSelect.ActivePage() == kSelPageTypes)
        SetToolsPage(kToolsPageTypes);
}

// ---- Window events ----

void TBackupForm::MountsChanged()
{
    UpdateDirAvailability();
}

void TBackupForm::laTaskLogClick()
{
    pcMain.SetActivePage(kMainPageOptions);
    ShowOptionPage(kOptLogSettings);
}

void TBackupForm::LoadListBtnClick()
{
    if (OnPopupRecentTasks)
        OnPopupRecentTasks(MousePos());
}

void TBackupForm::ClearDirList()
{
    // Both are reset before the base class empties the list, because ExtList points to one of its
    // entries and must not outlive it.
    ExtList = nullptr;
    LastIndex = -1;
    TTaskHost::ClearDirList();
}

void TBackupForm::EnableWindow(bool AEnabled)
{
    Form.SetEnabled(AEnabled);
}

} // namespace vl
