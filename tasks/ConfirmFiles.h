// The confirmation of a file transfer list before a restore or cleanup acts
// on it: TConfirmFiles shows the list as a folder tree with the files of
// the chosen folder beside it (root directories of a cleanup as one list),
// lets the user select, search and sort, and opens readable copies of
// backed-up files in a viewer or a comparison program. Without widgets; the
// view shows it. Without an installed window (every run without windows)
// the scan's selection stands.
#pragma once

#include "tasks/FileTransferList.h"
#include "ui/DialogLogic.h"
#include "ui/MenuState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace vl {

class TEncryption;

enum class TConfMode { cmRestore, cmRestoreZip, cmCleanupFiles, cmCleanUpDirs };
enum class TContextMode { cmNone, cmView, cmAll };

struct TConfirmRequest {
    TConfMode CMode = TConfMode::cmRestore;
    TContextMode ContextMode = TContextMode::cmNone;
    QString Taskname;
    QString Source;   // first line: where the files come from
    QString sDest;    // where they go
    QString sAlter;   // "Mode: ..." / "Age: ..."
    QString sTypen;
    QString sFilter;
    QString CryptPwd; // for viewing encrypted backup files
    int32_t KeyMode = 0;
    bool ShowEmpty = false; // ftEmpty entries count as directories
    bool ToTrash = false;   // a cleanup moves them to the Trash, not deletes
    int Anzahl = 0;         // entered files
};

// Asks the user; changes only the selection flags of AFileList. True when
// confirmed with at least one entry selected.
using TConfirmFileListHandler = std::function<bool(const TConfirmRequest &ARequest, TFileTransferList &AFileList)>;

// Installs the window (null: none).
void SetConfirmFileListHandler(TConfirmFileListHandler AHandler);
// The installed window's answer; without one, whether the scan entered and
// selected anything (the selection stands as it is).
bool ConfirmFileList(const TConfirmRequest &ARequest, TFileTransferList &AFileList);

// Node images and row states.
enum : int { kImageNone = 0, kImageAll = 1, kImagePart = 2 };

// A node of the folder tree.
struct TConfNode {
    QString Name;        // the folder's name (a top node: the root's text)
    QString Text;        // as shown: the name and, with counts, "(n+m)"
    int Parent = -1;
    std::vector<int> Children;
    int DirIndex = -1;   // list index of its (first) directory entry
    std::vector<int> Dirs; // every directory entry it stands for
    int Files = 0;       // file entries of its own directory
    int Image = kImageAll;
    bool Expanded = false;
};

// What the view must show again.
enum class TConfRefresh : uint8_t {
    crAll,    // tree, rows, texts: a new list
    crImages, // node images, rows and counts
    crRows,   // rows and counts (a new folder, a new order, a search hit)
    crExpand, // which nodes are expanded
};

class TConfirmFiles : public TDialogLogic {
public:
    TConfirmFiles();
    // Writes the three program settings back to the settings file of Init.
    ~TConfirmFiles() override;

    // The controls.
    TControlState laSource;   // "From directory:", "Root directory:", ...
    TControlState laBase;     // the source
    TControlState laDest;     // the destination or "Select files:"
    TControlState laNote;     // mode, age, types, filter
    TControlState laQuestion;
    TControlState laCount;    // "3 files selected"
    TControlState laTotal;    // "Total: 1.2 KB"
    TControlState TreeView;   // hidden for root directories
    TButtonState bbYes;
    TButtonState bbNo;
    TButtonState bbAll;       // "Select all"
    TButtonState bbNone;      // "Deselect all"
    TButtonState bbExpand;    // "Show all directories"
    TButtonState bbCollapse;  // "Show only root directories"
    TButtonState bbFind;
    TButtonState bbFindNext;
    TButtonState bbSettings;  // the external programs
    TEditState edFind;
    TRadioButtonState rbFile;
    TRadioButtonState rbDir;
    TMenuItemState miShow;    // "Show file"
    TMenuItemState miCompare; // "Compare file"

    // The external programs: viewer (empty: the preferred application),
    // comparison program and its options (shell text).
    QString ViewProg;
    QString CompProg;
    QString CompOpt;

    // Set by the view: refresh what changed; run the window modally.
    std::function<void(TConfRefresh)> OnRefresh;
    std::function<void()> OnShowModal;

    // Once: remembers the settings file and reads the external programs.
    void Init(const QString &AIniName);
    // Shows the list; true when the user confirmed with at least one entry
    // selected. Only selection flags of AFileList change.
    bool Execute(const TConfirmRequest &ARequest, TFileTransferList &AFileList);

    // The steps of Execute, for the view and tests. Setup is false (after
    // the information box) when the list holds nothing to confirm.
    bool Setup(const TConfirmRequest &ARequest, TFileTransferList &AFileList);
    void FormShow();
    // Yes: refused with an error box while nothing is selected.
    bool Accept();
    // Empties the window and deletes the readable copies.
    void Finish();

    TConfMode Mode() const { return FMode; }
    bool DirMode() const { return FMode == TConfMode::cmCleanUpDirs; }
    bool CleanMode() const { return FMode == TConfMode::cmCleanupFiles || FMode == TConfMode::cmCleanUpDirs; }
    TContextMode ContextMode() const { return FCtxMd; }
    bool ShowCounts() const { return FShowCounts; }

    // The tree.
    const std::vector<TConfNode> &Nodes() const { return FNodes; }
    int SelectedNode() const { return FSelNode; }
    void SelectNode(int ANode);
    // A click on a node's state image.
    void ClickNodeState(int ANode);
    void ExpandAll();
    void CollapseAll();

