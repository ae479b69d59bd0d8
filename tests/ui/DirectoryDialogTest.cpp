/*
 * Works the folder dialog and the files dialog through their control states, with no window, on
 * temporary folders, and checks the tree path, the text, the buttons, the messages and what is
 * left on the disk. TOpenDialog prepares a dialog and hands it to the test at once; tests of
 * results call Execute or SelectDirectory, which pass the dialog to the script set in
 * TScriptedDirViews. Deletion tests also set an answer for the question before they click the menu
 * item, because the answer is needed while that click runs.
 */
#include "ui/DirDialogViews.h"
#include "ui/DirectoryDialog.h"
#include "ui/FilesDialog.h"

#include "common/TestUtils.h"
#include "core/FakeVolumes.h"
#include "ListTestViews.h"

#include "core/IniFile.h"
#include "core/ShellUtils.h"
#include "platform/Shell.h"

#include <QDir>
#include <QFileInfo>

#include <QScopeGuard>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace vl;
using namespace Qt::StringLiterals;
using vl::test::MakeTempDir;
using vl::test::TRecordingMessages;
using vl::test::TScriptedViews;

namespace {

// Runs the test's script on the dialogs instead of showing them.
class TScriptedDirViews : public IDirDialogViews {
public:
    // Registers this object for the whole process, and the destructor leaves none registered. Keep
    // one alive at a time: the end of a second one would also cut off the first.
    TScriptedDirViews() { SetDirDialogViews(this); }
    ~TScriptedDirViews() override { SetDirDialogViews(nullptr); }

    // May be set anew between runs; while empty, the dialog returns without any user action.
    std::function<void(TShellDirDialog &)> OnDir;
    std::function<void(TShowFilesDialog &)> OnFiles;
    // Counts calls with or without a script, so 0 shows that the dialog was not reached.
    int FilesShown = 0;

    void ExecuteShellDirDialog(TShellDirDialog &D) override
    {
        // Calling an empty std::function throws, hence the test before the call.
        if (OnDir)
            OnDir(D);
    }
    void ExecuteShowFiles(TShowFilesDialog &D) override
    {
        ++FilesShown;
        if (OnFiles)
            OnFiles(D);
    }
};

// Makes missing parents too and succeeds for a folder that exists, so it can be called again for
// the same path.
QString MakeDir(const QString &APath)
{
    EXPECT_TRUE(QDir().mkpath(APath)) << APath.toStdString();
    return APath;
}

// isDir follows a link and is true for a link to a folder; the second test leaves such links out,
// so a true result means a real folder.
bool IsDir(const QString &APath)
{
    return QFileInfo(APath).isDir() && !QFileInfo(APath).isSymLink();
}

// exists follows a link and is false for a dangling one. With isSymLink added, a false result
// means that neither a file nor a link has this name.
bool Exists(const QString &APath)
{
    return QFileInfo(APath).exists() || QFileInfo(APath).isSymLink();
}

// The target comes first, as in ::symlink.
void SymLink(const QString &ATarget, const QString &ALink)
{
    ASSERT_EQ(::symlink(ATarget.toUtf8().constData(), ALink.toUtf8().constData()), 0);
}

// The user's documents folder, made to exist.
QString Documents()
{
    return MakeDir(QDir::homePath() + u"/Documents"_s);
}

// A dialog set up on Dir (nothing shown), as it is while open.
struct TOpenDialog {
    TShellDirDialog D;
    explicit TOpenDialog(const QString &ADir, const QString &AHome = QString(), bool AFileView = false)
    {
        // Prepare returns with the dialog ready, so a test can act and check step by step and no
        // views object is needed.
        D.Prepare(u"Pick"_s, false, AFileView, true, AHome, ADir);
    }
};

// A machine with "/" and two network shares mounted in a temporary folder:
// //nas/data (cifs) and files:/export/backup (nfs4).
struct TNetworkMachine {
    // Members are built in the order they stand: Volumes must stay last, because its text contains
    // the paths of Nas and Nfs.
    QString Base = MakeTempDir(u"net"_s);
    QString Nas = MakeDir(Base + u"/nas"_s);
    QString Nfs = MakeDir(Base + u"/nfs"_s);
    // Lines in the form of the kernel's mountinfo table: the fifth field is the mount point, and
    // after the lone dash come the file system type and the source. Both shares name 22, the root
    // mount, as their parent.
    test::TFakeVolumes Volumes{("22 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw\n"
                                "33 22 0:50 / "
                                + Nas.toUtf8() + " rw shared:12 - cifs //nas/data rw\n"
                                "34 22 0:51 / "
                                + Nfs.toUtf8() + " rw shared:13 - nfs4 files:/export/backup rw\n")};
};

} // namespace

// ---- Path rules -------------------------------------------------------------

