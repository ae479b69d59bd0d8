// A folder tree as state, without widgets: nodes with a text, a state
// image and the folder they stand for, filled from the disk one level at a
// time as the user expands them.
//
// Nodes are owned by the tree and keep their address until they are
// deleted, so a view may hold on to them (a Qt model uses them as the
// internal pointers of its indexes). Code-side changes (adding, deleting,
// texts, states, expanding, sorting, selecting) run no handler; the User*
// methods run the handlers, and are ignored while the control is disabled
// or hidden. Observers hear every change of the nodes, the structural ones
// before and after they happen, so a model can announce them to its view.
#pragma once

#include "ui/ControlState.h"

#include <QString>
#include <Qt>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vl {

// What a node of a folder tree stands for.
struct TNodeData {
    // The folder as the tree shows it: its full path with a trailing "/".
    QString Directory;
    // The folder it really is: the target of a link (trailing "/"), else
    // Directory itself.
    QString LinkName;
    // The user cannot toggle the node.
    bool Locked = false;
};

class TDirTreeState;

class TDirNode {
public:
    TDirNode(const TDirNode &) = delete;
    TDirNode &operator=(const TDirNode &) = delete;

    const QString &Text() const { return FText; }
    // The state image, 0-4.
    int StateIndex() const { return FState; }
    // Not observed: views do not show it.
    TNodeData &Data() { return FData; }
    const TNodeData &Data() const { return FData; }
    // The empty child that lets a node be expanded before its children are
    // read.
    bool IsDummy() const { return FDummy; }

    // nullptr for a top node.
    TDirNode *Parent() const;
    int Count() const { return int(FChildren.size()); }
    TDirNode *Item(int AIndex) const { return FChildren.at(size_t(AIndex)).get(); }
    bool HasChildren() const { return !FChildren.empty(); }
    // Position among the children of its parent (of the top nodes).
    int Index() const { return FIndex; }
    // 0 for a top node.
    int Level() const;
    bool Expanded() const { return FExpanded; }
    TDirTreeState &Tree() const { return *FTree; }

private:
    friend class TDirTreeState;
    TDirNode(TDirTreeState *ATree, TDirNode *AParent) : FTree(ATree), FParent(AParent) {}

    TDirTreeState *FTree;
    TDirNode *FParent; // the tree's hidden holder of the top nodes for a top node
    std::vector<std::unique_ptr<TDirNode>> FChildren;
    QString FText;
    TNodeData FData;
    int FState = 0;
    int FIndex = 0;
    bool FExpanded = false;
    bool FDummy = false;
};

// What changed in a tree. Node is the parent for inserts and removals
// (nullptr: the top nodes), First..Last the rows concerned.
enum class TDirTreeChange : uint8_t {
    dcBeginReset,  // from BeginUpdate until dcEndReset: anything may change
    dcEndReset,
    dcBeginInsert, // rows First..Last of Node are about to be added
    dcEndInsert,
    dcBeginRemove, // rows First..Last of Node are about to be deleted
    dcEndRemove,
    dcBeginSort,   // children are about to be reordered (nodes stay)
    dcEndSort,
    dcNode,        // Node's text or state image
    dcExpanded,    // Node was expanded or collapsed
    dcSelected,    // the selected node changed (Node: the new one or nullptr)
    dcShow,        // scroll Node into view
};

struct TDirTreeNotice {
    TDirTreeChange Change;
    TDirNode *Node = nullptr;
    int First = -1;
    int Last = -1;
};

using TDirTreeObserver = std::function<void(TDirTreeState &Sender, const TDirTreeNotice &ANotice)>;
using TDirNodeEvent = std::function<void(TDirTreeState &Sender, TDirNode *ANode)>;
// ANode: the node under the mouse (nullptr: none); AOnStateImage: the
// press hit its state image.
using TDirMouseEvent =
    std::function<void(TDirTreeState &Sender, TDirNode *ANode, bool AOnStateImage, bool ALeftButton)>;
using TDirKeyEvent = std::function<void(TDirTreeState &Sender, int AKey, Qt::KeyboardModifiers AModifiers)>;

class TDirTreeState : public TControlState {
public:
    TDirTreeState();
    ~TDirTreeState() override;

