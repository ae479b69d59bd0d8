/*
 * Holds the tree's nodes, announces each change to the observers through Tell, and reads one
 * folder level at a time from the disk. Top nodes hang below a hidden holder, FTop, so one set of
 * code serves top nodes and children alike; notices and Parent() show that holder as nullptr.
 * Structural changes send a begin notice, alter the child vector and the row numbers, and then
 * send the end notice. The User* methods run a handler around or before the plain change, and
 * OnExpanding is the place to exchange a dummy for real children with AddSubDirectories.
 */
#include "ui/DirTree.h"

#include "platform/FileSystem.h"

#include <algorithm>

namespace vl {

namespace {

QString WithSlash(const QString &APath)
{
    return APath.endsWith(QLatin1Char('/')) ? APath : APath + QLatin1Char('/');
}

// The folder a path names (links followed), without a trailing "/" other
// than that of "/" itself.
QString StatName(const QString &APath)
{
    return APath.length() > 1 && APath.endsWith(QLatin1Char('/')) ? APath.chopped(1) : APath;
}

using TFolderId = std::pair<uint64_t, uint64_t>;

} // namespace

// ---- TDirNode ----

TDirNode *TDirNode::Parent() const
{
    // A top node's FParent is the hidden holder, which callers must not see, so it reads as
    // nullptr here. Code that needs the vector a node sits in uses FParent instead.
    return FParent && FParent != FTree->FTop.get() ? FParent : nullptr;
}

int TDirNode::Level() const
{
    // Counts the visible ancestors: in a tree whose top node is "/", the node for "/home/ann"
    // passes "home" and "/", which gives 2.
    int level = 0;
    for (const TDirNode *p = Parent(); p; p = p->Parent())
        ++level;
    return level;
}

// ---- TDirTreeState ----

TDirTreeState::TDirTreeState() : FTop(new TDirNode(this, nullptr))
{
    FTop->FExpanded = true;
}

TDirTreeState::~TDirTreeState() = default;

void TDirTreeState::Tell(TDirTreeChange AChange, TDirNode *ANode, int AFirst, int ALast)
{
    // While updates are held back, only the reset pair passes. BeginUpdate has already raised the
    // counter when it sends dcBeginReset, so without this exception that notice would be dropped
    // too.
    if (FUpdates > 0 && AChange != TDirTreeChange::dcBeginReset && AChange != TDirTreeChange::dcEndReset)
        return;
    const TDirTreeNotice notice{AChange, ANode, AFirst, ALast};
    // Copies: an observer may unsubscribe while being called.
    const auto observers = FNodeObservers;
    // An observer removed by an earlier one in this round is still called once more, because the
    // round runs over the copy.
    for (const auto &o : observers)
        if (o.second)
            o.second(*this, notice);
}

int TDirTreeState::SubscribeNodes(TDirTreeObserver AObserver)
{
    // Ids only count up and are not handed out again, so an id kept after unsubscribing cannot
    // remove somebody else's observer.
    const int id = FNextNodeObserverId++;
    FNodeObservers.emplace_back(id, std::move(AObserver));
    return id;
}

void TDirTreeState::UnsubscribeNodes(int AId)
{
    std::erase_if(FNodeObservers, [AId](const auto &o) { return o.first == AId; });
}

TDirNode *TDirTreeState::Append(TDirNode *AParent, std::unique_ptr<TDirNode> ANode)
{
    // The row is taken before the insertion: with three children the new node gets row 3, in both
    // notices and in FIndex. The begin notice must precede push_back, while observers can still
    // see the old count. The vector may move its pointers as it grows, but the nodes themselves
    // stay where they are.
    TDirNode *holder = Holder(AParent);
    const int row = holder->Count();
    Tell(TDirTreeChange::dcBeginInsert, AParent, row, row);
    TDirNode *node = ANode.get();
    node->FIndex = row;
    holder->FChildren.push_back(std::move(ANode));
    Tell(TDirTreeChange::dcEndInsert, AParent, row, row);
    return node;
}

TDirNode *TDirTreeState::AddChild(TDirNode *AParent, const QString &AText, const TNodeData &AData, int AState)
{
    std::unique_ptr<TDirNode> node(new TDirNode(this, Holder(AParent)));
    node->FText = AText;
    node->FData = AData;
    node->FState = AState;
    return Append(AParent, std::move(node));
}

TDirNode *TDirTreeState::AddDummy(TDirNode *AParent)
{
    std::unique_ptr<TDirNode> node(new TDirNode(this, Holder(AParent)));
    node->FDummy = true;
    return Append(AParent, std::move(node));
}

void TDirTreeState::DropSelectionBelow(TDirNode *ANode, bool AWithSelf)
{
    // Walks up from the selected node through FParent, not Parent(), so that it also reaches the
    // hidden holder; that is how Clear drops the selection. With AWithSelf false a selected ANode
    // keeps its selection, since only its children go. This has to run before the nodes are
    // destroyed, as FSelected would otherwise point to a deleted node.
    for (TDirNode *p = FSelected; p; p = p->FParent) {
        if (p == ANode && (AWithSelf || p != FSelected)) {
            FSelected = nullptr;
            Tell(TDirTreeChange::dcSelected);
            return;
        }
    }
}

void TDirTreeState::DeleteChildren(TDirNode *ANode)
{
    TDirNode *holder = Holder(ANode);
    if (!holder->HasChildren())
        return;
    DropSelectionBelow(holder, false);
    const int last = holder->Count() - 1;
    Tell(TDirTreeChange::dcBeginRemove, ANode, 0, last);
    // Destroys the whole subtree, as each node owns its children. FExpanded of the node stays as
    // it was.
    holder->FChildren.clear();
    Tell(TDirTreeChange::dcEndRemove, ANode, 0, last);
}

void TDirTreeState::Delete(TDirNode *ANode)
{
    if (!ANode)
        return;
    DropSelectionBelow(ANode, true);
    // Parent, holder and row are read first because the erase destroys ANode. The notices need the
    // visible parent (nullptr for a top node), the erase needs the holder.
    TDirNode *parent = ANode->Parent();
    TDirNode *holder = ANode->FParent;
    const int row = ANode->Index();
    Tell(TDirTreeChange::dcBeginRemove, parent, row, row);
    holder->FChildren.erase(holder->FChildren.begin() + row);
    // Deleting row 1 of four moves the old rows 2 and 3 to 1 and 2. The numbers are corrected
    // before dcEndRemove, so observers find valid indexes.
    Renumber(holder, size_t(row));
    Tell(TDirTreeChange::dcEndRemove, parent, row, row);
}

void TDirTreeState::Clear()
{
    DeleteChildren(nullptr);
}

void TDirTreeState::SetText(TDirNode *ANode, const QString &AText)
{
    if (!ANode || ANode->FText == AText)
        return;
    ANode->FText = AText;
    Tell(TDirTreeChange::dcNode, ANode);
}

void TDirTreeState::SetStateIndex(TDirNode *ANode, int AState)
{
    if (!ANode || ANode->FState == AState)
        return;
    ANode->FState = AState;
    Tell(TDirTreeChange::dcNode, ANode);
}

void TDirTreeState::Expand(TDirNode *ANode)
{
    // A node without children cannot be expanded, which is why unread folders carry a dummy.
    // Collapse has no such condition.
    if (!ANode || ANode->FExpanded || !ANode->HasChildren())
        return;
    ANode->FExpanded = true;
    Tell(TDirTreeChange::dcExpanded, ANode);
}

void TDirTreeState::Collapse(TDirNode *ANode)
{
    if (!ANode || !ANode->FExpanded)
        return;
    ANode->FExpanded = false;
    Tell(TDirTreeChange::dcExpanded, ANode);
}

void TDirTreeState::SortChildren(TDirNode *ANode)
{
    auto &children = ANode->FChildren;
    if (children.size() > 1) {
        // Alphabetical as a reader expects it: case ignored, names that
        // differ only in case in a fixed order.
        const auto before = [](const auto &a, const auto &b) {
            // "Beta" and "beta" are equal in the first comparison; the second puts "Beta" first,
            // as capitals have the lower character codes.
            const int c = QString::compare(a->FText, b->FText, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : QString::compare(a->FText, b->FText, Qt::CaseSensitive) < 0;
        };
        // A level that is in order already sends no notices, so sorting again costs the views
        // nothing.
        const bool ordered = std::is_sorted(children.begin(), children.end(), before);
        if (!ordered) {
            TDirNode *parent = ANode == FTop.get() ? nullptr : ANode;
            Tell(TDirTreeChange::dcBeginSort, parent);
            // Only the owning pointers are moved, so node addresses held by a view stay valid; the
            // row numbers do not, and are renewed before dcEndSort.
            std::stable_sort(children.begin(), children.end(), before);
            Renumber(ANode, 0);
            Tell(TDirTreeChange::dcEndSort, parent);
        }
    }
    for (const auto &child : children)
        SortChildren(child.get());
}

void TDirTreeState::Renumber(TDirNode *AHolder, size_t AFrom)
{
    for (size_t i = AFrom; i < AHolder->FChildren.size(); ++i)
        AHolder->FChildren[i]->FIndex = int(i);
}

void TDirTreeState::Sort()
{
    SortChildren(FTop.get());
}

void TDirTreeState::ForEach(const std::function<void(TDirNode &)> &AVisit, TDirNode *ANode) const
{
    const TDirNode *holder = ANode ? ANode : FTop.get();
    for (const auto &child : holder->FChildren) {
        if (child->FDummy)
            continue;
        AVisit(*child);
        ForEach(AVisit, child.get());
    }
}

TDirNode *TDirTreeState::FindDirectory(const QString &ADirectory) const
{
    TDirNode *found = nullptr;
    // ForEach cannot be stopped early, so the test of found keeps the first match. The comparison
    // is exact, so ADirectory needs its trailing "/".
    ForEach([&](TDirNode &n) {
        if (!found && n.FData.Directory == ADirectory)
            found = &n;
    });
    return found;
}

void TDirTreeState::SetSelected(TDirNode *ANode)
{
    if (FSelected == ANode)
        return;
    FSelected = ANode;
    Tell(TDirTreeChange::dcSelected, ANode);
}

void TDirTreeState::MakeVisible(TDirNode *ANode)
{
    if (!ANode)
        return;
    std::vector<TDirNode *> ancestors;
    for (TDirNode *p = ANode->Parent(); p; p = p->Parent())
        ancestors.push_back(p);
    // The ancestors were gathered from the bottom up and are expanded from the top down, so each
    // level is open before the next. ANode itself is not expanded, and dcShow follows when the way
    // to it is open.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        Expand(*it);
    Tell(TDirTreeChange::dcShow, ANode);
}

void TDirTreeState::BeginUpdate()
{
    if (FUpdates++ == 0)
        Tell(TDirTreeChange::dcBeginReset);
}

void TDirTreeState::EndUpdate()
{
    // Pairs may be nested: two begins and two ends count 1, 2, 1, 0, and only the first and the
    // last send a notice. An end without a begin is ignored.
    if (FUpdates > 0 && --FUpdates == 0)
        Tell(TDirTreeChange::dcEndReset);
}

int TDirTreeState::AddSubDirectories(TDirNode *ANode, bool AWithJunctions,
                                     const std::function<void(TDirNode &)> &AInit)
{
    if (!ANode)
        return 0;
    // The disk is read through the real folder, while the children's Directory is built from the
    // shown one. Below a link "/a/link/" to "/data/", the folder "x" is looked up as "/data/x" but
    // shown as "/a/link/x/". Children are only appended, so a dummy already in ANode stays until
    // the caller deletes it.
    const QString real = WithSlash(ANode->FData.LinkName.isEmpty() ? ANode->FData.Directory : ANode->FData.LinkName);
    std::vector<TDirEntry> entries;
    if (ListDirectory(real, entries, true) != 0)
        return 0;

    // The real folders on the node's path: a folder among them would lead
    // back into the path.
    std::vector<TFolderId> path;
    for (const TDirNode *p = ANode; p; p = p->Parent()) {
        const TNodeData &d = p->FData;
        TStatInfo st;
        if (StatPath(StatName(d.LinkName.isEmpty() ? d.Directory : d.LinkName), true, st) == 0)
            path.emplace_back(st.Dev, st.Ino);
    }

    // A link to this folder or to one above it leads back into the tree,
    // also above its root where the path guard does not reach.
    QString resolved;
    if (RealPath(real, resolved) != 0 || resolved.isEmpty())
        resolved = real;
    // The closing "/" makes the prefix test below compare whole names: for "/home/ann/" a link to
    // "/home/" is left out, one to "/home/an/" is not.
    resolved = WithSlash(resolved);

    const QString shown = WithSlash(ANode->FData.Directory);
    int added = 0;
    for (const TDirEntry &e : entries) {
        const QString inside = real + e.Name;
        const QString directory = shown + e.Name + QLatin1Char('/');
        QString linkName = directory;
        TFolderId id(e.Stat.Dev, e.Stat.Ino);
        if (e.Stat.IsLink()) {
            TStatInfo st;
            if (StatPath(inside, true, st) != 0 || !st.IsDir())
                continue; // a link to a file or to nothing
            if (!AWithJunctions)
                continue;
            QString target;
            if (RealPath(inside, target) != 0 || target.isEmpty())
                continue;
            linkName = WithSlash(target);
            if (resolved.startsWith(linkName))
                continue;
            // A link is judged by the folder it leads to, so the target's identity replaces the
            // link's own.
            id = TFolderId(st.Dev, st.Ino);
        } else if (!e.Stat.IsDir()) {
            continue;
        } else if (!AWithJunctions && IsPseudoMountPoint(inside)) {
            continue;
        }
        if (std::find(path.begin(), path.end(), id) != path.end())
            continue;
        TDirNode *child = AddChild(ANode, e.Name, TNodeData{directory, linkName, false});
        // AInit sees the node in the tree but still without children.
        if (AInit)
            AInit(*child);
        AddDummy(child);
        ++added;
    }
    return added;
}

// ---- The user ----

bool TDirTreeState::UserExpand(TDirNode *ANode)
{
    if (!AcceptsUser() || !ANode || ANode->FExpanded || !ANode->HasChildren())
        return false;
    // The handler runs first so that it can read the children in before the node opens. If it
    // leaves none, Expand does nothing, yet the result is still true. The handler must not delete
    // ANode, which is used afterwards.
    if (OnExpanding)
        OnExpanding(*this, ANode);
    Expand(ANode);
    return true;
}

bool TDirTreeState::UserCollapse(TDirNode *ANode)
{
    if (!AcceptsUser() || !ANode || !ANode->FExpanded)
        return false;
    if (OnCollapsing)
        OnCollapsing(*this, ANode);
    Collapse(ANode);
    return true;
}

bool TDirTreeState::UserSelect(TDirNode *ANode)
{
    if (!AcceptsUser() || FSelected == ANode)
        return false;
    // The selection is in place before OnChange runs, so the handler can read Selected(). ANode
    // may be nullptr, which clears the selection.
    SetSelected(ANode);
    if (OnChange)
        OnChange(*this, ANode);
    return true;
}

bool TDirTreeState::UserMouseDown(TDirNode *ANode, bool AOnStateImage, bool ALeftButton)
{
    if (!AcceptsUser())
        return false;
    // The result says that the tree accepts input, not that a handler was set; ANode is nullptr
    // for a press beside the nodes.
    if (OnMouseDown)
        OnMouseDown(*this, ANode, AOnStateImage, ALeftButton);
    return true;
}

bool TDirTreeState::UserKey(int AKey, Qt::KeyboardModifiers AModifiers)
{
    if (!AcceptsUser())
        return false;
    if (OnKeyDown)
        OnKeyDown(*this, AKey, AModifiers);
    return true;
}

} // namespace vl
