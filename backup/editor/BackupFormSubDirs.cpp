// The subdirectory tree of the current source entry, its tags and the directory filters.
//
// States of a node: 0 untagged; in "All except tagged" 1 tagged (left
// out) and 2 holding tagged folders; in "Tagged only" 3 tagged (backed
// up) and 4 holding tagged folders. Tags are full paths with a trailing
// "/", compared case-sensitively; a folder lies in another when its path
// begins with the other's whole path.
#include "backup/editor/BackupForm.h"

#include "core/MessageService.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"
#include "core/WindowServices.h"
#include "core/XlFileUtils.h"
#include "ui/FilesDialog.h"
#include "ui/InputDialogs.h"
#include "ui/ListDialogs.h"

namespace vl {

namespace {

// Both modes keep tagged states odd and partial ones even, so one parity test serves them all: 3 %
// 2 is 1, hence tagged, while 4 and 0 give 0. A new state must keep to this, as ToggleSubDirTag,
// UpdateParentStates and DirTreeViewExpanding all decide by it.
bool IsTaggedState(int AState)
{
    return AState % 2 == 1;
}

void AddTag(TStringList &ATags, const QString &APath)
{
    // One entry per path: RemoveTag deletes just the one index it finds, so a path added twice
    // would stay tagged after being cleared.
    if (ATags.IndexOf(APath) < 0)
        ATags.Add(APath);
}

void RemoveTag(TStringList &ATags, const QString &APath)
{
    const int index = ATags.IndexOf(APath);
    // A path without a tag is no error. SetSubtreeState and UpdateParentStates call this for
    // folders that may never have had one.
    if (index >= 0)
        ATags.Delete(index);
}

// Removes the tags of the folders below APath (not of APath itself).
void RemoveTagsBelow(TStringList &ATags, const QString &APath)
{
    // Runs from the end, so a deletion does not shift the entries still to be looked at.
    for (int i = ATags.Count() - 1; i >= 0; --i)
        if (ATags.Strings(i) != APath && DirContainsPath(APath, ATags.Strings(i)))
            ATags.Delete(i);
}

// The real (not dummy) children of a node.
template <typename F>
void ForEachChild(const TDirNode *ANode, F AVisit)
{
    // A dummy has no folder behind it. If it reached the visitors, they would turn its text into a
    // tag path.
    for (int i = 0; i < ANode->Count(); ++i)
        if (!ANode->Item(i)->IsDummy())
            AVisit(ANode->Item(i));
}

// Opens the status window of a directory-filter operation and closes it
// however the operation ends.
class TFilterStatus {
public:
    explicit TFilterStatus(TBackupForm &AForm) : FForm(AForm)
    {
        FForm.OpenStatusWindow(WindowCaption(FForm.ActTaskName, QString()), QString(), 10, false);
        StatusWindow().SetInfo(Tr("Applying directory filters"));
    }
    ~TFilterStatus() { FForm.CloseStatusWindow(); }
    // A copy would close the status window a second time from its own destructor.
    TFilterStatus(const TFilterStatus &) = delete;
    TFilterStatus &operator=(const TFilterStatus &) = delete;

private:
    TBackupForm &FForm;
};

// The tags the tree shows when they still belong to the current entry;
// nullptr otherwise (the tree is empty, or its entry was taken away).
TStringList *LiveTags(TBackupForm &AForm)
{
    // MarkedDirs is compared by address with the tag list of the selected entry and not read
    // before that. A pointer left from an entry that is no longer the selected one therefore gives
    // nullptr, and callers then neither read nor change tags.
    const int index = AForm.SelectedDirBox.ItemIndex();
    if (!AForm.MarkedDirs || index < 0 || index >= AForm.SelectedDirBox.Count()
        || AForm.MarkedDirs != &AForm.SelectedDirBox.Objects(index).SubDirList)
        return nullptr;
    return AForm.MarkedDirs;
}

} // namespace

void TBackupForm::InitSubDirPage()
{
    DirFilterList.SetMultiSelect(true);
    gbDirFilters.SetCaption(Tr("Directory filters"));
    // Set before the click handlers are assigned below, so this default does not go through
    // rbExcludeDirsClick on the first call.
    rbExcludeDirs.SetChecked(true);

    DirTreeView.OnExpanding = [this](TDirTreeState &, TDirNode *ANode) { DirTreeViewExpanding(ANode); };
    DirTreeView.OnCollapsing = [this](TDirTreeState &, TDirNode *ANode) { DirTreeViewCollapsing(ANode); };
    DirTreeView.OnMouseDown = [this](TDirTreeState &, TDirNode *ANode, bool AOnStateImage, bool ALeftButton) {
        DirTreeViewMouseDown(ANode, AOnStateImage, ALeftButton);
    };
    DirTreeView.OnKeyDown = [this](TDirTreeState &, int AKey, Qt::KeyboardModifiers AModifiers) {
        DirTreeViewKeyDown(AKey, AModifiers);
    };
    // Both buttons share one handler, which reads the new mode from rbIncludeDirs and compares it
    // with the entry.
    rbExcludeDirs.OnClick = [this](TControlState &) { rbExcludeDirsClick(); };
    rbIncludeDirs.OnClick = [this](TControlState &) { rbExcludeDirsClick(); };
    DirFilterList.OnDblClick = [this](TControlState &) { DirFilterListDblClick(); };
    EditDirFilterBtn.OnClick = [this](TControlState &) { EditDirFilterBtnClick(); };
    ApplyDirFilterBtn.OnClick = [this](TControlState &) { ApplyDirFilterBtnClick(); };
    RemDirFilterBtn.OnClick = [this](TControlState &) { RemDirFilterBtnClick(); };

    // Emptied first so that a repeated call does not double the menu. The item pointers are taken
    // anew right after, as the old items are gone.
    pmTree.Clear();
    itmShowfiles = &pmTree.Add(Tr("Show files of subdirectory ..."));
    itmShowfiles->OnClick = [this](TMenuItemState &) { itmShowfilesClick(); };
    itmTreeSelected = &pmTree.Add(Tr("Show all selected files ..."));
    itmTreeSelected->OnClick = [this](TMenuItemState &) { PreviewBtnClick(); };
    itmTreeExcluded = &pmTree.Add(Tr("Show all excluded files ..."));
    itmTreeExcluded->OnClick = [this](TMenuItemState &) { pmiExludePreviewClick(); };
    pmTree.Add(QStringLiteral("-"));
    pmTree.Add(Tr("Cancel"));
}

// ---- Showing an entry ----

void TBackupForm::ShowSubDirTree()
{
    // Without a selected entry the tree is cleared, which also drops MarkedDirs, so no later press
    // can change tags.
    const int index = SelectedDirBox.ItemIndex();
    if (index < 0 || index >= SelectedDirBox.Count())
        ClearSubDirTree();
    else
        ShowSubDirTree(SelectedDirBox.Objects(index), true);
}

// Brings the whole page in line with AList: first the selected pattern rows, then the shared tag
// pointer and mode, then the buttons, and last the filters. RebuildTree set to false leaves the
// tree's clearing out even when the folder is missing.
void TBackupForm::ShowSubDirTree(TExtensionList &AList, bool RebuildTree)
{
    const bool exists = XlDirectoryExists(AList.SPath, true);
    // The rows selected for the entry shown before must go first, as the loop below only adds
    // selections.
    for (int i = 0; i < DirFilterList.Count(); ++i)
        DirFilterList.SetSelected(i, false);
    // Patterns the task no longer has leave the entry.
    const QStringList shown = DirFilterList.Texts();
    // Backwards, because removeAt would otherwise make the loop skip the pattern after a removed
    // one.
    for (qsizetype i = AList.DirMask.size() - 1; i >= 0; --i) {
        const qsizetype row = shown.indexOf(AList.DirMask.at(i));
        if (row < 0)
            AList.DirMask.removeAt(i);
        else
            DirFilterList.SetSelected(int(row), true);
    }
    MarkedDirs = &AList.SubDirList;
    IncludeSubDirs = AList.IncludeDirs;
    const bool normal = AList.SubDirMode == TSubDirMode::sdmNormal;
    // The choice of mode exists for sdmNormal entries only; rbExcludeDirsClick turns other entries
    // away too.
    rbExcludeDirs.SetVisible(normal);
    rbIncludeDirs.SetVisible(normal);
    if (AList.IncludeDirs)
        rbIncludeDirs.SetChecked(true);
    else
        rbExcludeDirs.SetChecked(true);
    ApplyDirFilters(AList, true, exists && RebuildTree);
    // No folder: no tree of another entry's folders either.
    if (RebuildTree && !exists)
        ClearSubDirTree();
}

// Starts the tree over for ADir with only the root and, unless locked, its first level; deeper
// levels are read when a node is expanded. ATags is kept by address in MarkedDirs, so it must
// outlive the tree or be replaced by another call or ClearSubDirTree.
void TBackupForm::BuildSubDirTree(const QString &ADir, TStringList &ATags, bool ALocked, bool ATaggedOnly)
{
    // Both fields must be set before AddSubDirNodes runs below, since it takes the tags and the
    // mode from them and not from the parameters.
    MarkedDirs = &ATags;
    IncludeSubDirs = ATaggedOnly;
    ExDirChanged = false;
    DirTreeView.BeginUpdate();
    LastTreeNode = nullptr;
    DirTreeView.Clear();
    if (!ADir.isEmpty()) {
        int state = 0;
        // With tags present the root is partial: 2 when tagged folders are left out, 4 when only
        // tagged ones are taken. A locked tree shows 3 instead, and without tags the root stays 0.
        if (!ATags.IsEmpty())
            state = ALocked ? 3 : ATaggedOnly ? 4 : 2;
        const QString dir = WithTrailingDelimiter(ADir);
        TDirNode *root = DirTreeView.AddChild(nullptr, ADir, TNodeData{dir, dir, ALocked}, state);
        // A locked root gets no children here, and ToggleSubDirTag refuses to change a locked
        // node.
        if (!ALocked)
            AddSubDirNodes(root);
        DirTreeView.Expand(root);
        DirTreeView.Sort();
    }
    DirTreeView.EndUpdate();
    IsCollapsing = false;
}

void TBackupForm::ClearSubDirTree()
{
    DirTreeView.BeginUpdate();
    DirTreeView.Clear();
    DirTreeView.EndUpdate();
    // With no tag list LiveTags returns nullptr, so toggling does nothing but select until an
    // entry is shown again.
    MarkedDirs = nullptr;
    LastTreeNode = nullptr;
    IsCollapsing = false;
    ExDirChanged = false;
}

// Reads one level of folders below ANode and gives each its state from the tags. With the tag
// "C:/Data/Old/", the child "C:/Data/" gets 2 and "C:/Data/Old/" gets 1; in "Tagged only" these
// become 4 and 3. A folder below a tagged one gets 0 here, which DirTreeViewExpanding corrects
// afterwards.
void TBackupForm::AddSubDirNodes(TDirNode *ANode)
{
    // When the tree is not that of the selected entry there are no tags to go by, and the children
    // all get 0.
    const TStringList *tags = LiveTags(*this);
    DirTreeView.AddSubDirectories(ANode, UseJunctions, [this, tags](TDirNode &AChild) {
        int state = 0;
        if (tags && !tags->IsEmpty()) {
            const QString path = GetNodePath(&AChild);
            if (tags->IndexOf(path) >= 0) {
                state = 1;
            } else {
                // One tag inside is enough for a partial state, so the loop ends at the first hit.
                for (int i = 0; i < tags->Count() && state == 0; ++i)
                    if (DirContainsPath(path, tags->Strings(i)))
                        state = 2;
            }
            if (state != 0 && IncludeSubDirs)
                state += 2;
        }
        DirTreeView.SetStateIndex(&AChild, state);
    });
}

// Builds the path from the node texts, root first, in the form the tags use. A root "C:/Data" with
// the child "Old" gives "C:/Data/" and then "C:/Data/Old/". It relies on the root's text being the
// full directory and each other text a single folder name; a null node gives an empty path.
QString TBackupForm::GetNodePath(const TDirNode *ANode) const
{
    if (!ANode)
        return QString();
    QStringList texts;
    for (const TDirNode *n = ANode; n; n = n->Parent())
        texts.prepend(n->Text());
    QString path;
    for (const QString &text : std::as_const(texts))
        path = WithTrailingDelimiter(path + text);
    return path;
}

// State 0 has no text, so the F11 message then ends after its dash.
QString TBackupForm::SubDirStateText(int AState)
{
    switch (AState) {
    case 1: return Tr("excluded");
    case 2: return Tr("partially excluded");
    case 3: return Tr("included");
    case 4: return Tr("partially included");
    default: return QString();
    }
}

// ---- Tags ----

void TBackupForm::ToggleSubDirTag(TDirNode *ANode, bool AOnStateImage)
{
    if (!ANode)
        return;
    // Only a press on the state image of an unlocked node changes tags, and only while they belong
    // to the selected entry. Everything else falls through to the plain selection at the end.
    if (AOnStateImage && !ANode->Data().Locked && LiveTags(*this)) {
        TStringList &tags = *MarkedDirs;
        // Shifts the states to the current mode: base + 1 is tagged and base + 2 partial, so 1 and
        // 2, or 3 and 4.
        const int base = IncludeSubDirs ? 2 : 0;
        TDirNode *root = DirTreeView.Root();
        const QString path = GetNodePath(ANode);
        if (ANode != root || root->StateIndex() != 0) {
            // Stays 0 for a tagged or partial node, as toggling either clears it.
            int state = 0;
            const int old = ANode->StateIndex();
            if (old == 0) {
                AddTag(tags, path);
                state = base + 1;
            } else if (IsTaggedState(old)) {
                // A tag on the parent goes down to its other children.
                if (TDirNode *parent = ANode->Parent()) {
                    const int index = tags.IndexOf(GetNodePath(parent));
                    if (index >= 0) {
                        tags.Delete(index);
                        // The node's own path is added with the others and removed just below.
                        // With "C:/Data/" tagged and children A, B and C, clearing B leaves the
                        // tags of A and C.
                        ForEachChild(parent, [&](TDirNode *c) { AddTag(tags, GetNodePath(c)); });
                    }
                }
                RemoveTag(tags, path);
            } else {
                // Partial: every tag inside goes, also those below folders
                // not read yet.
                RemoveTag(tags, path);
                RemoveTagsBelow(tags, path);
            }
            DirTreeView.SetStateIndex(ANode, state);
            SetSubtreeState(ANode, state);
            // Must come after the node's own state is set, because the parent's state is worked
            // out from the states of its children.
            UpdateParentStates(ANode, state);
        } else {
            // The untagged root: all its children.
            ForEachChild(root, [&](TDirNode *c) { AddTag(tags, GetNodePath(c)); });
            DirTreeView.SetStateIndex(root, base + 2);
            SetSubtreeState(root, base + 1);
        }
        DirTreeView.MakeVisible(ANode);
        DirTreeView.SetSelected(ANode);
        const int index = SelectedDirBox.ItemIndex();
        if (index >= 0 && index < SelectedDirBox.Count()) {
            QString text;
            GetDirEntryText(SelectedDirBox.Objects(index), true, text, false);
            SelectedDirBox.SetString(index, text);
        }
        ExDirChanged = true;
        ForgetDirFilterTags();
        SetEditStatus(TEditStatus::esChanged);
        // The refresh may read the tree anew: ANode is not used after it.
        if (!NoAutoUpdate)
            RefreshCurrentDir(false, true, false);
        return;
    }
    // Reached without a change of tags: the press only selects the node.
    DirTreeView.MakeVisible(ANode);
    DirTreeView.SetSelected(ANode);
}

// Gives the nodes of the subtree one state. Clearing (0) also removes their tags; any other state
// leaves the list alone, as the tag of the folder on top covers those below. Only nodes present in
// the tree are visited, which is why ToggleSubDirTag calls RemoveTagsBelow for folders not yet
// read.
void TBackupForm::SetSubtreeState(TDirNode *ANode, int AState)
{
    DirTreeView.ForEach(
        [&](TDirNode &n) {
            DirTreeView.SetStateIndex(&n, AState);
            if (AState == 0 && MarkedDirs)
                RemoveTag(*MarkedDirs, GetNodePath(&n));
        },
        ANode);
}

// Climbs from ANode to the root, setting each parent from its children. Say "C:/Data/" is tagged
// and "C:/Data/A/x/" is cleared: the first step removes the tag of "C:/Data/" and tags the other
// children of A, making A partial; the second tags the other children of "C:/Data/". What was
// covered stays covered, except x.
void TBackupForm::UpdateParentStates(TDirNode *ANode, int AState)
{
    TDirNode *parent = ANode ? ANode->Parent() : nullptr;
    if (!parent || !MarkedDirs)
        return;
    // A tag two or more levels up is handed down one level per step.
    if (TDirNode *grand = parent->Parent())
        RemoveTag(*MarkedDirs, GetNodePath(grand));
    bool any = false;
    ForEachChild(parent, [&](TDirNode *c) {
        if (c->StateIndex() > 0) {
            if (IsTaggedState(c->StateIndex()))
                AddTag(*MarkedDirs, GetNodePath(c));
            any = true;
        }
    });
    // If no child is marked, ANode is not either, so the AState passed in is already 0 and the
    // parent becomes untagged.
    if (any)
        AState = IncludeSubDirs ? 4 : 2;
    DirTreeView.SetStateIndex(parent, AState);
    UpdateParentStates(parent, AState);
}

void TBackupForm::ForgetDirFilterTags()
{
    // Once tags are changed by hand, the entry no longer follows patterns: the tags stay but lose
    // their attached objects, and DirMask is emptied, so showing the entry again finds no patterns
    // to select.
    const int index = SelectedDirBox.ItemIndex();
    if (index < 0 || index >= SelectedDirBox.Count())
        return;
    TExtensionList &list = SelectedDirBox.Objects(index);
    for (int i = 0; i < list.SubDirList.Count(); ++i)
        list.SubDirList.SetObject(i, QVariant());
    list.DirMask.clear();
}

// ---- The tree's events ----

void TBackupForm::DirTreeViewExpanding(TDirNode *ANode)
{
    if (!ANode)
        return;
    LastTreeNode = ANode;
    // Children are read from disk at every expansion, so pointers to nodes below ANode do not
    // survive it.
    DirTreeView.DeleteChildren(ANode);
    AddSubDirNodes(ANode);
    // AddSubDirNodes looks for tags on or inside a child, not above it. Below the tagged
    // "C:/Data/" the child "C:/Data/Old/" would show 0, so the parent's state is passed down here.
    if (IsTaggedState(ANode->StateIndex()))
        SetSubtreeState(ANode, ANode->StateIndex());
    DirTreeView.Sort();
}

void TBackupForm::DirTreeViewCollapsing(TDirNode *ANode)
{
    IsCollapsing = true;
    // The selection must stay where the user sees it, as Space acts on it.
    for (TDirNode *n = DirTreeView.Selected(); n; n = n->Parent())
        if (n->Parent() == ANode) {
            // Reached when the climb from the selected node meets ANode as a parent, meaning the
            // selection is about to be hidden. A selection on ANode itself or elsewhere is left
            // alone.
            DirTreeView.SetSelected(ANode);
            break;
        }
}

void TBackupForm::DirTreeViewMouseDown(TDirNode *ANode, bool AOnStateImage, bool ALeftButton)
{
    // The view names the node and the part of it under the press, so a
    // press that collapses a node (on its button) never comes as one on an
    // image; a collapse must not swallow the next press.
    const bool onImage = AOnStateImage;
    IsCollapsing = false;
    LastTreeNode = nullptr;
    // Other buttons and presses beside the nodes only reset the two fields above.
    if (!ANode || !ALeftButton)
        return;
    try {
        ToggleSubDirTag(ANode, onImage);
    } catch (const std::exception &) {
        // A press must not fail the window; the tags stay as far as made.
    }
}

void TBackupForm::DirTreeViewKeyDown(int AKey, Qt::KeyboardModifiers AModifiers)
{
    // Space acts as a press on the state image of the selected node, but not together with Shift,
    // Ctrl or Alt.
    TDirNode *node = DirTreeView.Selected();
    if (AKey == Qt::Key_Space
        && !(AModifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        if (node)
            ToggleSubDirTag(node, true);
    } else if (AKey == Qt::Key_F11 && node) {
        QString text = Tr("Select subdirectories") + QStringLiteral("\r\n") + Tr("Subdirectory")
                     + QStringLiteral(": ") + node->Text() + QStringLiteral(" - ")
                     + SubDirStateText(node->StateIndex());
        ShowMessageBox(text, TMsgDialogType::mdtCustom);
    }
}

// ---- Mode and patterns ----

void TBackupForm::rbExcludeDirsClick()
{
    const int index = SelectedDirBox.ItemIndex();
    if (pcSelect.ActivePage() != kSelPageSubDirs || index < 0 || index >= SelectedDirBox.Count())
        return;
    TExtensionList &list = SelectedDirBox.Objects(index);
    // While the form is busy the click is taken back by setting the buttons to the entry's mode
    // again.
    if (UpdateBusy) {
        if (list.IncludeDirs)
            rbIncludeDirs.SetChecked(true);
        else
            rbExcludeDirs.SetChecked(true);
        return;
    }
    // Showing an entry sets the buttons from it: nothing changes then.
    if (list.SubDirMode != TSubDirMode::sdmNormal || list.IncludeDirs == rbIncludeDirs.Checked())
        return;
    // The tags themselves stay; only their meaning turns round. The rebuilt tree shows the same
    // folders with 3 and 4 in place of 1 and 2, or the reverse.
    list.IncludeDirs = rbIncludeDirs.Checked();
    BuildSubDirTree(list.SPath, list.SubDirList, false, list.IncludeDirs);
    QString text;
    GetDirEntryText(list, true, text, false);
    SelectedDirBox.SetString(index, text);
    SetEditStatus(TEditStatus::esChanged);
    RefreshCurrentDir(true, true, false);
}

void TBackupForm::EditDirFilterBtnClick()
{
    // The dialog works on a copy, so cancelling leaves MaskExprs and the list as they were.
    TStringList patterns(MaskExprs);
    const int current = DirFilterList.ItemIndex();
    QString text = current >= 0 && current < DirFilterList.Count() ? DirFilterList.Strings(current) : QString();
    const TSelectOptions options{TSelectOption::soEdit, TSelectOption::soOrder, TSelectOption::soDelAll,
                                 TSelectOption::soNoConfirm};
    if (!SelectFromList(TopRightOf(RemBtn) + QPoint(20, 0), Tr("Patterns for directory selection"),
                        Tr("Text pattern:"), QString(), options, 1, TTextChange::tcNone, QString(), patterns, text))
        return;
    MaskExprs = patterns.Texts();
    DirFilterList.SetItems(patterns);
    // MaskExprs and DirFilterList have just been filled from the same patterns, so a row found in
    // one is valid in the other. A text not among them gives -1 and selects nothing.
    const int row = int(MaskExprs.indexOf(text));
    if (row >= 0) {
        DirFilterList.SetItemIndex(row);
        DirFilterList.SetSelected(row, true);
    }
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::DirFilterListDblClick()
{
    const int row = DirFilterList.ItemIndex();
    if (row < 0 || row >= DirFilterList.Count())
        return;
    QString text = DirFilterList.Strings(row);
    if (!InputText(TopLeftOf(EditDirFilterBtn), WindowCaption(QString(), QString()), gbDirFilters.Caption(), false,
                   text))
        return;
    DirFilterList.SetString(row, text);
    // The list box and MaskExprs are kept in step row by row; the check covers a list with more
    // rows than MaskExprs.
    if (row < MaskExprs.size())
        MaskExprs[row] = text;
    DirFilterList.SetItemIndex(row);
    DirFilterList.SetSelected(row, true);
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::ApplyDirFilterBtnClick()
{
    const int index = SelectedDirBox.ItemIndex();
    if (index < 0 || index >= SelectedDirBox.Count())
        return;
    TExtensionList &list = SelectedDirBox.Objects(index);
    {
        TFilterStatus status(*this);
        // Has to run while DirMask still holds the old patterns; the second call below then works
        // with the new ones.
        ApplyDirFilters(list, false, false);
        QStringList patterns;
        for (const int row : DirFilterList.SelectedRows())
            patterns << DirFilterList.Strings(row);
        // With no row selected, all patterns in the list are applied.
        list.DirMask = patterns.isEmpty() ? DirFilterList.Texts() : patterns;
        ApplyDirFilters(list, true, true);
        QString text;
        GetDirEntryText(list, true, text, false);
        SelectedDirBox.SetString(index, text);
        RefreshCurrentDir(NoAutoUpdate, true, false);
    }
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::RemDirFilterBtnClick()
{
    const int index = SelectedDirBox.ItemIndex();
    if (index < 0 || index >= SelectedDirBox.Count())
        return;
    TExtensionList &list = SelectedDirBox.Objects(index);
    {
        TFilterStatus status(*this);
        // Called before the patterns are taken out, so it still sees the complete DirMask.
        ApplyDirFilters(list, false, true);
        QStringList patterns;
        for (const int row : DirFilterList.SelectedRows())
            patterns << DirFilterList.Strings(row);
        // As with applying, no selection means all patterns.
        if (patterns.isEmpty())
            patterns = DirFilterList.Texts();
        for (const QString &pattern : std::as_const(patterns))
            list.DirMask.removeAll(pattern);
        // Selects the rows of the patterns that remain and applies those again. With a, b and c in
        // DirMask and rows a and c selected, b is left, and its row is the one selected
        // afterwards.
        ShowSubDirTree(list, true);
        QString text;
        GetDirEntryText(list, true, text, false);
        SelectedDirBox.SetString(index, text);
        RefreshCurrentDir(NoAutoUpdate, true, false);
    }
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::itmShowfilesClick()
{
    if (const TDirNode *node = DirTreeView.Selected())
        ShowDirectoryFiles(QString(), GetNodePath(node));
}

} // namespace vl
