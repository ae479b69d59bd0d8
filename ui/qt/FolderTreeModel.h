// A Qt model of folders read through platform/ (ListDirectory), so that a
// folder name that is not UTF-8 reaches the program byte for byte; a model
// that reads through QDir would hand back a different path. Folders are
// read when a row is first asked for its children and again on Refresh.
#pragma once

#include <QAbstractItemModel>
#include <QStringList>

#include <memory>
#include <vector>

namespace vl {

class TFolderTreeModel : public QAbstractItemModel {
public:
    explicit TFolderTreeModel(QObject *AParent = nullptr);
    ~TFolderTreeModel() override;

    // The top rows: one per folder, shown by its name ("/" for the root).
    void SetTops(const QStringList &ATops);
    const QStringList &Tops() const { return FTops; }
    // Folders whose name starts with "." are listed only when shown.
    void SetShowHidden(bool AValue);
    bool ShowHidden() const { return FShowHidden; }

    // The folder of a row; empty for an invalid index.
    QString FolderOf(const QModelIndex &AIndex) const;
    // The row of AFolder, reading the folders on the way down; invalid when
    // no top holds it or a folder on the way is missing.
    QModelIndex IndexOf(const QString &AFolder);
    // Reads the children of AIndex's folder again (those of the top rows
    // for an invalid index).
    void Refresh(const QModelIndex &AIndex);

    // The drag format of folder rows: the paths' bytes, each ended by NUL.
    static QString MimeType();
    static QStringList FoldersOfMime(const class QMimeData *AData);

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &AIndex) const override;
    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &AParent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &AParent) const override;
    void fetchMore(const QModelIndex &AParent) override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &AIndexes) const override;

private:
    struct TNode;
    TNode *NodeOf(const QModelIndex &AIndex) const;
    QModelIndex IndexOfNode(TNode *ANode) const;
    // Reads ANode's children when it has not been read yet.
    void Read(TNode *ANode);
    std::vector<std::unique_ptr<TNode>> ReadChildren(TNode *ANode) const;

    std::unique_ptr<TNode> FRoot; // invisible: its children are the tops
    QStringList FTops;
    bool FShowHidden = false;
};

} // namespace vl
