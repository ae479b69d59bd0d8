// A picker of several files of one folder: the folder tree on the left, the
// folder's files on the right. Folders and files are read through platform/,
// so the paths it returns keep their bytes (a file dialog would replace the
// bytes of a name that is not UTF-8).
#pragma once

#include "ui/ValueDialogViews.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vl {

class TShellTreeState;
class TShellTreeView;

// What a picker of one file to load or save asks.
struct TFilePickRequest {
    QString Title;
    // "Type lists|*.but|all|*.*": captions and masks (";" between masks).
    QString Filter;
    // Added to a name typed for saving that has no extension.
    QString DefaultExt;
    bool Save = false;
    // Where it opens: a folder with a trailing "/", or a folder and the
    // name proposed for saving (or preselected for loading).
    QString FileName;
    // 1-based filter entry shown first.
    int FilterIndex = 1;
    // The first filter entry lists only files the user may execute.
    bool ExecutablesFirst = false;
    // Loading: several files of the folder may be selected (Files()).
    bool MultiSelect = false;
};

class TFilePickerView : public QDialog {
public:
    // Opens on AStartDir (its nearest existing folder; "/" when none).
    TFilePickerView(TShellTreeState &ATree, const QString &ATitle, const QString &AStartDir,
                    QWidget *AParent = nullptr);
    // One file, listed through ARequest's filter, with a field for its name
    // or path (a save's proposed name, a preselected file to load); loading
    // several files has none.
    TFilePickerView(TShellTreeState &ATree, const TFilePickRequest &ARequest, QWidget *AParent = nullptr);

    // The selected files as full paths, in the list's order.
    QStringList Files() const;
    // The one file picked or named (with the default extension added to a
    // name typed for saving); empty when none.
    QString FileName() const;
    QListWidget *FileList() const { return FFiles; }
    TShellTreeView *Tree() const { return FTree; }
    QComboBox *FilterBox() const { return FFilterBox; }
    QLineEdit *NameEdit() const { return FNameEdit; }

    // OK or Return: a typed folder (to load from) is opened instead of
    // ending the dialog; a file to load must exist.
    void accept() override;

private:
    // Lists the files of the tree's selected folder.
    void ListFiles();
    void UpdateOk();
    void Build(bool ASingle);

    TShellTreeState &FState;
    TShellTreeView *FTree;
    QListWidget *FFiles;
    QString FFolder;
    QPushButton *FOk = nullptr;
    bool FSingle = false;
    TFilePickRequest FRequest;
    QComboBox *FFilterBox = nullptr;
    QLineEdit *FNameEdit = nullptr;
    QList<QStringList> FMasks; // per filter entry
    // The name of the file last chosen in the list, as read: the name
    // field shows it, but a typed name replaces it.
    QString FChosen;
};

// Runs the picker modally: true on OK with at least one file, AFiles then
// the full paths of the selected files.
bool PickFiles(QWidget *AParent, const QString &ATitle, const QString &AStartDir, QStringList &AFiles);

// A picker of one or more folders: the folder tree with several rows
// selectable, and the OK button "Select".
class TFolderPickerView : public QDialog {
public:
    // Opens on AStartDir (its nearest existing folder; "/" when none).
    TFolderPickerView(TShellTreeState &ATree, const QString &ATitle, const QString &AStartDir,
                      QWidget *AParent = nullptr);

    // The selected folders, the focused one first.
    QStringList Folders() const;
    TShellTreeView *Tree() const { return FTree; }
    QPushButton *OkButton() const { return FOk; }

private:
    TShellTreeState &FState;
    TShellTreeView *FTree;
    QPushButton *FOk;
};

// Runs the folder picker modally: true on "Select" with at least one
// folder, AFolders then the selected folders.
bool PickFolders(QWidget *AParent, const QString &ATitle, const QString &AStartDir, QStringList &AFolders);

// Runs a one-file picker modally: true on OK with a file, AFileName then
// its full path.
bool PickFile(QWidget *AParent, const TFilePickRequest &ARequest, QString &AFileName);
// The open dialog of ARequest (its title, filter, folder and preselected
// name): lists hidden files, keeps links as named and returns names by
// their bytes. With AMulti several files of the folder may be chosen.
// True on OK with at least one file, AFiles then their full paths.
bool PickOpenFiles(const TOpenFileRequest &ARequest, bool AMulti, QStringList &AFiles);

} // namespace vl
