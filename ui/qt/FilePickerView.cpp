/*
 * Builds modal dialogs that pick files or folders, with a folder tree bound to a TShellTreeState
 * and, for files, a list read from the tree's current folder. A change of folder or filter runs
 * ListFiles(), which refills the list and ends in UpdateOk(); selecting a row or typing a name
 * also leads there. Files() and FileName() turn the list, the name field and FFolder into full
 * paths, and accept() checks the result before a load ends. The Pick functions own the tree state,
 * run a picker and write their output argument only on success.
 */
#include "ui/qt/FilePickerView.h"

#include "core/Translate.h"
#include "platform/FileSystem.h"
#include "ui/ShellFolders.h"
#include "ui/qt/ShellFoldersView.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace vl {

namespace {

// The folder a path names, or its nearest existing parent.
QString ExistingFolder(const QString &APath)
{
    // With "/docs/a.but" where a.but is no folder, the loop cuts the last part and settles on
    // "/docs" if that exists.
    QString folder = FolderPath(APath);
    while (!folder.isEmpty() && folder != QLatin1String("/") && !FolderExists(folder))
        folder = FolderPath(folder.left(folder.lastIndexOf(QLatin1Char('/'))));
    // An empty or relative result becomes "/", so the tree is given an absolute path whatever was
    // asked for.
    return folder.isEmpty() || !folder.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : folder;
}

// A regular file, also through a link.
bool IsFileToLoad(const QString &APath)
{
    TStatInfo st;
    return !APath.isEmpty() && StatPath(APath, true, st) == 0 && st.IsRegular();
}

} // namespace

// The mode for several files: the start folder travels in FRequest.FileName, where Build() looks
// for it. FNameEdit and FFilterBox stay null, so the code below has to test them before use. ATree
// is kept by reference and must outlive the dialog.
TFilePickerView::TFilePickerView(TShellTreeState &ATree, const QString &ATitle, const QString &AStartDir,
                                 QWidget *AParent)
    : QDialog(AParent), FState(ATree)
{
    FRequest.Title = ATitle;
    FRequest.FileName = AStartDir;
    Build(false);
}

TFilePickerView::TFilePickerView(TShellTreeState &ATree, const TFilePickRequest &ARequest, QWidget *AParent)
    : QDialog(AParent), FState(ATree), FRequest(ARequest)
{
    Build(true);
}

