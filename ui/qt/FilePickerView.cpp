#include "ui/qt/FilePickerView.h"

#include "platform/FileSystem.h"
#include "ui/ShellFolders.h"
#include "ui/qt/ShellFoldersView.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace vl {

namespace {

// The folder a path names, or its nearest existing parent.
QString ExistingFolder(const QString &APath)
{
    QString folder = FolderPath(APath);
    while (!folder.isEmpty() && folder != QLatin1String("/") && !FolderExists(folder))
        folder = FolderPath(folder.left(folder.lastIndexOf(QLatin1Char('/'))));
    return folder.isEmpty() || !folder.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : folder;
}

} // namespace

TFilePickerView::TFilePickerView(TShellTreeState &ATree, const QString &ATitle, const QString &AStartDir,
                                 QWidget *AParent)
    : QDialog(AParent), FState(ATree)
{
    setObjectName(QStringLiteral("FilePicker"));
    setWindowTitle(ATitle);
    setSizeGripEnabled(true);
    auto *main = new QVBoxLayout(this);
    auto *splitter = new QSplitter(this);
    FState.SetMultiSelect(false);
    FState.SetRoot(TShellRoot::rfMyComputer);
    FState.SetPath(ExistingFolder(AStartDir));
    FTree = new TShellTreeView(FState, splitter);
    FTree->setObjectName(QStringLiteral("ShellTreeView"));
    FFiles = new QListWidget(splitter);
    FFiles->setObjectName(QStringLiteral("lvFiles"));
    FFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    splitter->setStretchFactor(1, 1);
    main->addWidget(splitter, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    main->addWidget(buttons);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FFiles, &QListWidget::itemSelectionChanged, ok, [this, ok] { ok->setEnabled(!Files().isEmpty()); });
    connect(FFiles, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    FState.OnChange = [this](TControlState &) { ListFiles(); };
    ListFiles();
    resize(640, 420);
}

void TFilePickerView::ListFiles()
{
    FFolder = FState.Path();
    FFiles->clear();
    std::vector<TDirEntry> entries;
    if (FFolder.isEmpty() || ListDirectory(FFolder, entries) != 0)
        return;
    QStringList names;
    // Regular files, also through a link; links to folders, dangling links
    // and special files are no files to pick.
    for (const TDirEntry &entry : entries) {
        TStatInfo target;
        if (entry.Stat.IsRegular() ||
            (entry.Stat.IsLink() && StatPath(FFolder + QLatin1Char('/') + entry.Name, true, target) == 0 &&
             target.IsRegular()))
            names << entry.Name;
    }
    std::sort(names.begin(), names.end(), [](const QString &A, const QString &B) {
        const int c = A.compare(B, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : A < B;
    });
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(name, FFiles);
        // The name as read, whatever the item makes of its text.
        item->setData(Qt::UserRole, name);
    }
}

QStringList TFilePickerView::Files() const
{
    QStringList files;
    const QString base = FFolder == QLatin1String("/") ? FFolder : FFolder + QLatin1Char('/');
    for (int row = 0; row < FFiles->count(); ++row)
        if (FFiles->item(row)->isSelected())
            files << base + FFiles->item(row)->data(Qt::UserRole).toString();
    return files;
}

bool PickFiles(QWidget *AParent, const QString &ATitle, const QString &AStartDir, QStringList &AFiles)
{
    TShellTreeState tree;
    TFilePickerView picker(tree, ATitle, AStartDir, AParent);
    if (picker.exec() != QDialog::Accepted || picker.Files().isEmpty())
        return false;
    AFiles = picker.Files();
    return true;
}

} // namespace vl