TEST(ShellFoldersTest, TreeBaseIsTheFolderAboveTheTopNodes)
{
    // The base lies above every top node, not just at their common part: /mnt/a and /mnt/a/b give
    // /mnt, since /mnt/a is a node itself. Nodes in unrelated places meet at "/". For "/" alone,
    // or for no node, the base is empty.
    struct Case {
        QStringList tops;
        QString base;
    } cases[] = {
        {{u"/"_s}, QString()},
        {{u"/home/ann/Documents"_s}, u"/home/ann"_s},
        {{u"/mnt/a"_s, u"/mnt/b"_s}, u"/mnt"_s},
        {{u"/mnt/a"_s, u"/mnt/a/b"_s}, u"/mnt"_s},
        {{u"/mnt/nas"_s, u"/run/user/0/gvfs/x"_s}, u"/"_s},
        {{u"/mnt"_s}, u"/"_s},
        {{}, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ShellTreeBase(c.tops), c.base) << c.tops.join(u' ').toStdString();
}

TEST(ShellFoldersTest, PathsWithinAFolderCompareByWholeElements)
{
    EXPECT_TRUE(IsPathWithin(u"/a/b"_s, u"/a"_s));
    EXPECT_TRUE(IsPathWithin(u"/a"_s, u"/a"_s));
    EXPECT_TRUE(IsPathWithin(u"/a"_s, u"/"_s));
    // The text "/ab" begins with "/a", but its first element is another name, so comparing by
    // prefix would be wrong here.
    EXPECT_FALSE(IsPathWithin(u"/ab"_s, u"/a"_s));
    EXPECT_FALSE(IsPathWithin(u"/a"_s, u"/a/b"_s));
    // All trailing slashes go, except that a path of nothing but slashes stays "/".
    EXPECT_EQ(FolderPath(u"/a/b//"_s), u"/a/b"_s);
    EXPECT_EQ(FolderPath(u"///"_s), u"/"_s);
    // A relative path names no local folder and gives an empty string.
    EXPECT_EQ(LocalFolderOf(u"relative/dir"_s), QString());
}

TEST(ShellFoldersTest, NetworkFormOfFoldersOnMountedShares)
{
    TNetworkMachine m;
    // The server and the share are read from the folder's name, so a plain folder is enough here:
    // server=box,share=pub becomes //box/pub.
    const QString gvfs = MakeDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/gvfs/smb-share:server=box,share=pub"_s);
    // The share stays mounted for this test only: later tests of the process
    // see the same runtime folder.
    const auto unmount = qScopeGuard([&] { QDir(gvfs).removeRecursively(); });
    // The mount point is replaced by the source of the mount and the rest is kept: Nas +
    // "/photos/2024" becomes //nas/data/photos/2024.
    EXPECT_EQ(NetworkPathOf(m.Nas + u"/photos/2024"_s), u"//nas/data/photos/2024"_s);
    EXPECT_EQ(NetworkPathOf(m.Nas), u"//nas/data"_s);
    // The colon form of an NFS source turns into the same double slash form: files:/export/backup
    // becomes //files/export/backup.
    EXPECT_EQ(NetworkPathOf(m.Nfs + u"/x"_s), u"//files/export/backup/x"_s);
    EXPECT_EQ(NetworkPathOf(gvfs + u"/docs"_s), u"//box/pub/docs"_s);
    // Base holds both mount points but lies on no share itself, so it has no network form.
    EXPECT_EQ(NetworkPathOf(m.Base), QString());
    // Shares from the mount table come first, in table order, then the gvfs folder.
    EXPECT_EQ(NetworkFolders(), (QStringList{m.Nas, m.Nfs, gvfs}));
}

// ---- Opening --------------------------------------------------------------------

TEST(DirectoryDialogTest, OpensOnTheFolderWithTheComputerRootAndItsFreeSpace)
{
    test::TFakeVolumes volumes("22 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw\n");
    // 3 * 512 MiB are 1536 MiB, shown as 1.50 GiB; the total is 10 GiB. The 0 returned reports
    // success.
    volumes.SetDiskSpace([](const QString &, int64_t &freeBytes, int64_t &totalBytes) -> uint32_t {
        freeBytes = 3 * 512 * 1024 * 1024LL;
        totalBytes = 10 * 1024 * 1024 * 1024LL;
        return 0;
    });
    const QString dir = MakeTempDir(u"open"_s);
    // The path is given with a trailing slash; the tree and the text both show it without.
    TOpenDialog o(dir + u"/"_s);
    EXPECT_EQ(o.D.Form.Caption(), u"Pick"_s);
    EXPECT_EQ(o.D.ShellTreeView.Root(), TShellRoot::rfMyComputer);
    EXPECT_TRUE(o.D.rbComputer.Checked());
    EXPECT_EQ(o.D.ShellTreeView.Path(), dir);
    EXPECT_EQ(o.D.cbxSelectedDir.Text(), dir);
    EXPECT_TRUE(o.D.btbOK.Enabled());
    EXPECT_EQ(o.D.laVolHint.Caption(), u"1.50 GiB free of 10.00 GiB"_s);
    // No default folder was given and the file view was not allowed, so the controls for both stay
    // hidden.
    EXPECT_FALSE(o.D.btnDefault.Visible());
    EXPECT_FALSE(o.D.cbxFiles.Visible());
}

TEST(DirectoryDialogTest, AMissingFolderOpensTheDocumentsFolder)
{
    const QString documents = Documents();
    // The parent exists and the last element does not. The dialog goes to the documents folder,
    // not to the nearest folder that exists.
    TOpenDialog o(MakeTempDir(u"m"_s) + u"/missing"_s);
    EXPECT_EQ(o.D.ShellTreeView.Path(), documents);
    EXPECT_EQ(o.D.cbxSelectedDir.Text(), documents);
    EXPECT_TRUE(o.D.rbComputer.Checked());
}

TEST(DirectoryDialogTest, NoFolderAndNoDefaultOpensTheDesktopWithNothingSelected)
{
    // Braces are needed: with round brackets this line would declare a function.
    TOpenDialog o{QString()};
    EXPECT_EQ(o.D.ShellTreeView.Root(), TShellRoot::rfDesktop);
    EXPECT_TRUE(o.D.rbDesktop.Checked());
    EXPECT_FALSE(o.D.rbComputer.Checked());
    EXPECT_EQ(o.D.ShellTreeView.Path(), QString());
    EXPECT_EQ(o.D.cbxSelectedDir.Text(), QString());
    EXPECT_FALSE(o.D.btbOK.Enabled());

    // With a default folder, that one opens, and its button shows.
    const QString home = MakeTempDir(u"home"_s);
    // The first argument, the folder to open, is empty, so the second one decides.
    TOpenDialog d(QString(), home);
    EXPECT_EQ(d.D.ShellTreeView.Path(), home);
    EXPECT_TRUE(d.D.btnDefault.Visible());
    EXPECT_EQ(d.D.btnDefault.Hint(), u"Default: "_s + home);
}

TEST(DirectoryDialogTest, ANetworkPathOpensWithTheNetworkRootInNetworkForm)
{
    TNetworkMachine m;
    // The folder must exist on the mounted share, or the dialog would not open on it.
    MakeDir(m.Nas + u"/photos"_s);
    TOpenDialog o(u"//nas/data/photos/"_s);
    EXPECT_EQ(o.D.ShellTreeView.Root(), TShellRoot::rfNetwork);
    EXPECT_TRUE(o.D.rbNetwork.Checked());
    EXPECT_FALSE(o.D.rbComputer.Checked());
    EXPECT_EQ(o.D.ShellTreeView.TopFolders(), (QStringList{m.Nas, m.Nfs}));
    // The tree keeps the local path under the mount point, while the text shows the network form.
    // Tests of the network root have to compare the two separately.
    EXPECT_EQ(o.D.ShellTreeView.Path(), m.Nas + u"/photos"_s);
    EXPECT_EQ(o.D.cbxSelectedDir.Text(), u"//nas/data/photos"_s);

    // The Computer root shows the same folder by its local path.
    o.D.rbComputer.UserClick();
    EXPECT_EQ(o.D.ShellTreeView.Path(), m.Nas + u"/photos"_s);
    EXPECT_EQ(o.D.cbxSelectedDir.Text(), m.Nas + u"/photos"_s);
}

TEST(DirectoryDialogTest, AFolderWithATargetLinkNamesItsTarget)
{
    const QString dir = MakeTempDir(u"shortcut"_s);
    const QString target = MakeDir(dir + u"/real place"_s);
    const QString shortcut = MakeDir(dir + u"/shortcut"_s);
    // The link file lies inside the folder under the name target.lnk; that file makes the folder
    // stand for another one.
    ASSERT_EQ(CreateShellLinkSimple(shortcut + u"/target.lnk"_s, target, QString(), QString(), QString(), false), S_OK);
    TOpenDialog o(dir);
    o.D.ShellTreeView.UserSelect(shortcut);
    // The text names the target, while the tree stays on the folder the user selected.
    EXPECT_EQ(o.D.cbxSelectedDir.Text(), target);
    EXPECT_EQ(o.D.ShellTreeView.Path(), shortcut);
}

// ---- Results --------------------------------------------------------------------

TEST(DirectoryDialogTest, OkGivesTheFolderWithExactlyOneTrailingDelimiter)
{
    const QString dir = MakeTempDir(u"ok"_s);
    TScriptedDirViews views;
    // Two slashes shrink to one, a missing one is added, and "/" stays as it is instead of
    // becoming "//".
    for (const QString &typed : {dir + u"//"_s, dir, u"/"_s}) {
        TShellDirDialog d;
        views.OnDir = [&](TShellDirDialog &D) {
            D.cbxSelectedDir.UserEdit(typed);
            EXPECT_TRUE(D.btbOK.UserClick());
        };
        // The start value is no existing folder, so a correct result can come only from the text
        // typed in the script.
        QString result = u"unchanged"_s;
        EXPECT_TRUE(d.Execute(u"t"_s, false, false, true, QString(), result));
        EXPECT_EQ(result, typed == u"/"_s ? u"/"_s : dir + u"/"_s);
    }
}

TEST(DirectoryDialogTest, CancelAndNoDisplayLeaveTheFolderUnchanged)
{
    const QString dir = MakeTempDir(u"c"_s);
    QString result = dir;
    {
        TScriptedDirViews views;
        // This run ends with OK and leaves that result in the shared dialog, which the runs below
        // must not take for their own.
        views.OnDir = [&](TShellDirDialog &D) { D.btbOK.UserClick(); };
        EXPECT_TRUE(SelectDirectory(u"t"_s, false, false, QString(), result));
        EXPECT_EQ(result, dir + u"/"_s);
        // Another folder is typed before Cancel, so a dialog that copied its text back in any case
        // would change the result.
        views.OnDir = [&](TShellDirDialog &D) {
            D.cbxSelectedDir.UserEdit(QDir::homePath());
            D.btbCancel.UserClick();
        };
        EXPECT_FALSE(SelectDirectory(u"t"_s, false, false, QString(), result));
        EXPECT_EQ(result, dir + u"/"_s);
    }
    // Headless: nothing shows and nothing is chosen, though the one dialog
    // ended with OK before.
    EXPECT_FALSE(SelectDirectory(u"t"_s, false, false, QString(), result));
    EXPECT_EQ(result, dir + u"/"_s);
    // SelectDirectory keeps its dialog between calls; freeing it keeps this history from reaching
    // later tests.
    FreeShellDirDialog();
}

TEST(DirectoryDialogTest, TypingMovesTheTreeOnlyToExistingFoldersAndKeepsTheText)
{
    const QString dir = MakeTempDir(u"typing"_s);
    const QString sub = MakeDir(dir + u"/sub"_s);
    TOpenDialog o(dir);
    // "su" is the beginning of an existing name. The text is neither completed nor cleared, the
    // tree stays, and OK is disabled until the text names a folder.
    o.D.cbxSelectedDir.UserEdit(dir + u"/su"_s);
    EXPECT_EQ(o.D.cbxSelectedDir.Text(), dir + u"/su"_s);
    EXPECT_EQ(o.D.ShellTreeView.Path(), dir);
    EXPECT_FALSE(o.D.btbOK.Enabled());
    // The trailing slash stays in the text, while the tree path is compared without it.
    o.D.cbxSelectedDir.UserEdit(sub + u"/"_s);
    EXPECT_EQ(o.D.cbxSelectedDir.Text(), sub + u"/"_s);
    EXPECT_EQ(o.D.ShellTreeView.Path(), sub);
    EXPECT_TRUE(o.D.btbOK.Enabled());
    // Enter closes with OK only while OK is enabled, and adds no history.
    o.D.cbxSelectedDir.UserEdit(dir + u"/nothing"_s);
    // False means that the key was not taken, so the modal result stays mrNone.
    EXPECT_FALSE(o.D.KeyDown(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(o.D.ModalResult(), mrNone);
    o.D.cbxSelectedDir.UserEdit(sub);
    EXPECT_TRUE(o.D.KeyDown(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(o.D.ModalResult(), mrOk);
    EXPECT_TRUE(o.D.DirList().IsEmpty());
}

// ---- History and settings -------------------------------------------------------

TEST(DirectoryDialogTest, HistoryKeepsFifteenNewestFirstAndTakesTheNewSpelling)
{
    const QString base = MakeTempDir(u"hist"_s);
    // One dialog serves all rounds, because the history lives in it.
    TShellDirDialog d;
    TScriptedDirViews views;
    auto choose = [&](const QString &AFolder) {
        // The script refers to AFolder, which lives as long as this call; choose sets a new script
        // each time.
        views.OnDir = [&](TShellDirDialog &D) {
            D.cbxSelectedDir.UserEdit(AFolder);
            D.btbOK.UserClick();
        };
        QString result;
        // A failed ASSERT leaves the lambda, not the test, so the counts below would report the
        // failure as well.
        ASSERT_TRUE(d.Execute(u"t"_s, false, false, true, QString(), result));
    };
    for (int i = 0; i < 16; ++i)
        choose(MakeDir(base + u"/d%1"_s.arg(i)));
    // Sixteen folders, d0 to d15, go into fifteen places: d0, the oldest, falls out, so d1 is
    // last.
    ASSERT_EQ(d.DirList().Count(), 15);
    EXPECT_EQ(d.DirList().Strings(0), base + u"/d15"_s);
    EXPECT_EQ(d.DirList().Strings(14), base + u"/d1"_s);

    // D3 is a folder of its own on the disk, but the history ignores case: the entry d3 is
    // replaced and moved to the front, and the count stays 15.
    choose(MakeDir(base + u"/D3"_s));
    EXPECT_EQ(d.DirList().Count(), 15);
    EXPECT_EQ(d.DirList().Strings(0), base + u"/D3"_s);
    EXPECT_EQ(d.DirList().IndexOf(base + u"/d3"_s), 0); // one entry, new spelling
    // The drop-down has to follow the history after each choice.
    EXPECT_EQ(d.cbxSelectedDir.Items(), d.DirList().Texts());
    EXPECT_TRUE(d.HistoryDropDown());
}

TEST(DirectoryDialogTest, SettingsComeFromAndGoBackToTheIniSection)
{
    const QString dir = MakeTempDir(u"ini"_s);
    const QString ini = dir + u"/Velkor.ini"_s;
    // History1 is empty on purpose, and Stale is a key the dialog does not write.
    test::WriteBytes(ini, "[Directories]\nHistory0=/a\nHistory1=\nHistory2=/b\nTop=120\nLeft=80\nHeight=500\n"
                          "DirWidth=250\nFileWidth=310\nFileview=1\nStale=x\n[Other]\nKeep=1\n");
    TShellDirDialog d;
    d.LoadFromIni(ini, u"Directories"_s);
    // An empty entry is skipped and does not end the list, so /b from History2 is still read.
    EXPECT_EQ(d.DirList().Texts(), (QStringList{u"/a"_s, u"/b"_s}));
    EXPECT_EQ(d.Top, 120);
    EXPECT_EQ(d.Left, 80);
    EXPECT_EQ(d.Height, 500);
    EXPECT_EQ(d.DirWidth, 250);
    EXPECT_EQ(d.FileWidth, 310);
    EXPECT_TRUE(d.cbxFiles.Checked());

    // The file pane opens as stored when the caller allows it.
    d.Prepare(u"t"_s, false, true, true, QString(), dir);
    // Two things must agree: Fileview=1 from the settings and the third argument, by which the
    // caller allows the pane.
    EXPECT_TRUE(d.FileViewOn());
    EXPECT_EQ(d.ShellListView.Folder(), dir);
    // A point takes x first: Left=80, then Top=120.
    EXPECT_EQ(d.Position, QPoint(80, 120));

    // The saved Top is 50 after this, not the 120 that was loaded.
    d.ResetPosition();
    d.Height = 460;
    d.cbxFiles.UserClick();
    EXPECT_FALSE(d.FileViewOn());
    d.FormClose();
    // Reads the file again, so the checks see what FormClose wrote and not what the dialog holds
    // in memory.
    const TMemIniFile saved(ini);
    // The section is written anew: Stale is gone, and the two entries left are numbered without a
    // gap, so /b moves from History2 to History1. The section Other is untouched.
    EXPECT_EQ(saved.ReadSection(u"Directories"_s),
              (QStringList{u"History0"_s, u"History1"_s, u"Top"_s, u"Left"_s, u"Height"_s, u"DirWidth"_s,
                           u"FileWidth"_s, u"Fileview"_s}));
    EXPECT_EQ(saved.ReadString(u"Directories"_s, u"History1"_s, QString()), u"/b"_s);
    EXPECT_EQ(saved.ReadInteger(u"Directories"_s, u"Top"_s, 0), 50);
    EXPECT_EQ(saved.ReadInteger(u"Directories"_s, u"Height"_s, 0), 460);
    EXPECT_FALSE(saved.ReadBool(u"Directories"_s, u"Fileview"_s, true));
    EXPECT_EQ(saved.ReadString(u"Other"_s, u"Keep"_s, QString()), u"1"_s);

    // A top of 0 centres the window.
    test::WriteBytes(ini, "[Directories]\nTop=0\nLeft=80\n");
    // Left=80 is still in the file here but has no effect while the top is 0.
    d.LoadFromIni(ini, u"Directories"_s);
    d.Prepare(u"t"_s, false, false, true, QString(), dir);
    EXPECT_EQ(d.Position, kDefaultPos);
}

// ---- Moving in the tree -----------------------------------------------------------

TEST(DirectoryDialogTest, UpClimbsToTheParentButNotOntoARootNode)
{
    const QString documents = Documents();
    // Two levels below the documents folder, so that going up ends inside it and not on the root
    // node.
    const QString inner = MakeDir(documents + u"/a/b"_s);
    TOpenDialog o(inner);

    // Below the documents root: up leaves that root for the computer.
    o.D.rbDocuments.UserClick();
    EXPECT_EQ(o.D.ShellTreeView.Root(), TShellRoot::rfPersonal);
    EXPECT_EQ(o.D.ShellTreeView.Path(), inner);
    o.D.btnUp.UserClick();
    EXPECT_EQ(o.D.ShellTreeView.Root(), TShellRoot::rfMyComputer);
    EXPECT_TRUE(o.D.rbComputer.Checked());
    EXPECT_EQ(o.D.ShellTreeView.Path(), documents + u"/a"_s);
    EXPECT_EQ(o.D.cbxSelectedDir.Text(), documents + u"/a"_s);

    // A root whose node is a folder: its child does not climb onto it.
    o.D.KeyDown(Qt::Key_T, Qt::AltModifier);
    ASSERT_EQ(o.D.ShellTreeView.Root(), TShellRoot::rfDesktop);
    const QString desktop = o.D.ShellTreeView.TopFolders().value(0);
    const QString child = MakeDir(desktop + u"/child"_s);
    o.D.ShellTreeView.UserSelect(child);
    o.D.btnUp.UserClick();
    // Nothing moves: the parent is the root node, and going up from a child does not select that
    // node.
    EXPECT_EQ(o.D.ShellTreeView.Path(), child);
    // The root node itself: up goes to the computer root.
    o.D.ShellTreeView.UserSelect(desktop);
    // On the root node itself the same button leaves the root: the path stays and the tree changes
    // to the computer root.
    o.D.btnUp.UserClick();
    EXPECT_EQ(o.D.ShellTreeView.Root(), TShellRoot::rfMyComputer);
    EXPECT_EQ(o.D.ShellTreeView.Path(), desktop);

    // The computer root climbs up to "/" and stays there.
    o.D.ShellTreeView.UserSelect(u"/tmp"_s);
    o.D.btnUp.UserClick();
    EXPECT_EQ(o.D.ShellTreeView.Path(), u"/"_s);
    // "/" has no parent, so a second click changes nothing.
    o.D.btnUp.UserClick();
    EXPECT_EQ(o.D.ShellTreeView.Path(), u"/"_s);
}

TEST(DirectoryDialogTest, AMissingDefaultFolderIsReportedAndLeavesTheHistory)
{
    TRecordingMessages messages;
    const QString dir = MakeTempDir(u"def"_s);
    const QString gone = MakeDir(dir + u"/gone"_s);
    TScriptedDirViews views;
    TShellDirDialog d;
    // Chooses the folder once while it exists, which puts it into the history; afterwards it is
    // removed from the disk.
    views.OnDir = [&](TShellDirDialog &D) {
        D.cbxSelectedDir.UserEdit(gone);
        D.btbOK.UserClick();
    };
    QString result;
    d.Execute(u"t"_s, false, false, true, gone, result);
    ASSERT_EQ(d.DirList().Texts(), QStringList{gone});
    ASSERT_TRUE(QDir(gone).removeRecursively());

    // Opens on another folder that exists, so the missing default is not touched before Alt+H asks
    // for it.
    d.Prepare(u"t"_s, false, false, true, gone, dir);
    // The key counts as handled although the folder is missing; the message tells the user.
    EXPECT_TRUE(d.KeyDown(Qt::Key_H, Qt::AltModifier));
    EXPECT_EQ(messages.Texts, QStringList{u"Directory not found:\r\n"_s + gone + u"!"_s});
    // The report also takes the missing folder out of the history, where it was the one entry.
    EXPECT_TRUE(d.DirList().IsEmpty());
}

// ---- New folders ------------------------------------------------------------------

TEST(DirectoryDialogTest, NewFolderCreatesEveryLevelAndSelectsIt)
{
    TRecordingMessages messages;
    TScriptedViews input;
    const QString dir = MakeTempDir(u"new"_s);
    TOpenDialog o(dir);
    // One answer with two new levels and a space in the name: both a and "b c" have to be made.
    input.InputAnswers = {u"a/b c"_s};
    o.D.btnNew.UserClick();
    EXPECT_TRUE(IsDir(dir + u"/a/b c"_s));
    EXPECT_EQ(o.D.ShellTreeView.Path(), dir + u"/a/b c"_s);
    EXPECT_EQ(o.D.cbxSelectedDir.Text(), dir + u"/a/b c"_s);
    EXPECT_TRUE(messages.Texts.isEmpty());
}

TEST(DirectoryDialogTest, NewFolderRefusesNamesOutsideTheFolderAndReportsFailures)
{
    const QString dir = MakeTempDir(u"bad"_s);
    test::WriteBytes(dir + u"/file"_s, "x");
    // An empty name does nothing. "x/../../y" would end beside dir: x/.. is dir again, and the
    // next .. leaves it. "file/sub" stays inside but fails, because a file stands where a folder
    // is needed.
    struct Case {
        QString name;
        QString error; // empty: nothing happens
    } cases[] = {
        {u""_s, QString()},
        {u".."_s, dir + u"/.."_s},
        {u"x/../../y"_s, dir + u"/x/../../y"_s},
        {u"file/sub"_s, dir + u"/file/sub"_s},
    };
    for (const Case &c : cases) {
        // New for each case, so the messages of one case do not add to the next.
        TRecordingMessages messages;
        TScriptedViews input;
        TOpenDialog o(dir);
        input.InputAnswers = {c.name};
        o.D.itmCreate->Click();
        // The message shows the folder joined with the name as typed, with its dots not resolved.
        const QStringList expected =
            c.error.isEmpty() ? QStringList() : QStringList{u"Could not create directory:\r\n"_s + c.error + u"!"_s};
        EXPECT_EQ(messages.Texts, expected) << c.name.toStdString();
        EXPECT_EQ(o.D.ShellTreeView.Path(), dir);
    }
    // The place that "x/../../y" would have reached.
    EXPECT_FALSE(Exists(QFileInfo(dir).path() + u"/y"_s));
    // The folder holds just the file, so a refused name leaves no part behind, not even the x on
    // its way.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"file"_s});

    // Nothing selected: there is no place to ask for.
    TScriptedViews input;
    // No folder is selected here, so the button must not even ask for a name.
    TOpenDialog desktop{QString()};
    desktop.D.btnNew.UserClick();
    EXPECT_TRUE(input.InputPositions.isEmpty());
}

// ---- Deleting ---------------------------------------------------------------------

namespace {

// parent/victim with a read-only file and a subfolder, and a sibling.
struct TDeleteFixture {
    // Parent must stay first, because the two other paths are made from it. Victim holds two
    // folders, itself and sub, and two files, which are the counts the message reports.
    QString Parent = MakeTempDir(u"del"_s);
    QString Victim = MakeDir(Parent + u"/victim"_s);
    QString Sibling = MakeDir(Parent + u"/sibling"_s);
    TDeleteFixture()
    {
        MakeDir(Victim + u"/sub"_s);
        // The file is made read-only after it is written. Removing it depends on the rights of its
        // folder, so deletion must not fail on it.
        test::WriteBytes(Victim + u"/ro.txt"_s, "r");
        ::chmod((Victim + u"/ro.txt"_s).toUtf8().constData(), 0444);
        test::WriteBytes(Victim + u"/sub/f"_s, "f");
        test::WriteBytes(Sibling + u"/keep"_s, "k");
    }
};

// Answers the delete question with button AChoice (-1: cancel).
void AnswerDelete(TScriptedViews &AViews, int AChoice, QString *AQuestion = nullptr)
{
    // The script keeps copies of the number and the pointer, so the string behind AQuestion must
    // outlive the views. Button 0 deletes definitely and button 1 moves to the Trash.
    AViews.OnSelectDialog = [AChoice, AQuestion](TSelectDialog &D) {
        if (AQuestion)
            *AQuestion = D.Form.Caption() + u'|' + D.stCaption.Caption();
        (AChoice < 0 ? D.CancelBtn() : *D.Buttons[size_t(AChoice)]).Click();
    };
}

} // namespace

TEST(DirectoryDialogTest, DeleteDefinitelyActsOnTheFolderTakenBeforeTheTreeMovesUp)
{
    TDeleteFixture f;
    TRecordingMessages messages;
    TScriptedViews views;
    QString question;
    AnswerDelete(views, 0, &question);
    TOpenDialog o(f.Victim);
    o.D.itmDelete->Click();

    EXPECT_EQ(question, u"Delete directory|Delete \""_s + f.Victim + u"\""_s);
    EXPECT_FALSE(Exists(f.Victim));
    EXPECT_TRUE(IsDir(f.Parent));
    EXPECT_EQ(test::ReadBytes(f.Sibling + u"/keep"_s), "k");
    // The tree has left the deleted folder for its parent. The folder to delete must be noted
    // before that move, or the parent and the sibling would go instead.
    EXPECT_EQ(o.D.ShellTreeView.Path(), f.Parent);
    EXPECT_EQ(messages.Texts, QStringList{u"2 directories with 2 files deleted!"_s});
}

TEST(DirectoryDialogTest, DeletingALinkToAFolderRemovesTheLinkOnly)
{
    // Both ways of deleting must treat the link itself as the thing to remove: 0 definitely, 1
    // into the Trash.
    for (int choice : {0, 1}) {
        const QString dir = MakeTempDir(u"link"_s);
        const QString target = MakeDir(dir + u"/target"_s);
        test::WriteBytes(target + u"/precious"_s, "p");
        MakeDir(target + u"/inner"_s);
        SymLink(target, dir + u"/link"_s);
        TRecordingMessages messages;
        TScriptedViews views;
        AnswerDelete(views, choice);
        TOpenDialog o(dir + u"/link"_s);
        // Fatal, because a tree that stood on the target would make the next click delete another
        // folder.
        ASSERT_EQ(o.D.ShellTreeView.Path(), dir + u"/link"_s);
        o.D.itmDelete->Click();

        EXPECT_FALSE(Exists(dir + u"/link"_s)) << choice;
        EXPECT_EQ(test::ReadBytes(target + u"/precious"_s), "p") << choice;
        EXPECT_TRUE(IsDir(target + u"/inner"_s)) << choice;
        EXPECT_EQ(o.D.ShellTreeView.Path(), dir);
        if (choice == 1) {
            // In the Trash as the link it was.
            const QString trashed = XdgDataHome() + u"/Trash/files/link"_s;
            EXPECT_TRUE(QFileInfo(trashed).isSymLink());
            EXPECT_EQ(messages.Texts, QStringList{dir + u"/link moved to Trash!"_s});
        } else {
            // The link counts as one directory with no files, which also shows that nothing behind
            // it was counted.
            EXPECT_EQ(messages.Texts, QStringList{u"1 directories with 0 files deleted!"_s});
        }
    }
}

TEST(DirectoryDialogTest, DeleteToTheTrashKeepsTheTreeThereAndCancelDeletesNothing)
{
    TDeleteFixture f;
    {
        TRecordingMessages messages;
        TScriptedViews views;
        // Cancel comes first on the same fixture, since it must leave the folder complete for the
        // second half.
        AnswerDelete(views, -1);
        TOpenDialog o(f.Victim);
        o.D.itmDelete->Click();
        EXPECT_TRUE(IsDir(f.Victim + u"/sub"_s));
        EXPECT_EQ(o.D.ShellTreeView.Path(), f.Victim);
        EXPECT_TRUE(messages.Texts.isEmpty());
    }
    TRecordingMessages messages;
    TScriptedViews views;
    AnswerDelete(views, 1);
    TOpenDialog o(f.Victim);
    o.D.itmDelete->Click();
    EXPECT_FALSE(Exists(f.Victim));
    // A file two levels down shows that the folder was moved with its contents.
    EXPECT_EQ(test::ReadBytes(XdgDataHome() + u"/Trash/files/victim/sub/f"_s), "f");
    EXPECT_TRUE(IsDir(f.Sibling));
    EXPECT_EQ(messages.Texts, QStringList{f.Victim + u" moved to Trash!"_s});
}

TEST(DirectoryDialogTest, ALockedFileKeepsItsFoldersAndIsReported)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    TDeleteFixture f;
    const QString locked = MakeDir(f.Victim + u"/sub/locked"_s);
    test::WriteBytes(locked + u"/keep"_s, "keep");
    // The whole tree changes owner first; the locked folder is set back afterwards, since the
    // other order would undo it.
    test::ChownTree(f.Parent);
    // A folder the unprivileged user may not write, owned by someone else.
    ASSERT_EQ(::chown(locked.toUtf8().constData(), 0, 0), 0);
    // Others may enter and read the folder but not remove what is in it, so "keep" cannot be
    // deleted.
    ASSERT_EQ(::chmod(locked.toUtf8().constData(), 0755), 0);

    test::RunUnprivileged([&] {
        TRecordingMessages messages;
        TScriptedViews views;
        AnswerDelete(views, 0);
        TOpenDialog o(f.Victim);
        o.D.itmDelete->Click();
        EXPECT_EQ(messages.Texts, QStringList{u"Error deleting directory:\r\n"_s + f.Victim + u"!"_s});
    });
    // Deletion goes on past the failure: ro.txt and sub/f are gone, while locked, sub and the
    // folder itself stay because each still holds something.
    EXPECT_EQ(test::ReadBytes(locked + u"/keep"_s), "keep");
    EXPECT_TRUE(IsDir(f.Victim + u"/sub"_s));
    EXPECT_FALSE(Exists(f.Victim + u"/ro.txt"_s));
    EXPECT_FALSE(Exists(f.Victim + u"/sub/f"_s));
}

TEST(DirectoryDialogTest, DeleteFolderTreeCountsAndNeverFollowsLinks)
{
    const QString dir = MakeTempDir(u"tree"_s);
    const QString outside = MakeDir(dir + u"/outside"_s);
    test::WriteBytes(outside + u"/o"_s, "o");
    const QString base = MakeDir(dir + u"/base"_s);
    MakeDir(base + u"/a/b"_s);
    test::WriteBytes(base + u"/a/b/1"_s, "1");
    test::WriteBytes(base + u"/a/2"_s, "2");
    test::WriteBytes(base + u"/.hidden"_s, "3");
    SymLink(outside, base + u"/a/to-outside"_s);
    // Without write permission on b, an ordinary user cannot remove the file in it unless the mode
    // is changed first; no error is expected all the same.
    ASSERT_EQ(::chmod((base + u"/a/b"_s).toUtf8().constData(), 0555), 0);

    int errors = 0, files = 0, folders = 0;
    // The empty sub path means the base itself, and false keeps that folder: its contents go and
    // it stays.
    DeleteFolderTreeCounted(base, QString(), false, errors, files, folders);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(files, 4);   // three files and the link
    EXPECT_EQ(folders, 2); // a/b and a; the base stays
    EXPECT_TRUE(IsDir(base));
    // Hidden is needed in the filter, or a .hidden left behind would go unnoticed.
    EXPECT_TRUE(QDir(base).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    EXPECT_EQ(test::ReadBytes(outside + u"/o"_s), "o");

    // A missing folder changes nothing; a sub path names a folder below.
    DeleteFolderTreeCounted(dir, u"missing"_s, true, errors, files, folders);
    MakeDir(dir + u"/x/y"_s);
    // The counters run on from the calls above: 2 folders before, plus x/y and x, make 4. Although
    // the flag is false, x goes too, as it is named by the sub path.
    DeleteFolderTreeCounted(dir, u"x"_s, false, errors, files, folders);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(folders, 4);
    EXPECT_FALSE(Exists(dir + u"/x"_s));
}

TEST(DirectoryDialogTest, TheRootAndTheHomeFolderWithItsParentsOfferNoDeletion)
{
    const QString home = QDir::homePath();
    test::WriteBytes(home + u"/precious"_s, "p");
    for (const QString &folder : {u"/"_s, home, QFileInfo(home).path()}) {
        TScriptedViews views;
        int asked = 0;
        // Set so that a question which should not appear is counted and answered.
        views.OnSelectDialog = [&](TSelectDialog &D) {
            ++asked;
            D.Buttons[0]->Click();
        };
        TOpenDialog o(folder);
        ASSERT_EQ(o.D.ShellTreeView.Path(), folder);
        // Opening the menu sets which items are enabled, so it has to come before the checks.
        o.D.PopupMenuPopup();
        EXPECT_FALSE(o.D.itmDelete->Enabled()) << folder.toStdString();
        EXPECT_TRUE(o.D.itmCreate->Enabled());
        // Even a click made in code asks nothing for these folders.
        o.D.itmDelete->Click();
        EXPECT_EQ(asked, 0) << folder.toStdString();
    }
    EXPECT_EQ(test::ReadBytes(home + u"/precious"_s), "p");
}

TEST(DirectoryDialogTest, AFolderReplacedWhileAskedIsNotDeleted)
{
    for (int choice : {0, 1}) {
        TDeleteFixture f;
        TRecordingMessages messages;
        TScriptedViews views;
        // Runs while the question is open, after the dialog took the folder. From here the same
        // path names another folder, so the path alone cannot tell what may be deleted.
        views.OnSelectDialog = [&](TSelectDialog &D) {
            // Meanwhile the folder is renamed and another takes its name.
            ASSERT_TRUE(QDir().rename(f.Victim, f.Parent + u"/renamed"_s));
            MakeDir(f.Victim);
            test::WriteBytes(f.Victim + u"/new"_s, "n");
            D.Buttons[size_t(choice)]->Click();
        };
        TOpenDialog o(f.Victim);
        o.D.itmDelete->Click();
        // Neither folder loses a file: not the new one under the old name, nor the old one under
        // its new name.
        EXPECT_EQ(test::ReadBytes(f.Victim + u"/new"_s), "n") << choice;
        EXPECT_EQ(test::ReadBytes(f.Parent + u"/renamed/sub/f"_s), "f") << choice;
        EXPECT_EQ(messages.Texts, QStringList{u"Error deleting directory:\r\n"_s + f.Victim + u"!"_s}) << choice;
    }
}

namespace {

// Mounts in a mount namespace of this process's own, so nothing leaks to
// the machine; skips the test where that is not allowed.
class TPrivateMounts {
public:
    bool Ready()
    {
        // The result is kept for all objects of the class, so the process enters its own namespace
        // once. Private mounts keep changes from spreading to the machine.
        static const bool ready = ::unshare(CLONE_NEWNS) == 0
                               && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return ready;
    }
    // A bind mount passes a null type and a folder as its source. Only a mount that succeeded is
    // noted for the destructor.
    bool Mount(const char *AType, const QString &ASource, const QString &APoint, unsigned long AFlags = 0)
    {
        const QByteArray point = APoint.toUtf8();
        if (::mount(ASource.toUtf8().constData(), point.constData(), AType, AFlags, nullptr) != 0)
            return false;
        // Newest first, so a mount lying inside another one is released before it.
        FPoints.prepend(point);
        return true;
    }
    // MNT_DETACH takes a mount away even while something in it is still open.
    ~TPrivateMounts()
    {
        for (const QByteArray &point : FPoints)
            ::umount2(point.constData(), MNT_DETACH);
    }

private:
    QList<QByteArray> FPoints;
};

} // namespace

TEST(DirectoryDialogTest, DeletingDefinitelyStaysOnItsFileSystem)
{
    TPrivateMounts mounts;
    if (!mounts.Ready())
        GTEST_SKIP() << "needs the right to mount";
    const QString dir = MakeTempDir(u"mounts"_s);
    const QString outside = MakeDir(dir + u"/outside"_s);
    test::WriteBytes(outside + u"/o"_s, "o");
    const QString base = MakeDir(dir + u"/base"_s);
    test::WriteBytes(base + u"/f"_s, "f");
    const QString tmpfs = MakeDir(base + u"/a/tmpfs"_s);
    const QString bind = MakeDir(base + u"/a/bind"_s);
    ASSERT_TRUE(mounts.Mount("tmpfs", u"none"_s, tmpfs));
    test::WriteBytes(tmpfs + u"/t"_s, "t");
    // The bind mount shows a folder of the same file system, so device numbers alone would not
    // tell it from a plain folder.
    ASSERT_TRUE(mounts.Mount(nullptr, outside, bind, MS_BIND));

    int errors = 0, files = 0, folders = 0;
    DeleteFolderTreeCounted(base, QString(), true, errors, files, folders);
    // The one file counted is base/f; the two files behind the mounts are neither deleted nor
    // counted.
    EXPECT_EQ(errors, 4); // both mount points, and a and base that keep them
    EXPECT_EQ(files, 1);
    EXPECT_EQ(test::ReadBytes(tmpfs + u"/t"_s), "t");
    EXPECT_EQ(test::ReadBytes(outside + u"/o"_s), "o");

    // A mount point itself: nothing of what is mounted there goes.
    errors = files = folders = 0;
    DeleteFolderTreeCounted(tmpfs, QString(), true, errors, files, folders);
    DeleteFolderTreeCounted(bind, QString(), false, errors, files, folders);
    EXPECT_EQ(errors, 1);
    // Both counters start at 0 and only grow, so a sum of 0 means that both are 0.
    EXPECT_EQ(files + folders, 0);
    EXPECT_EQ(test::ReadBytes(tmpfs + u"/t"_s), "t");
    EXPECT_EQ(test::ReadBytes(outside + u"/o"_s), "o");
}

// ---- Files dialog -----------------------------------------------------------------

TEST(FilesDialogTest, AMissingDirectoryShowsOnlyTheErrorBox)
{
    TRecordingMessages messages;
    TScriptedDirViews views;
    const QString missing = MakeTempDir(u"f"_s) + u"/missing"_s;
    ShowDirectoryFiles(u"t"_s, missing);
    // The check for the directory comes before the dialog is shown, so the script is not reached.
    EXPECT_EQ(views.FilesShown, 0);
    EXPECT_EQ(messages.Texts, QStringList{u"Directory not found:\r\n"_s + missing + u"!"_s});
}

TEST(FilesDialogTest, UpIsEnabledOnlyBelowTheStartDirectory)
{
    const QString dir = MakeTempDir(u"files"_s);
    const QString deep = MakeDir(dir + u"/a/b"_s);
    TScriptedDirViews views;
    views.OnFiles = [&](TShowFilesDialog &D) {
        // An empty title gives the default caption; the second run below passes its own.
        EXPECT_EQ(D.Form.Caption(), u"Show files"_s);
        EXPECT_EQ(D.pnTop.Caption(), dir);
        EXPECT_EQ(D.lvFiles.Folder(), dir);
        EXPECT_EQ(D.lvFiles.Hint(), u"Directory: "_s + dir);
        EXPECT_FALSE(D.btnDirUp.Enabled());

        // Goes down one level at a time, so the button has two steps to climb back.
        EXPECT_TRUE(D.lvFiles.UserOpen(dir + u"/a"_s));
        EXPECT_TRUE(D.lvFiles.UserOpen(deep));
        EXPECT_EQ(D.pnTop.Caption(), deep);
        EXPECT_TRUE(D.btnDirUp.Enabled());
        D.btnDirUp.UserClick();
        EXPECT_EQ(D.lvFiles.Folder(), dir + u"/a"_s);
        EXPECT_EQ(D.lvFiles.Hint(), u"Directory: "_s + dir + u"/a"_s);
        EXPECT_TRUE(D.btnDirUp.Enabled());
        D.btnDirUp.UserClick();
        EXPECT_EQ(D.lvFiles.Folder(), dir);
        EXPECT_EQ(D.pnTop.Caption(), dir);
        EXPECT_FALSE(D.btnDirUp.Enabled());
        // Never above the start directory.
        D.btnDirUp.Click();
        // Click runs the handler even on a disabled button, unlike UserClick, so the handler
        // itself has to stop at the start directory.
        EXPECT_EQ(D.lvFiles.Folder(), dir);
        D.OKBtn.UserClick();
    };
    ShowDirectoryFiles(QString(), dir);
    // Proves that the script ran; otherwise the checks inside it would have been passed over in
    // silence.
    EXPECT_EQ(views.FilesShown, 1);

    // The start directory given with a trailing delimiter compares equal.
    views.OnFiles = [&](TShowFilesDialog &D) {
        EXPECT_EQ(D.Form.Caption(), u"Backup"_s);
        EXPECT_EQ(D.RootName(), dir + u"/"_s);
        // Opens the start directory without the slash that RootName has; the two must count as the
        // same, or the button would be enabled.
        D.lvFiles.UserOpen(dir);
        EXPECT_FALSE(D.btnDirUp.Enabled());
    };
    ShowDirectoryFiles(u"Backup"_s, dir + u"/"_s);
}

TEST(FilesDialogTest, TheNameColumnGrowsWithTheWindow)
{
    // The values fit four columns that share 75 units at width 475, where the other three take 43:
    // 950 gives 150 - 43 = 107, and 500 gives 78.9, rounded to 79, less 43, so 36. At 100 the
    // difference is negative and the width stays at 1.
    struct Case {
        int width;
        int name;
    } cases[] = {{475, 32}, {950, 107}, {476, 32}, {500, 36}, {300, 4}, {100, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(TShowFilesDialog::NameColumnWidth(c.width), c.name) << c.width;
    TShowFilesDialog d;
    EXPECT_EQ(d.lvFiles.ColumnWidths(), (QList<int>{32, 12, 13, 18}));
    d.FormResize(950);
    // A resize changes the name column and leaves the other three as they were.
    EXPECT_EQ(d.lvFiles.ColumnWidths(), (QList<int>{107, 12, 13, 18}));
}