    // The rows: list indexes in display order.
    const TIndexArray &Rows() const { return FileIndex; }
    int RowCount() const { return int(FileIndex.size()); }
    // Columns 0 name, 1 date, 2 size (no caption for root directories).
    QString ColumnCaption(int AColumn) const;
    // An error row only has a name.
    QString CellText(int ARow, int AColumn) const;
    // The row's state image (see TFileTransferList entries).
    int RowImage(int ARow) const;
    bool RowSelected(int ARow) const;
    // The row found by the last search, -1 for none.
    int FoundRow() const;
    // Toggles a row's selection.
    void ClickRow(int ARow);
    // A click on a column header.
    void SortBy(int AColumn);
    int SortColumn() const { return FColumn; }
    bool SortReversed() const { return FReverse; }
    // "Restore to: " + destination of a row in a restore mode, else empty.
    QString RowHint(int ARow) const;

    // Counted by the last refresh.
    int SelectCount() const { return FSelectCount; }
    int64_t SelectSize() const { return FSelectSize; }

    // Search: "Find" from the start, "Find next" after the last hit.
    bool Find(bool ANext);

    // The context menu of a row: which items it offers (none: no menu).
    bool HasContextMenu() const { return FCtxMd != TContextMode::cmNone; }
    // Makes a readable copy of a row's file and opens it in the viewer.
    void ShowFile(int ARow);
    // Compares the row's readable copy with the file at its destination.
    void CompareFile(int ARow);
    // The settings button: edits the external programs.
    void EditPrograms();

    // A readable copy of the row's file (itself when it is a plain file),
    // empty when none could be made (the reason was shown).
    QString PrepareSelectedFile(int ARow);
    // The copies made during this confirmation.
    const QStringList &TempFiles() const { return FTempFiles; }
    // The caller's or a typed password, until the confirmation ends.
    const QString &Password() const { return FCryptPwd; }

private:
    void BuildDirList();
    void BuildDirTree();
    int AddNode(int AParent, const QString &AName);
    int ChildNamed(int ANode, const QString &AName) const;
    // ADestSide: the root's folders are destinations (see BuildDirTree).
    QStringList RelativeDirParts(const QString &ARootDir, int AIndex, bool ADestSide) const;
    // Counts and images of a node and those below it; the files below it.
    int FinishNode(int ANode);
    // The list indexes of a node's files: after each of its directory
    // entries up to the next directory entry.
    std::vector<int> NodeFiles(int ANode) const;
    void SortRows();
    // The image a node's selection gives, from its files and children.
    int NodeImage(int ANode) const;
    // The image a click on one of the shown rows of ANode gives.
    int RowClickImage(int ANode) const;
    void SetNodeImage(int ANode, int AImage);
    void UpdateParents(int ANode);
    void SetSubtree(int ANode, bool ASelect);
    void SelectEverything(bool ASelect);
    void UpdateCounts();
    void UpdateCommands();
    void Refresh(TConfRefresh AWhat);
    QString CopyDecrypted(const TFileTransferInfo &AInfo, const QString &ACopy);
    QString ExtractFromZip(int AIndex, const QString &ACopy);
    bool AskPassword(const QString &ASource);
    void InvalidPassword(const QString &ASource);
    // The private folder of the copies of list entry AIndex (made when
    // missing); empty when it cannot be used (the reason was shown).
    QString CopyFolder(int AIndex);
    QString CopyNameFor(const TFileTransferInfo &AInfo) const;
    void DeleteCopies();
    int64_t SizeOf(const TFileTransferInfo &AInfo) const;

    QString FIniName;
    TFileTransferList *FileList = nullptr;
    TIndexArray FileIndex, UFileIndex;
    TConfMode FMode = TConfMode::cmRestore;
    TContextMode FCtxMd = TContextMode::cmNone;
    bool FEmptyDirs = false;
    bool FShowCounts = true;
    std::vector<TConfNode> FNodes;
    int FSelNode = -1;
    int FSelectCount = 0;
    int64_t FSelectSize = 0;
    int FFindIndex = 0;  // where "Find next" goes on
    int FFoundList = -1; // the list index of the last file hit
    int FFindNode = -1;
    int FColumn = 0;
    bool FReverse = false;
    QString FCryptPwd;
    int32_t FKeyMode = 0;
    std::shared_ptr<TEncryption> FDecryption;
    QString FDecryptionPwd;
    QStringList FTempFiles;
    // A readable copy is being made (the windows keep their events
    // meanwhile): no second copy, and the window stays until it is done.
    bool FPreparing = false;
};

// The one window of the program, made on first use (and Init with
// AIniName); its programs stay from one confirmation to the next, a
// password only for the confirmation it is given or typed for. OnCreated
// (when set) receives it once, for its view.
TConfirmFiles &ConfirmFilesWindow(const QString &AIniName);
std::function<void(TConfirmFiles &)> &ConfirmFilesCreatedHook();
// Frees the window (its settings are written); null after it.
void FreeConfirmFilesWindow();
// Installs the window as the ConfirmFileList handler, with the program's
// settings file.
void InstallConfirmFilesWindow(const QString &AIniName);

// The command lines of the external programs: every name a single shell
// word, the options as the user's own shell text.
QString ViewerCommand(const QString &AViewer, const QString &AFile);
QString CompareCommand(const QString &AProgram, const QString &ACurrent, const QString &ACopy,
                       const QString &AOptions);

} // namespace vl
