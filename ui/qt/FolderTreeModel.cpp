/*
 * Supplies a Qt item view with a tree of folders that is read from disk one level at a time.
 * SetTops() places the top folders under a root node that is never shown, and Read() lists a
 * folder's children when the view fetches them or when IndexOf() walks down to a path. Indexes
 * carry raw node pointers, so they hold just as long as the node does; Refresh() and SetTops()
 * destroy nodes. Dragged folders travel as file name bytes, which FoldersOfMime() decodes again.
 */
#include "ui/qt/FolderTreeModel.h"

#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "ui/ShellFolders.h"

#include <QApplication>
#include <QMimeData>
#include <QStyle>

#include <algorithm>

namespace vl {

// Children are held by unique_ptr so that a node keeps its address when the vector is moved into
// place; Parent pointers and model indexes depend on that.
struct TFolderTreeModel::TNode {
    QString Path;
    QString Name;
    TNode *Parent = nullptr;
    // Position within the parent's Children; IndexOfNode() builds indexes from it, so it must
    // match the real order.
    int Row = 0;
    // Set once a listing was tried, even a failed one. Read with no Children means a leaf; not
    // read means unknown.
    bool Read = false;
    std::vector<std::unique_ptr<TNode>> Children;
};

namespace {

QString JoinFolder(const QString &AFolder, const QString &AName)
{
    return AFolder == QLatin1String("/") ? AFolder + AName : AFolder + QLatin1Char('/') + AName;
}

QString ShownName(const QString &APath)
{
    // The cut after the last slash would leave "/" with an empty name.
    if (APath == QLatin1String("/"))
        return APath;
    return APath.mid(APath.lastIndexOf(QLatin1Char('/')) + 1);
}

// Folders in the order a reader expects: letters before case, then the
// exact text so that case twins keep one order.
bool FolderLess(const QString &A, const QString &B)
{
    const int c = A.compare(B, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : A < B;
}

} // namespace

TFolderTreeModel::TFolderTreeModel(QObject *AParent) : QAbstractItemModel(AParent), FRoot(std::make_unique<TNode>())
{
    // The root has no path to list; marked as read, it is never fetched and gets its children from
    // SetTops() alone.
    FRoot->Read = true;
}

TFolderTreeModel::~TFolderTreeModel() = default;

// Discards the whole tree, with all indexes and levels read so far. Passing FTops itself is fine:
// the assignment changes nothing and the nodes are built anew.
void TFolderTreeModel::SetTops(const QStringList &ATops)
{
    beginResetModel();
    FTops = ATops;
    FRoot->Children.clear();
    for (const QString &top : ATops) {
        auto node = std::make_unique<TNode>();
        node->Path = FolderPath(top);
        node->Name = ShownName(node->Path);
        node->Parent = FRoot.get();
        node->Row = int(FRoot->Children.size());
        FRoot->Children.push_back(std::move(node));
    }
    endResetModel();
}

void TFolderTreeModel::SetShowHidden(bool AValue)
{
    if (AValue == FShowHidden)
        return;
    FShowHidden = AValue;
    // Rebuilds from the tops, as levels already read were filtered by the old setting. The tops
    // themselves are not filtered, so one whose name starts with a dot stays visible.
    SetTops(FTops);
}

// An invalid index stands for the hidden root, as Qt's models expect; IndexOfNode() is the
// reverse.
TFolderTreeModel::TNode *TFolderTreeModel::NodeOf(const QModelIndex &AIndex) const
{
    return AIndex.isValid() ? static_cast<TNode *>(AIndex.internalPointer()) : FRoot.get();
}

QModelIndex TFolderTreeModel::IndexOfNode(TNode *ANode) const
{
    if (!ANode || ANode == FRoot.get())
        return QModelIndex();
    return createIndex(ANode->Row, 0, ANode);
}

// A folder that cannot be listed gives no children, just like one without subfolders. The nodes
// are returned unattached, so that Read() can announce the rows before they appear.
std::vector<std::unique_ptr<TFolderTreeModel::TNode>> TFolderTreeModel::ReadChildren(TNode *ANode) const
{
    std::vector<std::unique_ptr<TNode>> children;
    std::vector<TDirEntry> entries;
    if (ListDirectory(ANode->Path, entries, true) != 0)
        return children;
    for (const TDirEntry &entry : entries) {
        if (!FShowHidden && entry.Name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = JoinFolder(ANode->Path, entry.Name);
        bool dir = entry.Stat.IsDir();
        // A link to a folder counts as a folder and keeps the link's own path. A link back to a
        // parent does not loop, because each level is read on request.
        if (!dir && entry.Stat.IsLink()) {
            TStatInfo target;
            dir = StatPath(path, true, target) == 0 && target.IsDir();
        }
        if (!dir)
            continue;
        auto node = std::make_unique<TNode>();
        node->Path = path;
        node->Name = entry.Name;
        node->Parent = ANode;
        children.push_back(std::move(node));
    }
    std::sort(children.begin(), children.end(),
              [](const auto &a, const auto &b) { return FolderLess(a->Name, b->Name); });
    // Rows are numbered after sorting, when the positions are final.
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->Row = int(i);
    return children;
}

void TFolderTreeModel::Read(TNode *ANode)
{
    if (ANode->Read)
        return;
    // Set before the signals below, since a view may ask hasChildren() or canFetchMore() while it
    // handles them.
    ANode->Read = true;
    auto children = ReadChildren(ANode);
    if (children.empty()) {
        // The expander goes: the row has nothing below it.
        const QModelIndex index = IndexOfNode(ANode);
        Q_EMIT dataChanged(index, index);
        return;
    }
    // Qt wants the range, both ends included, before the rows exist: three children are rows 0 to
    // 2. Children is empty at this point, because Refresh() clears it before reading again.
    beginInsertRows(IndexOfNode(ANode), 0, int(children.size()) - 1);
    ANode->Children = std::move(children);
    endInsertRows();
}

void TFolderTreeModel::Refresh(const QModelIndex &AIndex)
{
    TNode *node = NodeOf(AIndex);
    if (node == FRoot.get()) {
        SetTops(FTops);
        return;
    }
    // Without children there is no range to announce, as the last row would be -1. Removing the
    // rows frees the whole branch, and its deeper levels are read again on demand.
    if (!node->Children.empty()) {
        beginRemoveRows(AIndex, 0, int(node->Children.size()) - 1);
        node->Children.clear();
        endRemoveRows();
    }
    node->Read = false;
    Read(node);
}

QString TFolderTreeModel::FolderOf(const QModelIndex &AIndex) const
{
    return AIndex.isValid() ? NodeOf(AIndex)->Path : QString();
}

// Reads the folders on the way down, so it may insert rows and is not const. The result is invalid
// if no top contains the folder, or if a part of the path is missing or hidden.
QModelIndex TFolderTreeModel::IndexOf(const QString &AFolder)
{
    const QString folder = FolderPath(AFolder);
    if (folder.isEmpty())
        return QModelIndex();
    TNode *node = nullptr;
    // The longest matching top wins: with "/" and "/home" as tops, "/home/x" is looked for below
    // "/home".
    for (const auto &top : FRoot->Children)
        if (IsPathWithin(folder, top->Path) && (!node || top->Path.size() > node->Path.size()))
            node = top.get();
    while (node && node->Path != folder) {
        Read(node);
        // Stays null when no child leads on to the folder; the loop then ends and IndexOfNode()
        // returns an invalid index.
        TNode *next = nullptr;
        for (const auto &child : node->Children)
            if (IsPathWithin(folder, child->Path)) {
                next = child.get();
                break;
            }
        node = next;
    }
    return IndexOfNode(node);
}

QString TFolderTreeModel::MimeType()
{
    return QStringLiteral("application/x-velkor-folders");
}

QStringList TFolderTreeModel::FoldersOfMime(const QMimeData *AData)
{
    QStringList folders;
    if (!AData)
        return folders;
    const QByteArray bytes = AData->data(MimeType());
    // A path cannot contain a zero byte, so that byte separates paths. The empty piece after the
    // last one is skipped.
    for (const QByteArray &path : bytes.split('\0'))
        if (!path.isEmpty())
            folders << DecodeFileName(path);
    return folders;
}

QModelIndex TFolderTreeModel::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
    TNode *parent = NodeOf(AParent);
    if (AColumn != 0 || ARow < 0 || ARow >= int(parent->Children.size()))
        return QModelIndex();
    return createIndex(ARow, 0, parent->Children[size_t(ARow)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid())
        return QModelIndex();
    // A top folder's parent is the hidden root, which IndexOfNode() turns into an invalid index.
    return IndexOfNode(NodeOf(AIndex)->Parent);
}

int TFolderTreeModel::rowCount(const QModelIndex &AParent) const
{
    return int(NodeOf(AParent)->Children.size());
}

int TFolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool TFolderTreeModel::hasChildren(const QModelIndex &AParent) const
{
    const TNode *node = NodeOf(AParent);
    // An unread folder claims children so that the view offers an expander without a disk access;
    // Read() corrects this if none turn up.
    return !node->Read || !node->Children.empty();
}

bool TFolderTreeModel::canFetchMore(const QModelIndex &AParent) const
{
    return !NodeOf(AParent)->Read;
}

void TFolderTreeModel::fetchMore(const QModelIndex &AParent)
{
    Read(NodeOf(AParent));
}

QVariant TFolderTreeModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid())
        return QVariant();
    const TNode *node = NodeOf(AIndex);
    switch (ARole) {
    case Qt::DisplayRole:
        return node->Name;
    case Qt::ToolTipRole:
        return node->Path;
    case Qt::DecorationRole:
        return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    default:
        return QVariant();
    }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid())
        return Qt::NoItemFlags;
    // Rows can be dragged but carry no drop flag, so nothing can be dropped on them.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList TFolderTreeModel::mimeTypes() const
{
    return {MimeType()};
}

// Ends each path with a zero byte, the form FoldersOfMime() splits. The caller takes ownership of
// the returned object.
QMimeData *TFolderTreeModel::mimeData(const QModelIndexList &AIndexes) const
{
    QByteArray bytes;
    for (const QModelIndex &index : AIndexes)
        if (index.isValid())
            bytes += EncodeFileName(NodeOf(index)->Path) + '\0';
    auto *data = new QMimeData;
    data->setData(MimeType(), bytes);
    return data;
}

} // namespace vl
