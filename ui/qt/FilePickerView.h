// A picker of several files of one folder: the folder tree on the left, the
// folder's files on the right. Folders and files are read through platform/,
// so the paths it returns keep their bytes (a file dialog would replace the
// bytes of a name that is not UTF-8).
#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace vl {

class TShellTreeState;
class TShellTreeView;

class TFilePickerView : public QDialog {
public:
    // Opens on AStartDir (its nearest existing folder; "/" when none).
    TFilePickerView(TShellTreeState &ATree, const QString &ATitle, const QString &AStartDir,
                    QWidget *AParent = nullptr);

    // The selected files as full paths, in the list's order.
    QStringList Files() const;
    QListWidget *FileList() const { return FFiles; }
    TShellTreeView *Tree() const { return FTree; }

private:
    // Lists the files of the tree's selected folder.
    void ListFiles();

    TShellTreeState &FState;
    TShellTreeView *FTree;
    QListWidget *FFiles;
    QString FFolder;
};

// Runs the picker modally: true on OK with at least one file, AFiles then
// the full paths of the selected files.
bool PickFiles(QWidget *AParent, const QString &ATitle, const QString &AStartDir, QStringList &AFiles);

} // namespace vl
