/*
 * Shows what a cleanup would delete or a restore would bring back, lets the user select entries
 * and returns yes or no. ConfirmFileList passes the request to an installed handler or answers by
 * itself. The installed handler runs one reused window: Execute calls Setup, shows it through
 * OnShowModal and ends with Finish. The selection lives in the caller's list; nodes and rows are
 * indices into it, so the list must not be reordered meanwhile. Viewing and comparing may create
 * temporary readable copies, which are deleted between confirmations.
 */
#include "tasks/ConfirmFiles.h"

#include "core/DateTime.h"
#include "core/DirUtils.h"
#include "core/Exceptions.h"
#include "core/FileErrors.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/Masks.h"
#include "core/MessageService.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Destinations.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/EncryptedFile.h"
#include "engine/FtpUtils.h"
#include "engine/Encryption.h"
#include "engine/GzipThread.h"
#include "engine/WinExecute.h"
#include "engine/ZipFormat.h"
#include "engine/ZipRead.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"
#include "platform/Shell.h"
#include "tasks/ExternalViewerDialog.h"
#include "tasks/TaskRuns.h"

#include <algorithm>

namespace vl {

namespace {

// A static inside a function is created on first use, so a handler can be set even while other
// globals are still being built. An empty function means that no handler is installed.
TConfirmFileListHandler &Handler()
{
    static TConfirmFileListHandler handler;
    return handler;
}

const QString kUtilities = QStringLiteral("Utilities");
// Above this many folders, counting files below every node costs too much:
// the tree shows no counts and selects only whole lowest branches.
constexpr int kMaxCountedDirs = 5000;
constexpr int32_t kZipReadBuffer = 512 * 1024;

// Where a directory's files end: at the next directory or location. The
// files of a folder's archives follow the archive's entry and stay the
// folder's.
bool EndsFileRange(TFileType AType)
{
    return IsDirEntry(AType, true) || AType == TFileType::ftRoot || AType == TFileType::ftTarget ||
           AType == TFileType::ftSubRoot;
}

// A name as one word of /bin/sh, its bytes kept.
QString ShellWord(const QString &AName)
{
    return DecodeFileName(ShellQuote(EncodeFileName(AName)));
}

} // namespace

// Replaces the earlier handler; an empty function brings back the built-in answer of
// ConfirmFileList.
void SetConfirmFileListHandler(TConfirmFileListHandler AHandler)
{
    Handler() = std::move(AHandler);
}

// Without a handler nobody is asked: the answer is yes as soon as one entry of the right kind is
// selected. A list of files in which only folder entries are selected gives no.
bool ConfirmFileList(const TConfirmRequest &ARequest, TFileTransferList &AFileList)
{
    if (Handler())
        return Handler()(ARequest, AFileList);
    // The caller's count decides before the list is looked at, as it also does in
    // TConfirmFiles::Setup.
    if (ARequest.Anzahl <= 0)
        return false;
    // A list of root directories holds folder entries only.
    const bool dirs = ARequest.CMode == TConfMode::cmCleanUpDirs;
    for (int i = 0; i < AFileList.Count(); ++i) {
        const TFileType type = AFileList.GetFileType(i);
        if (AFileList.GetSelected(i) && (dirs ? IsDirEntry(type, false) : IsFileEntry(type)))
            return true;
    }
    return false;
}

QString ViewerCommand(const QString &AViewer, const QString &AFile)
{
    return ShellWord(AViewer) + QLatin1Char(' ') + ShellWord(AFile);
}

QString CompareCommand(const QString &AProgram, const QString &ACurrent, const QString &ACopy,
                       const QString &AOptions)
{
    // The current file comes first and the backup's copy second; compare programs get them in this
    // order.
    QString command = ShellWord(AProgram) + QLatin1Char(' ') + ShellWord(ACurrent) + QLatin1Char(' ') +
                      ShellWord(ACopy);
    // Options are added unquoted, unlike the names, so that the shell splits them: "-a -b" reaches
    // the program as two arguments.
    if (!AOptions.trimmed().isEmpty())
        command += QLatin1Char(' ') + AOptions.trimmed();
    return command;
}

// ---------------------------------------------------------------------------
// TConfirmFiles

TConfirmFiles::TConfirmFiles()
{
    bbYes.SetCaption(Tr("Yes"));
    bbNo.SetCaption(Tr("No"));
    bbAll.SetCaption(Tr("Select all"));
    bbNone.SetCaption(Tr("Deselect all"));
    bbExpand.SetHint(Tr("Show all directories"));
    bbCollapse.SetHint(Tr("Show only root directories"));
    bbFind.SetCaption(Tr("Find"));
    bbFindNext.SetCaption(Tr("Find next"));
    bbSettings.SetHint(Tr("Select external programs"));
    rbFile.SetCaption(Tr("File"));
    rbDir.SetCaption(Tr("Directory"));
    miShow.SetCaption(Tr("Show file"));
    miCompare.SetCaption(Tr("Compare file"));
    JoinRadioButtons({&rbFile, &rbDir});
    rbFile.SetChecked(true);

    bbYes.OnClick = [this](TControlState &) { Accept(); };
    // While a copy is being prepared the window still takes events. Closing it then would let
    // Finish drop the list that PrepareSelectedFile is working on. Accept refuses for the same
    // reason.
    bbNo.OnClick = [this](TControlState &) {
        if (!FPreparing)
            CloseModal(mrNo);
    };
    bbAll.OnClick = [this](TControlState &) { SelectEverything(true); };
    bbNone.OnClick = [this](TControlState &) { SelectEverything(false); };
    bbExpand.OnClick = [this](TControlState &) { ExpandAll(); };
    bbCollapse.OnClick = [this](TControlState &) { CollapseAll(); };
    bbFind.OnClick = [this](TControlState &) { Find(false); };
    bbFindNext.OnClick = [this](TControlState &) { Find(true); };
    bbSettings.OnClick = [this](TControlState &) { EditPrograms(); };
    // Another kind of search starts over.
    const TNotifyEvent restart = [this](TControlState &) {
        // The search position means different things: a place in the walk through the tree for
        // directories, an index into the list for files. Carried over from one to the other it
        // would start at an unrelated entry.
        FFindIndex = 0;
        FFoundList = -1;
        FFindNode = -1;
    };
    rbFile.OnClick = restart;
    rbDir.OnClick = restart;
}

TConfirmFiles::~TConfirmFiles()
{
    DeleteCopies();
    // No name means Init never took one, so there is nowhere to write the programs.
    if (FIniName.isEmpty())
        return;
    // Neither kind of exception may leave the destructor, so a failed save ends up in the service
    // log.
    try {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
        ini.WriteString(kUtilities, QStringLiteral("Viewer"), ViewProg);
        ini.WriteString(kUtilities, QStringLiteral("CompareProg"), CompProg);
        ini.WriteString(kUtilities, QStringLiteral("CompareOptions"), CompOpt);
        ini.Save();
    } catch (const Exception &e) {
        WriteServiceLog(e.Message());
    } catch (const std::exception &e) {
        WriteServiceLog(QString::fromUtf8(e.what()));
    }
}

// The first name that is not empty is kept for the window's life. ConfirmFilesWindow calls this
// every time, and later calls return at once, so programs chosen since then are not overwritten by
// the file.
void TConfirmFiles::Init(const QString &AIniName)
{
    if (!FIniName.isEmpty() || AIniName.isEmpty())
        return;
    // Kept even if reading fails, so the destructor still has a file to write the programs to.
    FIniName = AIniName;
    try {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(AIniName);
        ViewProg = ini.ReadString(kUtilities, QStringLiteral("Viewer"), QString());
        CompProg = ini.ReadString(kUtilities, QStringLiteral("CompareProg"), QString());
        CompOpt = ini.ReadString(kUtilities, QStringLiteral("CompareOptions"), QString());
    } catch (const Exception &) {
        // An unreadable settings file gives no programs; it is read again
        // before it is written.
    }
}

// Runs one confirmation from start to end. Without OnShowModal nobody can press Yes, the result
// stays at the mrNone that Setup put there, and the answer is no.
bool TConfirmFiles::Execute(const TConfirmRequest &ARequest, TFileTransferList &AFileList)
{
    bool confirmed = false;
    if (Setup(ARequest, AFileList)) {
        if (OnShowModal)
            OnShowModal();
        // Read before Finish clears the state. The count is tested as well, so a yes with nothing
        // selected counts as no.
        confirmed = ModalResult() == mrYes && FSelectCount > 0;
    }
    // Also runs after a Setup that gave up, so that the password taken from the request is cleared
    // in that case too.
    Finish();
    return confirmed;
}

bool TConfirmFiles::Setup(const TConfirmRequest &ARequest, TFileTransferList &AFileList)
{
    // A result of the previous confirmation must not count for this one.
    const auto closer = std::move(OnCloseModal);
    // CloseModal serves here to reset the result only. The owner's close function is set aside for
    // this call and put back afterwards.
    CloseModal(mrNone);
    OnCloseModal = closer;

    // The list stays the caller's; the pointer is good until Finish sets it to null. Clicks change
    // the selection in the list directly, so after a no the caller finds the changed selection
    // too.
    FileList = &AFileList;
    FMode = ARequest.CMode;
    FCtxMd = ARequest.ContextMode;
    FEmptyDirs = ARequest.ShowEmpty;
    // The password is the caller's: one typed here for an earlier
    // confirmation belongs to that task's files, never to these.
    FCryptPwd = ARequest.CryptPwd;
    FKeyMode = ARequest.KeyMode;
    // Copies carry list indices in their folder names, so those of an earlier list have to go
    // before new ones are made.
    DeleteCopies();
    FSelectCount = 0;
    FSelectSize = 0;
    FFindIndex = 0;
    FFoundList = -1;
    FFindNode = -1;
    edFind.SetText(QString());
    FNodes.clear();
    FSelNode = -1;
    FileIndex.clear();
    UFileIndex.clear();
    FColumn = 0;
    FReverse = false;

    // With nothing to confirm the user gets a message and the window is not shown. The pointer is
    // cleared, as other methods take a null list to mean that no confirmation is running.
    if (ARequest.Anzahl <= 0) {
        ShowInfoBox(DirMode() ? Tr("No matching directories found!") : Tr("No matching files found!"), 0);
        FileList = nullptr;
        return false;
    }

    const QString what = DirMode() ? Tr("directories") : Tr("files");
    QString caption;
    // The texts depend on three things: cleanup or restore, files or folders, and for a cleanup
    // whether the entries go to the Trash. A destination text in the request replaces the standard
    // line above a cleanup's list.
    if (CleanMode()) {
        laSource.SetCaption(Tr("Root directory:"));
        caption = GuardedFormat(Tr("Delete %s"), what);
        laDest.SetCaption(!ARequest.sDest.isEmpty() ? ARequest.sDest
                          : DirMode()                ? Tr("Select directories:")
                                                     : Tr("Select files:"));
        laQuestion.SetCaption(GuardedFormat(ARequest.ToTrash ? Tr("Should all selected %s be moved to the Trash?")
                                                             : Tr("Should all selected %s be deleted?"),
                                            what));
    } else {
        caption = Tr("Restore files");
        laSource.SetCaption(FMode == TConfMode::cmRestoreZip ? Tr("From zip archive:") : Tr("From directory:"));
        laDest.SetCaption(ARequest.sDest);
        laQuestion.SetCaption(Tr("Should all selected files be restored?"));
    }
    if (!ARequest.Taskname.isEmpty())
        caption += QStringLiteral(" [") + ARequest.Taskname + QStringLiteral(" ]");
    Form.SetCaption(caption);
    QStringList note;
    // Empty parts are left out so that the note has no blank lines. Each part is copied before the
    // replacement because the elements of the braced list are constant.
    for (const QString &part : {ARequest.sAlter, ARequest.sTypen, ARequest.sFilter})
        if (!part.isEmpty())
            note << QString(part).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    laNote.SetCaption(note.join(QLatin1Char('\n')));
    // A lone "/" is kept, since stripping its delimiter would leave nothing; "/data/old/" is shown
    // as "/data/old".
    laBase.SetCaption(ARequest.Source.size() > 1 ? WithoutTrailingDelimiter(ARequest.Source) : ARequest.Source);

    // Root directories form one flat list, so the tree and its two buttons are hidden.
    TreeView.SetVisible(!DirMode());
    bbExpand.SetVisible(!DirMode());
    bbCollapse.SetVisible(!DirMode());
    if (DirMode())
        BuildDirList();
    else
        BuildDirTree();
    // The counts need the finished list and the view reads all of it, so the refresh comes last.
    UpdateCounts();
    UpdateCommands();
    Refresh(TConfRefresh::crAll);
    return true;
}

QString TConfirmFiles::ColumnCaption(int AColumn) const
{
    switch (AColumn) {
    case 0: return Tr("Name");
    case 1: return Tr("Date");
    default: return DirMode() ? QString() : Tr("Size");
    }
}

void TConfirmFiles::FormShow()
{
    UpdateCommands();
}

// Counts again from the list before deciding, since the caption's numbers are only as fresh as the
// last click. With nothing selected the window stays open and a message appears at the Yes button.
bool TConfirmFiles::Accept()
{
    if (FPreparing)
        return false;
    UpdateCounts();
    if (FSelectCount == 0) {
        ShowErrorBoxAt(BottomLeftOf(bbYes, 0, 0),
                       GuardedFormat(Tr("No %s selected!"), DirMode() ? Tr("directories") : Tr("files")),
                       TDefaultMonitor::dmActiveForm);
        return false;
    }
    CloseModal(mrYes);
    return true;
}

void TConfirmFiles::Finish()
{
    // These hold indices into the caller's list and mean nothing once the pointer is gone.
    // RowCount users and the search are then left with empty rows or a null list.
    FNodes.clear();
    FileIndex.clear();
    UFileIndex.clear();
    FSelNode = -1;
    FileList = nullptr;
    DeleteCopies();
    // The window outlives the confirmation; a password does not.
    FCryptPwd.clear();
    // The cached cipher was built from the password, so it is dropped together with the copy that
    // was kept for comparison.
    FDecryption.reset();
    FDecryptionPwd.clear();
}

void TConfirmFiles::Refresh(TConfRefresh AWhat)
{
    if (OnRefresh)
        OnRefresh(AWhat);
}

void TConfirmFiles::UpdateCommands()
{
    // Without a viewer the menu entry stays on, because ShowFile then uses the desktop's preferred
    // program. Comparing has no such fallback and needs a program that can be found, and a context
    // that allows it.
    miShow.SetEnabled(ViewProg.isEmpty() || !ExternalProgramFile(ViewProg).isEmpty());
    miCompare.SetEnabled(FCtxMd == TContextMode::cmAll && !ExternalProgramFile(CompProg).isEmpty());
}

int64_t TConfirmFiles::SizeOf(const TFileTransferInfo &AInfo) const
{
    // A cleanup counts the bytes stored on disk, a restore the bytes it will write. The total, the
    // size column and the sorting all ask here, so they agree.
    return CleanMode() ? AInfo.FSize : AInfo.USize;
}

// ---- Building ----

void TConfirmFiles::BuildDirList()
{
    // Fills UFileIndex with the rows in list order and FileIndex with the rows as shown. Sorting
    // rearranges FileIndex only, and SortRows starts over from the other.
    FShowCounts = false;
    for (int i = 0; i < FileList->Count(); ++i)
        if (IsDirEntry(FileList->GetFileType(i), FEmptyDirs))
            UFileIndex.push_back(i);
    FileIndex = UFileIndex;
}

// Returns an index and not a reference, because adding a node can move the whole vector. A parent
// exists before its children, so its index is always the smaller one.
int TConfirmFiles::AddNode(int AParent, const QString &AName)
{
    TConfNode node;
    node.Name = AName;
    node.Text = AName;
    node.Parent = AParent;
    FNodes.push_back(std::move(node));
    const int index = int(FNodes.size()) - 1;
    if (AParent >= 0)
        FNodes[AParent].Children.push_back(index);
    return index;
}

// Folder names are compared exactly: "Data" and "data" are two folders.
int TConfirmFiles::ChildNamed(int ANode, const QString &AName) const
{
    const std::vector<int> &children = FNodes[ANode].Children;
    // Lists come in tree order: the last child is the likely one.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (FNodes[*it].Name == AName)
            return *it;
    return -1;
}

// A folder's place below the root: its path on the side of the list the
// root folder is on. A restore lists backup folders (the sources), the
// synchronisation of a restore target folders (the destinations), whose
// backup may well lie inside the target.
QStringList TConfirmFiles::RelativeDirParts(const QString &ARootDir, int AIndex, bool ADestSide) const
{
    const TFileTransferInfo &info = FileList->GetFileTransferInfo(AIndex);
    const QString &path = ADestSide ? info.FDest : info.FSource;
    QString rel;
    // The first rule that fits wins. Below the root "/backup", the path "/backup/a/b" gives the
    // parts a and b. A source without a leading slash is taken as it is, and a list name such as
    // "./a/b" loses its first two characters.
    if (!path.isEmpty() && DirContainsPath(ARootDir, path))
        rel = RelativePathTo(ARootDir, path);
    else if (!info.FSource.isEmpty() && !info.FSource.startsWith(QLatin1Char('/')))
        rel = info.FSource; // a folder inside an archive or on a server
    else if (FileList->Strings(AIndex).startsWith(QLatin1String("./")))
        rel = FileList->Strings(AIndex).mid(2);
    // If no rule fits, the result has no parts and BuildDirTree puts the entry on the root node
    // itself.
    return rel.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Builds the nodes in one pass over the list, creating folders as their paths come up, and then
// works out texts and images from the bottom up. It expects each folder's files right behind the
// folder's entry.
void TConfirmFiles::BuildDirTree()
{
    // Counted beforehand because the decision applies to the whole tree: 5000 folders still get
    // counts, 5001 do not.
    int dirs = 0;
    for (int i = 0; i < FileList->Count(); ++i)
        if (IsDirEntry(FileList->GetFileType(i), FEmptyDirs))
            ++dirs;
    FShowCounts = dirs <= kMaxCountedDirs;

    QString rootDir;
    int root = -1;
    int node = -1;
    // Which side of the list the root's folders are on, decided by the
    // root's first folder: the root folder itself.
    bool sideKnown = false;
    bool destSide = false;
    for (int i = 0; i < FileList->Count(); ++i) {
        const TFileType type = FileList->GetFileType(i);
        // Each ftRoot entry starts a tree of its own, and the folders after it belong to that root
        // until the next one. The side has to be found anew for it.
        if (type == TFileType::ftRoot) {
            rootDir = FileList->GetFileTransferInfo(i).FSource;
            root = AddNode(-1, FileList->Strings(i));
            sideKnown = false;
            continue;
        }
        if (!IsDirEntry(type, FEmptyDirs))
            continue;
        const TFileTransferInfo &info = FileList->GetFileTransferInfo(i);
        // A list without a leading ftRoot entry gets its root from the first folder.
        if (root < 0) {
            rootDir = info.FSource;
            root = AddNode(-1, FileList->Strings(i));
        }
        if (!sideKnown) {
            // The destination side is taken only if the root is not the source folder but is the
            // destination folder. If neither matches, the source side is used.
            destSide = !SameDirectoryNonEmpty(rootDir, info.FSource) && SameDirectoryNonEmpty(rootDir, info.FDest);
            sideKnown = true;
        }
        node = root;
        // Folders missing on the way are created, so "a/b" makes a node for "a" even when the list
        // has no entry for it. Such a node keeps a negative DirIndex and an empty Dirs.
        for (const QString &part : RelativeDirParts(rootDir, i, destSide)) {
            int child = ChildNamed(node, part);
            if (child < 0)
                child = AddNode(node, part);
            node = child;
        }
        // This reference is taken only after the last AddNode, since a growing vector would leave
        // it dangling.
        TConfNode &n = FNodes[node];
        // Several list entries can stand for the same folder. Dirs keeps them all so that their
        // files are shown together, while DirIndex remembers the first.
        if (n.DirIndex < 0)
            n.DirIndex = i;
        n.Dirs.push_back(i);
        for (int f = i + 1; f < FileList->Count() && !EndsFileRange(FileList->GetFileType(f)); ++f)
            if (IsFileEntry(FileList->GetFileType(f)))
                ++n.Files;
    }
    // Only roots are started here, as FinishNode goes down to the children itself.
    for (int i = 0; i < int(FNodes.size()); ++i)
        if (FNodes[i].Parent < 0) {
            FinishNode(i);
            FNodes[i].Expanded = true;
        }
    if (!FNodes.empty())
        SelectNode(0);
}

// Counts in the texts and the images from the selection, children first.
int TConfirmFiles::FinishNode(int ANode)
{
    // Returns the files below the node without its own, which the caller adds. Take 3 own files,
    // one child with 2, and another with 4 and a subfolder with 1: below is 2 + 4 + 1 = 7 and the
    // text ends in "(3+7)".
    int below = 0;
    for (int child : FNodes[ANode].Children)
        below += FinishNode(child) + FNodes[child].Files;
    TConfNode &n = FNodes[ANode];
    if (FShowCounts)
        n.Text = n.Children.empty() ? QStringLiteral("%1 (%2)").arg(n.Name).arg(n.Files)
                                    : QStringLiteral("%1 (%2+%3)").arg(n.Name).arg(n.Files).arg(below);
    // NodeImage reads the images stored in the children, so it is called only after the loop has
    // finished them.
    n.Image = NodeImage(ANode);
    return below;
}

// Scans forward from each of the node's folder entries to the next folder or location. With a
// folder at 4, files at 5 and 6 and the next folder at 7, the answer is 5 and 6. Subfolders are
// not included, and error entries are passed over.
std::vector<int> TConfirmFiles::NodeFiles(int ANode) const
{
    std::vector<int> files;
    for (int dir : FNodes[ANode].Dirs)
        for (int f = dir + 1; f < FileList->Count(); ++f) {
            const TFileType type = FileList->GetFileType(f);
            if (EndsFileRange(type))
                break;
            if (IsFileEntry(type))
                files.push_back(f);
        }
    return files;
}

void TConfirmFiles::SelectNode(int ANode)
{
    if (DirMode() || ANode < 0 || ANode >= int(FNodes.size()))
        return;
    FSelNode = ANode;
    UFileIndex.clear();
    const TConfNode &n = FNodes[ANode];
    // A folder that could not be read has an error entry right behind it. That entry then becomes
    // the only row, so the user sees the reason instead of an empty list.
    const int first = n.DirIndex >= 0 ? n.DirIndex + 1 : -1;
    if (first > 0 && first < FileList->Count() && FileList->GetFileType(first) == TFileType::ftError)
        UFileIndex.push_back(first);
    else {
        const std::vector<int> files = NodeFiles(ANode);
        UFileIndex.assign(files.begin(), files.end());
    }
    // Another folder starts in list order with the sort state reset, so an earlier sorting does
    // not carry over.
    FColumn = 0;
    FReverse = false;
    FileIndex = UFileIndex;
    Refresh(TConfRefresh::crRows);
}

void TConfirmFiles::ExpandAll()
{
    for (TConfNode &n : FNodes)
        n.Expanded = true;
    Refresh(TConfRefresh::crExpand);
}

void TConfirmFiles::CollapseAll()
{
    // The first root stays open so that its top folders remain visible.
    for (TConfNode &n : FNodes)
        n.Expanded = false;
    if (!FNodes.empty())
        FNodes[0].Expanded = true;
    Refresh(TConfRefresh::crExpand);
}

// ---- Selection ----

int TConfirmFiles::NodeImage(int ANode) const
{
    // The node's own files and its children are judged apart and then combined. With 1 of 3 files
    // selected the own part is partial. With 0 of 0 it counts as full, so a folder that only holds
    // subfolders can still show as full.
    int files = 0;
    int selected = 0;
    for (int f : NodeFiles(ANode)) {
        ++files;
        if (FileList->GetSelected(f))
            ++selected;
    }
    const int own = selected == files ? kImageAll : selected > 0 ? kImagePart : kImageNone;
    bool allFull = true;
    bool allEmpty = true;
    // Uses the stored images instead of going down again. The children must therefore be up to
    // date, which is why callers work from the bottom up.
    for (int child : FNodes[ANode].Children) {
        allFull = allFull && FNodes[child].Image == kImageAll;
        allEmpty = allEmpty && FNodes[child].Image == kImageNone;
    }
    if (allFull && own == kImageAll)
        return kImageAll;
    // Where empty folders count, a folder is an entry in its own right, so this function does not
    // report it as fully deselected.
    if (allEmpty && own == kImageNone && !FEmptyDirs)
        return kImageNone;
    return kImagePart;
}

// After a row click the shown rows decide: a folder whose rows are all
// deselected stays partly selected (its entry with it) while it has
// subfolders or empty folders count, as those may still be chosen. All
// rows selected shows "everything" only when the subfolders are full too.
int TConfirmFiles::RowClickImage(int ANode) const
{
    int rows = 0;
    int selected = 0;
    for (int index : UFileIndex) {
        // An error row cannot be selected, so counting it would keep the folder from ever being
        // full.
        if (FileList->GetFileType(index) == TFileType::ftError)
            continue;
        ++rows;
        if (FileList->GetSelected(index))
            ++selected;
    }
    const std::vector<int> &children = FNodes[ANode].Children;
    if (rows > 0 && selected == rows)
        return std::all_of(children.begin(), children.end(),
                           [this](int AChild) { return FNodes[AChild].Image == kImageAll; })
                   ? kImageAll
                   : kImagePart;
    if (selected > 0 || !children.empty() || FEmptyDirs)
        return kImagePart;
    return kImageNone;
}

// Keeps the image and the folder's own entries in step. A partly selected folder leaves its
// entries selected; only the empty image deselects them.
void TConfirmFiles::SetNodeImage(int ANode, int AImage)
{
    FNodes[ANode].Image = AImage;
    for (int dir : FNodes[ANode].Dirs)
        FileList->SetSelected(dir, AImage != kImageNone);
}

void TConfirmFiles::UpdateParents(int ANode)
{
    // Goes from the nearest parent to the root, because each image depends on the one just set
    // below it.
    for (int p = FNodes[ANode].Parent; p >= 0; p = FNodes[p].Parent)
        SetNodeImage(p, NodeImage(p));
}

// Sets the files, the subfolders and then the node itself. The image follows from ASelect and is
// not worked out from the files, so a folder without files gets the state the user asked for.
void TConfirmFiles::SetSubtree(int ANode, bool ASelect)
{
    for (int f : NodeFiles(ANode))
        FileList->SetSelected(f, ASelect);
    for (int child : FNodes[ANode].Children)
        SetSubtree(child, ASelect);
    SetNodeImage(ANode, ASelect ? kImageAll : kImageNone);
}

void TConfirmFiles::ClickRow(int ARow)
{
    if (ARow < 0 || ARow >= RowCount())
        return;
    const int index = FileIndex[ARow];
    if (FileList->GetFileType(index) == TFileType::ftError)
        return;
    FileList->SetSelected(index, !FileList->GetSelected(index));
    // The clicked folder comes first, then its parents, then the counts. In the flat list there is
    // no node to update.
    if (!DirMode() && FSelNode >= 0) {
        SetNodeImage(FSelNode, RowClickImage(FSelNode));
        UpdateParents(FSelNode);
    }
    UpdateCounts();
    Refresh(TConfRefresh::crImages);
}

void TConfirmFiles::ClickNodeState(int ANode)
{
    if (DirMode() || ANode < 0 || ANode >= int(FNodes.size()))
        return;
    // A partly selected folder becomes fully selected by the first click, and only a full one is
    // deselected.
    const bool select = FNodes[ANode].Image != kImageAll;
    // In a tree above the folder limit a click does not spread to subfolders: a node with children
    // gets the message instead. A lowest folder can be switched in a tree of any size.
    if (FShowCounts || FNodes[ANode].Children.empty()) {
        SetSubtree(ANode, select);
        UpdateParents(ANode);
    } else {
        ShowInfoBox(Tr("Since there are too many subdirectories\r\nonly selection of the lowest branch is possible!"),
                    0);
        for (int dir : FNodes[ANode].Dirs)
            FileList->SetSelected(dir, select);
    }
    UpdateCounts();
    Refresh(TConfRefresh::crImages);
}

void TConfirmFiles::SelectEverything(bool ASelect)
{
    if (!FileList)
        return;
    // Goes through the whole list and not just the shown rows, so files in other folders and under
    // other roots change too. With files, the folder entries are set as well, matching what
    // SetNodeImage does.
    for (int i = 0; i < FileList->Count(); ++i) {
        const TFileType type = FileList->GetFileType(i);
        if (DirMode() ? IsDirEntry(type, FEmptyDirs) : IsFileEntry(type) || IsDirEntry(type, true))
            FileList->SetSelected(i, ASelect);
    }
    for (TConfNode &n : FNodes)
        n.Image = ASelect ? kImageAll : kImageNone;
    UpdateCounts();
    Refresh(TConfRefresh::crImages);
}

// Counts from scratch instead of adjusting the numbers on each click, so it cannot drift from the
// list. Among files the folder entries are left out: one selected folder with two selected files
// gives 2.
void TConfirmFiles::UpdateCounts()
{
    FSelectCount = 0;
    FSelectSize = 0;
    // Without a list the captions are emptied, so no numbers of a finished confirmation remain.
    if (!FileList) {
        laCount.SetCaption(QString());
        laTotal.SetCaption(QString());
        return;
    }
    for (int i = 0; i < FileList->Count(); ++i) {
        const TFileType type = FileList->GetFileType(i);
        if (!FileList->GetSelected(i) || !(DirMode() ? IsDirEntry(type, FEmptyDirs) : IsFileEntry(type)))
            continue;
        ++FSelectCount;
        FSelectSize += SizeOf(FileList->GetFileTransferInfo(i));
    }
    QString count;
    if (FSelectCount == 1)
        count = DirMode() ? Tr("1 directory selected") : Tr("1 file selected");
    else if (FSelectCount > 1)
        count = QString::number(FSelectCount) + QLatin1Char(' ') +
                (DirMode() ? Tr("directories selected") : Tr("files selected"));
    laCount.SetCaption(count);
    laTotal.SetCaption(DirMode() || FSelectCount == 0 ? QString()
                                                      : Tr("Total: ") + ByteSizeText(false, FSelectSize));
}

// ---- Rows ----

QString TConfirmFiles::CellText(int ARow, int AColumn) const
{
    if (ARow < 0 || ARow >= RowCount())
        return QString();
    const int index = FileIndex[ARow];
    const TFileTransferInfo &info = FileList->GetFileTransferInfo(index);
    // An error entry has only its message; date and size would be meaningless and stay empty.
    if (info.FType == TFileType::ftError)
        return AColumn == 0 ? FileList->Strings(index) : QString();
    switch (AColumn) {
    case 0: return FileList->Strings(index);
    case 1:
        // A time stamp that cannot be turned into a date shows question marks, so one bad entry
        // does not stop the list from being drawn.
        try {
            return RegionalDateText(info.FTimeStamp) + QLatin1Char(' ') + RegionalTimeText(info.FTimeStamp);
        } catch (const Exception &) {
            return QStringLiteral("???");
        }
    default: return DirMode() ? QString() : ByteSizeText(false, SizeOf(info));
    }
}

// Images come in pairs, the even number for deselected and the next one for selected: an encrypted
// and compressed file has 8, or 9 when selected. The test for both properties must stand before
// the single ones, or it would never be reached.
int TConfirmFiles::RowImage(int ARow) const
{
    if (ARow < 0 || ARow >= RowCount())
        return 0;
    const TFileTransferInfo &info = FileList->GetFileTransferInfo(FileIndex[ARow]);
    int image = 0;
    if (info.FType == TFileType::ftError)
        image = 12;
    else if (info.FType == TFileType::ftLink)
        image = 2;
    else if (info.FType == TFileType::ftDir)
        image = 10;
    else if (info.Encrypted && info.Compressed)
        image = 8;
    else if (info.Encrypted)
        image = 6;
    else if (info.Compressed)
        image = 4;
    return image + (info.IsSelected ? 1 : 0);
}

bool TConfirmFiles::RowSelected(int ARow) const
{
    return ARow >= 0 && ARow < RowCount() && FileList->GetSelected(FileIndex[ARow]);
}

// FFoundList is an index into the caller's list, so the row is looked up afresh and stays right
// after sorting. The answer is -1 when nothing was found or the entry is not among the shown rows.
int TConfirmFiles::FoundRow() const
{
    const auto it = std::find(FileIndex.begin(), FileIndex.end(), FFoundList);
    return FFoundList < 0 || it == FileIndex.end() ? -1 : int(it - FileIndex.begin());
}

QString TConfirmFiles::RowHint(int ARow) const
{
    // Only a restore has a target worth showing; a cleanup gives no hint.
    if (CleanMode() || ARow < 0 || ARow >= RowCount())
        return QString();
    const TFileTransferInfo &info = FileList->GetFileTransferInfo(FileIndex[ARow]);
    return IsFileEntry(info.FType) ? Tr("Restore to: ") + info.FDest : QString();
}

void TConfirmFiles::SortBy(int AColumn)
{
    // Another column starts ascending and a second click on it turns the order round: from column
    // 0, a click on 2 sorts by rising size and the next by falling size.
    FReverse = AColumn == FColumn && !FReverse;
    FColumn = AColumn;
    SortRows();
    Refresh(TConfRefresh::crRows);
}

// The size column shows the stored size in cleanups and the restored size
// in restores; it sorts by what it shows.
void TConfirmFiles::SortRows()
{
    // Starts from the list order each time, so the result does not depend on earlier sorts and
    // equal entries keep the order of the list.
    FileIndex = UFileIndex;
    const auto less = [this](int32_t A, int32_t B) {
        const TFileTransferInfo &a = FileList->GetFileTransferInfo(A);
        const TFileTransferInfo &b = FileList->GetFileTransferInfo(B);
        switch (FColumn) {
        case 1: return a.FTimeStamp < b.FTimeStamp;
        case 2: return SizeOf(a) < SizeOf(b);
        default: return FileList->Strings(A).compare(FileList->Strings(B), Qt::CaseInsensitive) < 0;
        }
    };
    // Descending order swaps the arguments instead of reversing the result. Two files of equal
    // size therefore stay in list order in both directions.
    if (FReverse)
        std::stable_sort(FileIndex.begin(), FileIndex.end(), [&less](int32_t A, int32_t B) { return less(B, A); });
    else
        std::stable_sort(FileIndex.begin(), FileIndex.end(), less);
}

// ---- Search ----

bool TConfirmFiles::Find(bool ANext)
{
    // Looks for the first match, or with ANext for the one after the last hit, and wraps round at
    // the end. Directories are searched in the tree, files and root directories in the list.
    if (!FileList)
        return false;
    QString text = edFind.Text();
    // A text without wildcards is searched anywhere in the name: "tmp" becomes "*tmp*". With a
    // wildcard the user's mask is taken as typed.
    if (!text.contains(QLatin1Char('*')) && !text.contains(QLatin1Char('?')))
        text = QLatin1Char('*') + text + QLatin1Char('*');
    const TMask mask(text);
    const bool dirSearch = rbDir.Checked();

    if (dirSearch && !DirMode()) {
        std::vector<int> order;
        // Lists each node before its children, which is the order of the fully expanded tree from
        // top to bottom. FFindIndex counts positions in this order and not node indices.
        const std::function<void(int)> walk = [&](int ANode) {
            order.push_back(ANode);
            for (int child : FNodes[ANode].Children)
                walk(child);
        };
        for (int i = 0; i < int(FNodes.size()); ++i)
            if (FNodes[i].Parent < 0)
                walk(i);
        const int start = ANext ? FFindIndex : 0;
        // The second pass makes the search wrap. With 10 nodes and a start at 7 it looks at 7 to 9
        // and then at 0 to 6; with a start at 0 the second pass is empty.
        for (int pass = 0; pass < 2; ++pass) {
            const int from = pass == 0 ? start : 0;
            const int to = pass == 0 ? int(order.size()) : start;
            for (int k = from; k < to; ++k)
                if (mask.Matches(FNodes[order[k]].Text)) {
                    // One behind the hit, so the next search does not find the same node again.
                    FFindIndex = k + 1;
                    FFindNode = order[k];
                    FFoundList = -1;
                    SelectNode(order[k]);
                    return true;
                }
        }
        ShowErrorBoxAt(BottomLeftOf(bbFind, 0, 0), Tr("No matching directories found!"),
                       TDefaultMonitor::dmActiveForm);
        return false;
    }

    // Files, or the root directories of the one list.
    const int start = ANext ? FFindIndex : 0;
    // The same two passes as for the tree, but over positions in the caller's list. The search
    // covers all folders and not just the one that is shown.
    for (int pass = 0; pass < 2; ++pass) {
        const int from = pass == 0 ? start : 0;
        const int to = pass == 0 ? FileList->Count() : start;
        for (int i = from; i < to; ++i) {
            const TFileType type = FileList->GetFileType(i);
            if (!(DirMode() ? IsDirEntry(type, FEmptyDirs) : IsFileEntry(type)) || !mask.Matches(FileList->Strings(i)))
                continue;
            FFindIndex = i + 1;
            if (!DirMode()) {
                // The nearest folder entry before the file is the folder it belongs to. If there
                // is none, dir ends at -1, no node matches and the shown folder stays.
                int dir = i - 1;
                while (dir >= 0 && !IsDirEntry(FileList->GetFileType(dir), true))
                    --dir;
                for (int n = 0; n < int(FNodes.size()); ++n)
                    if (std::find(FNodes[n].Dirs.begin(), FNodes[n].Dirs.end(), dir) != FNodes[n].Dirs.end()) {
                        SelectNode(n);
                        break;
                    }
            }
            // Set after SelectNode, whose own refresh did not know the found row yet. Hence the
            // second refresh, which lets the view ask FoundRow.
            FFoundList = i;
            Refresh(TConfRefresh::crRows);
            return true;
        }
    }
    ShowErrorBoxAt(BottomLeftOf(bbFind, 0, 0),
                   dirSearch ? Tr("No matching directories found!") : Tr("No matching files for Cleanup found!"),
                   TDefaultMonitor::dmActiveForm);
    return false;
}

// ---- Readable copies and the external programs ----

// Each entry's copies get a folder of their own below the private one, so
// two entries of one name never overwrite each other's copy while a
// program may still show it.
QString TConfirmFiles::CopyFolder(int AIndex)
{
    // The parent folder is made before the entry's own, so entry 12 gets "confirm/12" with both
    // levels private. A failure is reported here and gives an empty string, which the caller takes
    // as a silent end.
    try {
        const QString base = GetProgramTempDir() + QStringLiteral("confirm");
        const QString folder = JoinPath(base, QString::number(AIndex));
        QString error;
        for (const QString &dir : {base, folder})
            if (!EnsurePrivateFolder(dir, error)) {
                ShowErrorBox(dir + QStringLiteral(":\n") + error, 0);
                return QString();
            }
        return folder;
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
        return QString();
    }
}

// The entry's last name element: a name inside the backup never reaches
// beyond the private folder.
QString TConfirmFiles::CopyNameFor(const TFileTransferInfo &AInfo) const
{
    // The destination name is preferred because it is the name the restored file will have.
    // Without one the source name is used, less the extension that packing or encryption added.
    QString name = LastPathElement(AInfo.FDest);
    if (name.isEmpty()) {
        name = LastPathElement(AInfo.FSource);
        if (AInfo.Compressed || AInfo.Encrypted)
            name = StripExtension(name);
    }
    // "." and ".." would mean the folder itself or its parent and cannot serve as a file name, so
    // a neutral name replaces them.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("file");
    return name;
}

// Stores the password only after OK with some text; a cancel or an empty entry leaves the old
// state. It is then used for the other files of this confirmation without asking again.
bool TConfirmFiles::AskPassword(const QString &ASource)
{
    QString pwd;
    int32_t mode = FKeyMode;
    if (EnterPasswordEx(kDefaultPos, Form.Caption(),
                        GuardedFormat(Tr("To view encrypted file:\r\n%s\r\nrequires a password!"),
                                      ShortenPath(ASource, 50)),
                        false, false, pwd, mode) != mrOk ||
        pwd.isEmpty())
        return false;
    FCryptPwd = pwd;
    return true;
}

void TConfirmFiles::InvalidPassword(const QString &ASource)
{
    ShowErrorBox(GuardedFormat(Tr("The password entered for file:\r\n%s\r\nis invalid!"), ASource), 0);
    // Cleared so that the next attempt asks again instead of failing with the same password.
    FCryptPwd.clear();
}

QString TConfirmFiles::ExtractFromZip(int AIndex, const QString &ACopy)
{
    const TFileTransferInfo &info = FileList->GetFileTransferInfo(AIndex);
    // The archive's own entry stands somewhere before its files, so the search goes backwards to
    // the nearest one. Without such an entry there is nothing to open.
    int zipIndex = AIndex - 1;
    while (zipIndex >= 0 && FileList->GetFileType(zipIndex) != TFileType::ftZipName)
        --zipIndex;
    if (zipIndex < 0)
        return QString();
    const QString archive = FileList->GetFileTransferInfo(zipIndex).FSource;
    if (info.Encrypted && FCryptPwd.isEmpty() && !AskPassword(info.FSource))
        return QString();
    try {
        TZipRead zip(archive, info.Encrypted ? PasswordToAnsi(FCryptPwd) : QByteArray(), FKeyMode, kZipReadBuffer);
        // The archive's directory has to be read first, because DirIndex refers to an entry in it.
        zip.ReadDirectory();
        XlDeleteFile(ACopy, true);
        zip.ExtractToFile(info.DirIndex, ACopy, false);
    } catch (const EZipError &e) {
        // A wrong password is told apart from other faults, since it must also be forgotten. The
        // remaining errors are just shown.
        if (ErrorNumber(e.ZipError()) == feDecryption)
            InvalidPassword(info.FSource);
        else
            ShowErrorBox(e.Message(), 0);
        return QString();
    } catch (const Exception &e) {
        ShowErrorBox(e.Message(), 0);
        return QString();
    }
    return ACopy;
}

QString TConfirmFiles::CopyDecrypted(const TFileTransferInfo &AInfo, const QString &ACopy)
{
    if (AInfo.Encrypted && FCryptPwd.isEmpty() && !AskPassword(AInfo.FSource))
        return QString();
    // Stays null for a file that is not encrypted; the threads get the pointer in both cases.
    TEncryption *crypt = nullptr;
    if (AInfo.Encrypted) {
        // The cipher object is kept while the password stays the same, so viewing several files
        // does not build it anew each time. The member owns it, and the thread only borrows the
        // pointer.
        if (!FDecryption || FDecryptionPwd != FCryptPwd) {
            FDecryption = std::make_shared<TEncryption>(FCryptPwd, CryptModeForPassword(FCryptPwd),
                                                        VlSettings.CopySettings.BufferSize);
            FDecryptionPwd = FCryptPwd;
        }
        crypt = FDecryption.get();
    }
    XlDeleteFile(ACopy, true);
    const int32_t buffer = VlSettings.CopySettings.BufferSize;
    std::shared_ptr<TCopyThread> thread;
    // The more special case comes first: compressed in zip form, then other compression, and last
    // a file that is only encrypted. Each thread takes the cipher too, so compressed files may be
    // encrypted as well.
    if (AInfo.Compressed && AInfo.ZipCompressed)
        thread = std::make_shared<TUnZipThread>(AInfo.FSource, ACopy, crypt, buffer);
    else if (AInfo.Compressed)
        thread = std::make_shared<TGUnZipThread>(AInfo.FSource, ACopy, crypt, buffer);
    else
        thread = std::make_shared<TDecryptThread>(AInfo.FSource, ACopy, crypt, buffer);
    thread->Overwrite = true;
    QString error;
    // Runs the thread to its end and returns 0 for success. The progress function does nothing, as
    // no progress is shown for a single file.
    const int code = RunWorkerThread(*thread, [](TFileAction, int64_t) {}, {}, error);
    if (code == 0)
        return ACopy;
    if (ErrorNumber(code) == feDecryption)
        InvalidPassword(AInfo.FSource);
    else
        ShowErrorBox(FileErrorMessage(code) + QStringLiteral(":\n") + AInfo.FSource, 0);
    return QString();
}

QString TConfirmFiles::PrepareSelectedFile(int ARow)
{
    // Returns the path of a readable file for the row, or an empty string if there is none or the
    // user gave up. A second call while one is running is refused, because both could write the
    // same copy.
    if (FPreparing || !FileList || ARow < 0 || ARow >= RowCount())
        return QString();
    // The guard clears the flag on every way out, including the early returns below.
    const TFlagGuard preparing(FPreparing);
    const int index = FileIndex[ARow];
    const TFileTransferInfo &info = FileList->GetFileTransferInfo(index);
    if (!IsFileEntry(info.FType))
        return QString();
    if (!info.FromZip && !info.Encrypted && !info.Compressed) {
        // A plain file is shown where it is; the files a synchronisation
        // would delete exist only at their destination.
        if (XlFileExists(info.FSource, true))
            return info.FSource;
        if (CleanMode() && XlFileExists(info.FDest, true))
            return info.FDest;
        ShowErrorBox(GuardedFormat(Tr("File not found: \"%s\""), info.FSource), 0);
        return QString();
    }
    const QString folder = CopyFolder(index);
    if (folder.isEmpty())
        return QString();
    // The path depends on the entry alone, so viewing the same file twice renews its copy instead
    // of adding another.
    const QString copy = JoinPath(folder, CopyNameFor(info));
    const QString made = info.FromZip ? ExtractFromZip(index, copy) : CopyDecrypted(info, copy);
    // Only finished copies are noted for deletion, each path once. A plain file returned above
    // never gets in here, so DeleteCopies cannot remove a user's original.
    if (!made.isEmpty() && !FTempFiles.contains(made))
        FTempFiles << made;
    return made;
}

void TConfirmFiles::DeleteCopies()
{
    for (const QString &file : std::as_const(FTempFiles)) {
        // The file goes first so that its numbered folder is empty and can be removed. The common
        // parent folder stays for the next confirmation.
        ForceDeleteFile(file);
        RemoveDir(ParentDirectory(file));
    }
    FTempFiles.clear();
}

void TConfirmFiles::ShowFile(int ARow)
{
    if (FCtxMd == TContextMode::cmNone || !miShow.Enabled())
        return;
    const QString file = PrepareSelectedFile(ARow);
    if (file.isEmpty())
        return;
    // No viewer is set, so the desktop chooses the program. A result other than 0 is a system
    // error number and is shown as text.
    if (ViewProg.isEmpty()) {
        if (const uint32_t code = OpenWithPreferredApp(file))
            ShowErrorBox(SystemErrorMessage(code), 0);
        return;
    }
    try {
        // The viewer starts in the file's folder. It is not waited for, so the copy has to stay
        // until the confirmation ends or the next one begins.
        StartProcess(ViewerCommand(ExternalProgramFile(ViewProg), file), ParentDirectory(file));
    } catch (const EProcessError &e) {
        ShowErrorBox(e.Message(), 0);
    }
}

void TConfirmFiles::CompareFile(int ARow)
{
    if (FCtxMd != TContextMode::cmAll || !miCompare.Enabled() || ARow < 0 || ARow >= RowCount())
        return;
    const TFileTransferInfo &info = FileList->GetFileTransferInfo(FileIndex[ARow]);
    if (!IsFileEntry(info.FType))
        return;
    // Checked before the copy is made, so the user is not asked for a password or kept waiting
    // when there is nothing to compare with.
    if (!XlFileExists(info.FDest, true)) {
        ShowErrorBox(GuardedFormat(Tr("Original file not found: \"%s\""), info.FDest), 0);
        return;
    }
    const QString copy = PrepareSelectedFile(ARow);
    if (copy.isEmpty())
        return;
    try {
        StartProcess(CompareCommand(ExternalProgramFile(CompProg), info.FDest, copy, CompOpt), ParentDirectory(copy));
    } catch (const EProcessError &e) {
        ShowErrorBox(e.Message(), 0);
    }
}

void TConfirmFiles::EditPrograms()
{
    // The three settings are changed in place and written to the settings file only when the
    // window is destroyed. The menu entries are checked again, as a new program may exist where
    // the old one did not.
    EditExternalViewers(ViewProg, CompProg, CompOpt);
    UpdateCommands();
}

// ---------------------------------------------------------------------------
// The one window

namespace {

// Holds the one window of the program; it is empty until the first confirmation and again after
// FreeConfirmFilesWindow.
std::unique_ptr<TConfirmFiles> &Window()
{
    static std::unique_ptr<TConfirmFiles> window;
    return window;
}

} // namespace

// Lets the user interface attach its functions, such as OnShowModal, to the window. It must be set
// before the window is created, because an existing window is not passed to it later.
std::function<void(TConfirmFiles &)> &ConfirmFilesCreatedHook()
{
    static std::function<void(TConfirmFiles &)> hook;
    return hook;
}

TConfirmFiles &ConfirmFilesWindow(const QString &AIniName)
{
    if (!Window()) {
        Window() = std::make_unique<TConfirmFiles>();
        if (ConfirmFilesCreatedHook())
            ConfirmFilesCreatedHook()(*Window());
    }
    // Called every time, but only the first name given to a window has an effect.
    Window()->Init(AIniName);
    return *Window();
}

// Destroying the window saves the chosen programs and deletes leftover copies. It must not happen
// while Execute is running; a later confirmation simply creates a new window.
void FreeConfirmFilesWindow()
{
    Window().reset();
}

void InstallConfirmFilesWindow(const QString &AIniName)
{
    // The name is captured by value because the handler lives on after this call. The window
    // itself is created at the first confirmation and not here.
    SetConfirmFileListHandler([AIniName](const TConfirmRequest &ARequest, TFileTransferList &AFileList) {
        return ConfirmFilesWindow(AIniName).Execute(ARequest, AFileList);
    });
}

} // namespace vl