// Order matters here: the list and the OK button must exist before anything can call ListFiles()
// or UpdateOk(), since both use them without a null test. The signals and OnChange are therefore
// connected after the widgets they need.
void TFilePickerView::Build(bool ASingle)
{
    FSingle = ASingle;
    setObjectName(QStringLiteral("FilePicker"));
    setWindowTitle(FRequest.Title);
    setSizeGripEnabled(true);
    auto *main = new QVBoxLayout(this);
    auto *splitter = new QSplitter(this);
    FState.SetMultiSelect(false);
    FState.SetRoot(TShellRoot::rfMyComputer);
    FState.SetPath(ExistingFolder(FRequest.FileName));
    FTree = new TShellTreeView(FState, splitter);
    FTree->setObjectName(QStringLiteral("ShellTreeView"));
    FFiles = new QListWidget(splitter);
    FFiles->setObjectName(QStringLiteral("lvFiles"));
    // MultiSelect counts for loading only: a save request that sets it still gets single selection
    // and a name field.
    const bool oneFile = ASingle && !(FRequest.MultiSelect && !FRequest.Save);
    FFiles->setSelectionMode(oneFile ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    splitter->setStretchFactor(1, 1);
    main->addWidget(splitter, 1);
    if (ASingle) {
        auto *form = new QFormLayout;
        if (oneFile) {
            FNameEdit = new QLineEdit(this);
            FNameEdit->setObjectName(QStringLiteral("edFileName"));
            // "/docs/a.but" proposes "a.but" and "/docs/" proposes nothing. Without a slash
            // lastIndexOf() gives -1, so mid(0) takes the whole text.
            const QString proposed = FRequest.FileName.mid(FRequest.FileName.lastIndexOf(QLatin1Char('/')) + 1);
            FNameEdit->setText(proposed);
            form->addRow(Tr("File name:"), FNameEdit);
            // textEdited is raised by the user's typing and not by setText(), so showing a chosen
            // name in the field does not clear FChosen.
            connect(FNameEdit, &QLineEdit::textEdited, this, [this] {
                FChosen.clear();
                UpdateOk();
            });
        }
        FFilterBox = new QComboBox(this);
        FFilterBox->setObjectName(QStringLiteral("cbFilter"));
        // Captions and masks alternate: "Type lists|*.but|all|*.*" splits into four parts and
        // gives two entries. A last caption without masks is dropped, and an empty filter adds no
        // entry. FMasks grows in step with the box, so one index serves both.
        const QStringList parts = FRequest.Filter.split(QLatin1Char('|'));
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
            const QStringList masks = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            FFilterBox->addItem(parts.at(i) + QStringLiteral(" (") + masks.join(QLatin1Char(' ')) + QLatin1Char(')'));
            FMasks.append(masks);
        }
        // FilterIndex 1 is box row 0. A value out of range leaves the box's own choice.
        if (FRequest.FilterIndex >= 1 && FRequest.FilterIndex <= FFilterBox->count())
            FFilterBox->setCurrentIndex(FRequest.FilterIndex - 1);
        form->addRow(Tr("File type:"), FFilterBox);
        main->addLayout(form);
        // Connected after the box is filled and set, as those steps change its index too and would
        // list files while FOk is still null.
        connect(FFilterBox, &QComboBox::currentIndexChanged, this, [this] { ListFiles(); });
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    main->addWidget(buttons);
    FOk = buttons->button(QDialogButtonBox::Ok);
    // accept() is virtual, so this connection, like the double click below, reaches the override
    // in this class.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A row that is picked fills the field. When the selection becomes empty, FChosen and the
    // field stay as they are, so a name to save under survives a change of folder.
    connect(FFiles, &QListWidget::itemSelectionChanged, this, [this] {
        if (FNameEdit) {
            const QList<QListWidgetItem *> items = FFiles->selectedItems();
            if (!items.isEmpty()) {
                FChosen = items.first()->data(Qt::UserRole).toString();
                FNameEdit->setText(FChosen);
            }
        }
        UpdateOk();
    });
    connect(FFiles, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    FState.OnChange = [this](TControlState &) { ListFiles(); };
    ListFiles();
    if (FNameEdit) {
        // The dialog opens on the name, selected to type over: Return there
        // saves or loads, where in the folder tree it would only open the
        // folder.
        FOk->setDefault(true);
        FNameEdit->setFocus();
        FNameEdit->selectAll();
    }
    // A file named to load is selected when it is listed.
    if (ASingle && !FRequest.Save && !FRequest.FileName.endsWith(QLatin1Char('/'))) {
        // Selecting the row runs the handler above, which sets FChosen to the name as read. If the
        // current filter hides the file, nothing is selected and the name field keeps its proposed
        // text.
        const QString name = FRequest.FileName.mid(FRequest.FileName.lastIndexOf(QLatin1Char('/')) + 1);
        for (int row = 0; row < FFiles->count(); ++row)
            if (FFiles->item(row)->data(Qt::UserRole).toString() == name)
                FFiles->setCurrentRow(row);
    }
    resize(640, 420);
}

// Saving needs just a name, as the file may not exist yet. Loading needs a regular file, or a
// folder if the name was typed: with FChosen set the name came from the list, which holds files.
void TFilePickerView::UpdateOk()
{
    if (!FSingle) {
        FOk->setEnabled(!Files().isEmpty());
        return;
    }
    const QString name = FileName();
    // To load: a file there, or a folder to go to.
    FOk->setEnabled(!name.isEmpty()
                    && (FRequest.Save || IsFileToLoad(name) || (FChosen.isEmpty() && FolderExists(name))));
}

void TFilePickerView::accept()
{
    // Saves and the mode for several files are not checked here; PickFiles() tests for an empty
    // selection after the dialog has closed.
    if (FSingle && !FRequest.Save) {
        const QString name = FileName();
        if (FChosen.isEmpty() && FNameEdit && !name.isEmpty() && FolderExists(name)) {
            // The dialog stays open in the typed folder. clear() does not raise textEdited, so OK
            // has to be updated by hand.
            FState.SetPath(FolderPath(name));
            FNameEdit->clear();
            UpdateOk();
            return;
        }
        // The check is repeated although OK is disabled for such a name, because a double click
        // gets here without the button and the file may have gone since it was listed.
        if (!IsFileToLoad(name))
            return;
    }
    QDialog::accept();
}

void TFilePickerView::ListFiles()
{
    // Files() and FileName() join names to FFolder, so it must change together with the list.
    FFolder = FState.Path();
    FFiles->clear();
    std::vector<TDirEntry> entries;
    if (FFolder.isEmpty() || ListDirectory(FFolder, entries) != 0)
        return;
    QList<QRegularExpression> masks;
    // Stays -1 without a filter box or with an empty one; no masks are then built and names of any
    // form are shown.
    const int filter = FFilterBox ? FFilterBox->currentIndex() : -1;
    const bool executablesOnly = FRequest.ExecutablesFirst && filter == 0;
    // "*.*" and "*" are left out because an entry with no other mask should show everything: as a
    // pattern "*.*" demands a dot and would refuse "Makefile".
    if (filter >= 0 && filter < FMasks.size())
        for (const QString &mask : FMasks.at(filter))
            if (mask != QLatin1String("*.*") && mask != QLatin1String("*"))
                masks << QRegularExpression(QRegularExpression::wildcardToRegularExpression(mask),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto shown = [&masks](const QString &AName) {
        if (masks.isEmpty())
            return true;
        // A byte that is not UTF-8 is held as a lone surrogate, which a
        // pattern does not match at all: it counts as one character.
        QString probe = AName;
        // A proper pair is stepped over as one character; a surrogate without its partner is
        // replaced. Just the copy is changed, so the item keeps the real name.
        for (qsizetype i = 0; i < probe.size(); ++i) {
            if (probe.at(i).isHighSurrogate() && i + 1 < probe.size() && probe.at(i + 1).isLowSurrogate())
                ++i;
            else if (probe.at(i).isSurrogate())
                probe[i] = QChar::ReplacementCharacter;
        }
        return std::any_of(masks.begin(), masks.end(), [&](const auto &AMask) { return AMask.match(probe).hasMatch(); });
    };
    QStringList names;
    // Regular files, also through a link; links to folders, dangling links
    // and special files are no files to pick.
    for (const TDirEntry &entry : entries) {
        // Filled for links alone, by following them; other entries are judged by the Stat that
        // came with the listing. The mask is tested before IsExecutableFile(), which is thus asked
        // only about names that match.
        TStatInfo target;
        if ((entry.Stat.IsRegular() ||
             (entry.Stat.IsLink() && StatPath(FFolder + QLatin1Char('/') + entry.Name, true, target) == 0 &&
              target.IsRegular())) &&
            shown(entry.Name) && (!executablesOnly || IsExecutableFile(FFolder + QLatin1Char('/') + entry.Name)))
            names << entry.Name;
    }
    // Names equal but for case fall back to the exact comparison, so "README" comes before
    // "readme" on each listing.
    std::sort(names.begin(), names.end(), [](const QString &A, const QString &B) {
        const int c = A.compare(B, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : A < B;
    });
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(name, FFiles);
        // The name as read, whatever the item makes of its text.
        item->setData(Qt::UserRole, name);
    }
    // Refilling drops the selection and may change the folder a typed name belongs to, so OK is
    // judged again.
    UpdateOk();
}

// Goes through the rows instead of selectedItems(), whose order need not be that of the list. The
// root is kept from doubling its slash: "/" and "a" give "/a", "/docs" and "a" give "/docs/a".
QStringList TFilePickerView::Files() const
{
    QStringList files;
    const QString base = FFolder == QLatin1String("/") ? FFolder : FFolder + QLatin1Char('/');
    for (int row = 0; row < FFiles->count(); ++row)
        if (FFiles->item(row)->isSelected())
            files << base + FFiles->item(row)->data(Qt::UserRole).toString();
    return files;
}

// A name chosen in the list wins and is used untouched, since the field's text may not hold its
// exact characters. Typed text is trimmed and, if it has no dot, given the default extension:
// "backup" with "but" becomes "backup.but".
QString TFilePickerView::FileName() const
{
    QString name = FChosen;
    if (name.isEmpty() && FNameEdit) {
        name = FNameEdit->text().trimmed();
        if (!name.isEmpty() && !FRequest.DefaultExt.isEmpty() && !name.contains(QLatin1Char('.')))
            name += QLatin1Char('.') + FRequest.DefaultExt;
    }
    // Without a name field the first selected row stands for the choice; accept() and UpdateOk()
    // rely on this when several files may be loaded.
    if (name.isEmpty() && !FNameEdit) {
        const QStringList files = Files();
        return files.isEmpty() ? QString() : files.first();
    }
    // A typed absolute path is taken as it stands; other names belong to the listed folder.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return name;
    return (FFolder == QLatin1String("/") ? FFolder : FFolder + QLatin1Char('/')) + name;
}

bool PickFiles(QWidget *AParent, const QString &ATitle, const QString &AStartDir, QStringList &AFiles)
{
    // Declared before the picker, which holds a reference to it, so that it is destroyed after the
    // picker.
    TShellTreeState tree;
    TFilePickerView picker(tree, ATitle, AStartDir, AParent);
    if (picker.exec() != QDialog::Accepted || picker.Files().isEmpty())
        return false;
    AFiles = picker.Files();
    return true;
}

TFolderPickerView::TFolderPickerView(TShellTreeState &ATree, const QString &ATitle, const QString &AStartDir,
                                     QWidget *AParent)
    : QDialog(AParent), FState(ATree)
{
    setObjectName(QStringLiteral("FolderPicker"));
    setWindowTitle(ATitle);
    setSizeGripEnabled(true);
    auto *main = new QVBoxLayout(this);
    // Several rows may be selected here, unlike in the file picker, whose list shows a single
    // folder.
    FState.SetMultiSelect(true);
    FState.SetRoot(TShellRoot::rfMyComputer);
    FState.SetPath(ExistingFolder(AStartDir));
    FTree = new TShellTreeView(FState, this);
    FTree->setObjectName(QStringLiteral("ShellTreeView"));
    main->addWidget(FTree, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    main->addWidget(buttons);
    FOk = buttons->button(QDialogButtonBox::Ok);
    FOk->setText(Tr("Select"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Set once FOk exists, as the handler uses it; the line below does the same for the state the
    // dialog opens with.
    FState.OnChange = [this](TControlState &) { FOk->setEnabled(!Folders().isEmpty()); };
    FOk->setEnabled(!Folders().isEmpty());
    resize(420, 460);
}

QStringList TFolderPickerView::Folders() const
{
    return FState.Paths();
}

bool PickFolders(QWidget *AParent, const QString &ATitle, const QString &AStartDir, QStringList &AFolders)
{
    TShellTreeState tree;
    TFolderPickerView picker(tree, ATitle, AStartDir, AParent);
    if (picker.exec() != QDialog::Accepted || picker.Folders().isEmpty())
        return false;
    AFolders = picker.Folders();
    return true;
}

// Serves loading and saving. For a load accept() has already made sure that the name is a regular
// file; for a save the file may be missing or already there.
bool PickFile(QWidget *AParent, const TFilePickRequest &ARequest, QString &AFileName)
{
    TShellTreeState tree;
    TFilePickerView picker(tree, ARequest, AParent);
    if (picker.exec() != QDialog::Accepted || picker.FileName().isEmpty())
        return false;
    AFileName = picker.FileName();
    return true;
}

bool PickOpenFiles(const TOpenFileRequest &ARequest, bool AMulti, QStringList &AFiles)
{
    TFilePickRequest request;
    request.Title = ARequest.Title;
    request.Filter = ARequest.Filter;
    request.FilterIndex = ARequest.FilterIndex;
    request.ExecutablesFirst = ARequest.ExecutablesFirst;
    request.MultiSelect = AMulti;
    // The slash makes Build() read the last part as a file name: "/docs" and "a.but" give
    // "/docs/a.but". With no file name "/docs/" remains, which opens the folder and preselects
    // nothing.
    QString dir = ARequest.InitialDir;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    request.FileName = dir + ARequest.FileName;
    TShellTreeState tree;
    TFilePickerView picker(tree, request);
    // Replaces the object name "FilePicker" that Build() has set.
    picker.setObjectName(QStringLiteral("OpenDialog"));
    if (picker.exec() != QDialog::Accepted)
        return false;
    // A single choice is wrapped in a list, so an empty name shows up as an empty first element
    // and both cases share the test below.
    const QStringList files = AMulti ? picker.Files() : QStringList{picker.FileName()};
    if (files.isEmpty() || files.first().isEmpty())
        return false;
    AFiles = files;
    return true;
}

} // namespace vl