    // ---- Nodes ----
    int TopCount() const { return FTop->Count(); }
    TDirNode *Top(int AIndex) const { return FTop->Item(AIndex); }
    // The first top node; nullptr for an empty tree.
    TDirNode *Root() const { return FTop->HasChildren() ? FTop->Item(0) : nullptr; }
    // Appends a node to AParent's children (nullptr: a top node).
    TDirNode *AddChild(TDirNode *AParent, const QString &AText, const TNodeData &AData, int AState = 0);
    // Appends the empty child that lets AParent be expanded.
    TDirNode *AddDummy(TDirNode *AParent);
    void DeleteChildren(TDirNode *ANode);
    void Delete(TDirNode *ANode);
    void Clear();
    void SetText(TDirNode *ANode, const QString &AText);
    void SetStateIndex(TDirNode *ANode, int AState);
    // Code side: no handler runs.
    void Expand(TDirNode *ANode);
    void Collapse(TDirNode *ANode);
    // Orders the children of every node by text, case-sensitively.
    void Sort();
    // Every real node (no dummies) below ANode, depth first, parents before
    // children; below nullptr: the whole tree. AVisit must not add or
    // delete nodes.
    void ForEach(const std::function<void(TDirNode &)> &AVisit, TDirNode *ANode = nullptr) const;
    // The node whose Data().Directory is ADirectory among the nodes read so
    // far; nullptr when there is none.
    TDirNode *FindDirectory(const QString &ADirectory) const;

    TDirNode *Selected() const { return FSelected; }
    void SetSelected(TDirNode *ANode);
    // Expands ANode's ancestors (code side) and asks the view to scroll it
    // into view.
    void MakeVisible(TDirNode *ANode);

    // Between BeginUpdate and the matching EndUpdate observers hear only
    // dcBeginReset at the start and dcEndReset at the end; a view then
    // reads the whole tree again, which nodes are expanded included.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdates > 0; }

    // ---- Filling from the disk ----
    // Adds one child per folder in ANode's real folder (Data().LinkName, or
    // Directory when that is empty), each with a dummy child, and returns
    // how many. Links to folders and mount points of pseudo file systems
    // are added only with AWithJunctions, a link with its target as
    // LinkName. A folder that is the real folder of ANode or of one of its
    // ancestors (by device and inode) is never added, so no path through
    // links runs in a circle. AInit runs for each new node before its
    // dummy is added. A folder that cannot be listed adds nothing.
    int AddSubDirectories(TDirNode *ANode, bool AWithJunctions,
                          const std::function<void(TDirNode &)> &AInit = {});

    // ---- The user ----
    // Runs OnExpanding, then expands the node; false (nothing done) for a
    // node without children or one expanded already.
    bool UserExpand(TDirNode *ANode);
    // Runs OnCollapsing, then collapses the node.
    bool UserCollapse(TDirNode *ANode);
    // Selects the node and runs OnChange when the selection changed.
    bool UserSelect(TDirNode *ANode);
    // A mouse button went down over the tree: runs OnMouseDown.
    bool UserMouseDown(TDirNode *ANode, bool AOnStateImage, bool ALeftButton);
    // A key went down while the tree had the focus: runs OnKeyDown.
    bool UserKey(int AKey, Qt::KeyboardModifiers AModifiers);

    TDirNodeEvent OnExpanding;
    TDirNodeEvent OnCollapsing;
    TDirNodeEvent OnChange;
    TDirMouseEvent OnMouseDown;
    TDirKeyEvent OnKeyDown;

    // Observers of the nodes (the view's model); the id is for
    // UnsubscribeNodes.
    int SubscribeNodes(TDirTreeObserver AObserver);
    void UnsubscribeNodes(int AId);

private:
    friend class TDirNode;
    void Tell(TDirTreeChange AChange, TDirNode *ANode = nullptr, int AFirst = -1, int ALast = -1);
    TDirNode *Holder(TDirNode *AParent) const { return AParent ? AParent : FTop.get(); }
    TDirNode *Append(TDirNode *AParent, std::unique_ptr<TDirNode> ANode);
    // Clears the selection when it lies in ANode's subtree (ANode included
    // when AWithSelf).
    void DropSelectionBelow(TDirNode *ANode, bool AWithSelf);
    void SortChildren(TDirNode *ANode);
    static void Renumber(TDirNode *AHolder, size_t AFrom);

    std::unique_ptr<TDirNode> FTop;
    TDirNode *FSelected = nullptr;
    int FUpdates = 0;
    std::vector<std::pair<int, TDirTreeObserver>> FNodeObservers;
    int FNextNodeObserverId = 1;
};

} // namespace vl
