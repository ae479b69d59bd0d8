// The backup wizard's logic: page checks, schedule kinds, the record it
// fills, and the run through the dialog views.
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupWizard.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/run/MainServices.h"
#include "common/FolderChoice.h"
#include "common/MessageRecorder.h"
#include "common/NewPassword.h"
#include "common/QtPrinters.h"
#include "common/TestUtils.h"
#include "core/FakeVolumes.h"
#include "core/PasswordService.h"
#include "core/Settings.h"
#include "ui/DirDialogViews.h"
#include "ui/DirectoryDialog.h"
#include "ui/InputDialogs.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace vl {
namespace {

using test::TMessageRecorder;
using test::TNewPassword;

// Creates missing parents too and returns the path, so it can stand in a member initialiser or an
// expression. A failure is recorded without stopping the test, because a fatal assertion cannot be
// used in a function that returns a value.
QString MakeDir(const QString &APath)
{
    EXPECT_TRUE(QDir().mkpath(APath));
    return APath;
}

// A machine with the fixed drive "/" and a vfat stick labelled USB mounted
// in the test's folder (the directory dialog takes existing folders only).
struct TMachine {
    // The three members build on each other and are initialised in the order of declaration: Usb
    // needs Base, and the mount table in Volumes contains Usb. Moving one up would read a string
    // that is not yet constructed.
    QString Base = test::MakeTempDir(QStringLiteral("mnt"));
    QString Usb = MakeDir(Base + QStringLiteral("/usb"));
    // Two lines in the format of Linux mountinfo, where the fifth field is the mount point: "/"
    // for the fixed drive and the stick's temporary folder for the second. Paths below that folder
    // therefore belong to a different drive than /home/ann.
    test::TFakeVolumes Volumes{"22 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                               "25 22 8:17 / " + Usb.toUtf8() + " rw - vfat /dev/sdb1 rw\n"};
};

// Runs the test's script in place of the wizard window and the folder
// picker; without a script the wizard ends unanswered.
struct TWizardViews : THeadlessBackupDialogViews {
    // Registers the object for as long as it lives. The destructor sets the views back to null and
    // not to the previous ones, so two of these must not overlap in one test.
    TWizardViews() { SetBackupDialogViews(this); }
    ~TWizardViews() override { SetBackupDialogViews(nullptr); }
    std::function<void(TWizardDialog &)> OnWizard;
    std::function<void(TFtpDialog &)> OnFtp;
    QStringList Picked; // empty: the picker is cancelled
    QList<TOpenFileRequest> Pickers;
    // Counts the requests for the dialog, with or without a script, which lets a test prove that
    // no dialog was opened.
    int FtpRuns = 0;
    void ExecuteWizard(TWizardDialog &D) override
    {
        if (OnWizard)
            OnWizard(D);
    }
    void ExecuteFtp(TFtpDialog &D) override
    {
        ++FtpRuns;
        if (OnFtp)
            OnFtp(D);
    }
    bool SelectFolders(const TOpenFileRequest &ARequest, QStringList &AFolders) override
    {
        // The request is kept before the answer is given, so a cancelled picker is listed in
        // Pickers as well.
        Pickers << ARequest;
        AFolders = Picked;
        return !Picked.isEmpty();
    }
};

// A main window whose schedule entries 0 .. AUsed - 1 are in use.
struct TSchedules : TNullBuMainForm {
    // With AUsed = 3 the entries 0 to 2 get the names Task0 to Task2, and entry 3 is the first
    // free one. AUsed must not exceed the size of AutoTasks, as the loop does not check it.
    explicit TSchedules(int AUsed)
    {
        for (int i = 0; i < AUsed; ++i)
            AutoTasks[size_t(i)].TaskName = QStringLiteral("Task%1").arg(i);
        // Registered only after the entries are named, so whoever asks the main form finds them
        // filled.
        SetBuMainForm(this);
    }
    // Leaves no main form behind, which means a second TSchedules may only be created after the
    // first is gone.
    ~TSchedules() override { SetBuMainForm(nullptr); }
};

// A wizard set up as Execute shows it, for a local destination.
struct TWizard {
    TWizardDialog W;
    TBackupTask Task;
    // An empty ADest gives a wizard without a destination. Setup runs here, so whatever it reads
    // (settings, existing folders) must be prepared before a TWizard is constructed.
    explicit TWizard(const QString &ADest = QString())
    {
        Task.TargetDir = ADest;
        W.Setup(Task);
    }
    // Goes straight to the list without the picker, so the paths need not exist on the machine
    // running the test.
    void Sources(const QStringList &ADirs)
    {
        for (const QString &dir : ADirs)
            W.AddDirectory(dir);
    }
    // Separate files for modes 0 to 3, else zip archives with AZipName
    // (not for mode 5, which names its archives itself).
    void Method(int AMode, const QString &AZipName)
    {
        // Modes 0 to 3 are the item index of rgMethod itself. Modes 4 to 7 are the index in
        // rgZipMethod plus 4, so mode 6 is item 2 there.
        if (AMode < 4) {
            W.rbFiles.SetChecked(true);
            W.rgMethod.SetItemIndex(AMode);
            return;
        }
        // The archive name is set last, because choosing a zip method may replace the text of the
        // name edit: item 1 (mode 5) puts its own fixed text there and locks the edit.
        W.rbZip.SetChecked(true);
        W.rgZipMethod.SetItemIndex(AMode - 4);
        if (AMode != 5)
            W.edZipName.SetText(AZipName);
    }
    void GoTo(int APage)
    {
        // The checks of each page are tested on their own; here the pages
        // are set as the buttons would.
        W.pcWizard.SetActivePage(APage);
    }
};

// Each row brings a fresh wizard to the destination page and presses Next. An empty folder is
// refused outright, while the root of a drive is a question: "/" answered with mrNo stays on the
// page, with mrYes it goes on to the directories.
TEST(BackupWizard, DestinationPageChecks)
{
    TMachine m;
    TFtpParams server;
    server.Host = QStringLiteral("ftp.example.org");
    server.Username = QStringLiteral("ann");
    const struct {
        bool Ftp;
        QString Dest;    // folder, or FTP directory
        // What the recorder answers to every box. The first row answers mrYes and still stays on
        // the page, which shows that a missing destination cannot be confirmed away.
        TModalResult Answer;
        QStringList Boxes;
        bool Next;
    } cases[] = {
        {false, QString(), mrYes, {QStringLiteral("Please select a destination directory for your backup!")}, false},
        {false, QStringLiteral("/home/ann/Backup"), mrNo, {}, true},
        {false, QStringLiteral("/"), mrNo, {QStringLiteral("Root folder selected")}, false},
        {false, QStringLiteral("/"), mrYes, {QStringLiteral("Root folder selected")}, true},
        // A stick is a drive of its own.
        {false, m.Usb, mrNo, {QStringLiteral("Root folder selected")}, false},
        {false, m.Usb + QStringLiteral("/"), mrNo, {QStringLiteral("Root folder selected")}, false},
        {false, QStringLiteral(":USB:/"), mrNo, {QStringLiteral("Root folder selected")}, false},
        {false, m.Usb + QStringLiteral("/Backup"), mrNo, {}, true},
        {true, QStringLiteral("Backup"), mrNo, {}, true},
        {true, QString(), mrNo, {QStringLiteral("Root folder selected")}, false},
        {true, QString(), mrYes, {QStringLiteral("Root folder selected")}, true},
        {true, QStringLiteral("/"), mrNo, {QStringLiteral("Root folder selected")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.Dest + (c.Ftp ? QStringLiteral(" ftp") : QString())));
        TMessageRecorder boxes;
        boxes.Answer = c.Answer;
        TWizardViews views;
        // Stands for the user who types the directory and presses OK. The server itself comes from
        // the record, so only the directory differs between the FTP rows.
        views.OnFtp = [&](TFtpDialog &D) {
            D.cbDir.SetText(c.Dest);
            D.CloseModal(mrOk);
        };
        TBackupTask task;
        task.FtpSettings = server;
        // The record starts as a local one even in the FTP rows; the switch to FTP is made below
        // through the controls, as a user would.
        task.FtpTarget = false;
        task.TargetDir = c.Ftp ? QString() : c.Dest;
        TWizardDialog w;
        w.Setup(task);
        w.btnStart.Click();
        // Fatal, because the clicks that follow would otherwise act on another page and give
        // misleading failures.
        ASSERT_EQ(w.pcWizard.ActivePage(), kWizPageDest);
        if (c.Ftp) {
            w.rbFtp.SetChecked(true);
            w.btnFtp.Click();
            // Makes sure the dialog's directory arrived unchanged, also when it is empty or "/",
            // before Next judges it.
            ASSERT_EQ(w.FtpPar().Directory, c.Dest);
        }
        w.NextBtn.Click();
        // Must be fatal: the loop below indexes boxes.Texts by the expected count and would run
        // past its end if a box were missing.
        ASSERT_EQ(boxes.Texts.size(), c.Boxes.size());
        // Only the beginning of each text is compared, so the rest of the root question may change
        // without breaking the test.
        for (qsizetype i = 0; i < c.Boxes.size(); ++i)
            EXPECT_TRUE(boxes.Texts[i].startsWith(c.Boxes[i])) << qPrintable(boxes.Texts[i]);
        EXPECT_EQ(w.pcWizard.ActivePage(), c.Next ? kWizPageDirs : kWizPageDest);
    }
}

// The destination may be neither a source nor lie inside one. Every source counts: /data/backup is
// refused because of the second directory, /data, although /home/ann does not touch it.
TEST(BackupWizard, DirectoriesPageChecks)
{
    TMachine m;
    const struct {
        QString Dest;
        QStringList Dirs;
        // Next either shows exactly this one box and stays, or shows none and moves on; both
        // checks below derive from this field.
        QString Box; // empty: none, the method page follows
    } cases[] = {
        {QStringLiteral("/backup"), {}, QStringLiteral("You must select at least one directory for backup!")},
        {QStringLiteral("/data/backup"), {QStringLiteral("/home/ann"), QStringLiteral("/data")},
         QStringLiteral("Overlapping of source and destination directories is not allowed!")},
        {QStringLiteral("/data"), {QStringLiteral("/data")},
         QStringLiteral("Overlapping of source and destination directories is not allowed!")},
        // Folder by folder, and with the case of the names.
        {QStringLiteral("/data2"), {QStringLiteral("/data")}, QString()},
        {QStringLiteral("/Data/backup"), {QStringLiteral("/data")}, QString()},
        // The source inside the destination is the run's business.
        {QStringLiteral("/data"), {QStringLiteral("/data/photos")}, QString()},
        {QStringLiteral(":USB:/Backup"), {m.Usb}, QStringLiteral("Overlapping of source and destination directories is not allowed!")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.Dest));
        TMessageRecorder boxes;
        // The label form ":USB:/Backup" goes in unresolved. The check has to find the stick's
        // folder behind it, or the last row would pass as two unrelated paths.
        TWizard f(c.Dest);
        f.Sources(c.Dirs);
        f.GoTo(kWizPageDirs);
        f.W.NextBtn.Click();
        EXPECT_EQ(boxes.Texts, c.Box.isEmpty() ? QStringList() : QStringList{c.Box});
        EXPECT_EQ(f.W.pcWizard.ActivePage(), c.Box.isEmpty() ? kWizPageMethod : kWizPageDirs);
    }
}

// Covers three groups of checks on leaving the method page: the sources against the method, the
// destination against the drive root, and the archive name. Each row sets one method and presses
// Next once.
TEST(BackupWizard, MethodPageChecks)
{
    TMachine m;
    const QString unique = QStringLiteral("The selected method \"Separated by root directory\" requires\r\n"
                                          "unique names of the last subdirectory of each selected path!");
    const QString drives = QStringLiteral("If a task contains more than one source drive, you must use\r\n"
                                          "either the method \"As separate files\" and \"Separate directories for "
                                          "volumes\"\r\nor \"Into zip archive(s)\" and \"Separated by volume and "
                                          "subdirectory\"!");
    // Applies to sources and destination on the same drive. Mode 1 from /home/ann to /Backup, one
    // level below the root, is refused; to /home/ann/Backup it passes, and so it does to the
    // stick. Modes 0 and 7 may use such a destination.
    const QString root = QStringLiteral("Your destination is the root directory of the source drive!\r\n"
                                        "Select another destination path or the backup method \"Separate "
                                        "directories for volumes\"!");
    const QString noZip = QStringLiteral("No name specified for zip archive!");
    // One source on the fixed drive and one on the stick, with different last names (Work and
    // old). Mode 3 therefore accepts them, while modes 1, 2, 4 and 7 refuse them for having two
    // drives.
    const QStringList twoDrives{QStringLiteral("/home/ann/Work"), m.Usb + QStringLiteral("/old")};
    // The last names differ only in case, Work and work, and still count as the same. This is
    // unlike the directories page, where /Data and /data are different folders.
    const QStringList sameName{QStringLiteral("/home/ann/Work"), m.Usb + QStringLiteral("/old/work")};
    const struct {
        int Mode;
        QString Dest;
        QStringList Dirs;
        QString ZipName;
        QString Box;   // empty: the schedule page follows
        // A refusal because of the sources also switches to a method that can take them: 0 for
        // separate files, 6 for zip archives (3 becomes 0, 5 becomes 6). A refusal because of the
        // drive root or the archive name leaves the method as it was.
        int ModeAfter; // the method after the check
    } cases[] = {
        // One directory never fails the source checks.
        {3, QStringLiteral("/srv/bak"), {QStringLiteral("/home/ann/Work")}, {}, {}, 3},
        {3, QStringLiteral("/srv/bak"), sameName, {}, unique, 0},
        {5, QStringLiteral("/srv/bak"), sameName, {}, unique, 6},
        {3, QStringLiteral("/srv/bak"), twoDrives, {}, {}, 3},
        {1, QStringLiteral("/srv/bak"), twoDrives, {}, drives, 0},
        {2, QStringLiteral("/srv/bak"), twoDrives, {}, drives, 0},
        {4, QStringLiteral("/srv/bak"), twoDrives, QStringLiteral("all"), drives, 6},
        {7, QStringLiteral("/srv/bak"), twoDrives, QStringLiteral("all"), drives, 6},
        {0, QStringLiteral("/srv/bak"), twoDrives, {}, {}, 0},
        {6, QStringLiteral("/srv/bak"), twoDrives, QStringLiteral("all"), {}, 6},
        {1, QStringLiteral("/srv/bak"), sameName, {}, drives, 0},
        // The root of the sources' drive.
        {1, QStringLiteral("/Backup"), {QStringLiteral("/home/ann")}, {}, root, 1},
        {2, QStringLiteral("/"), {QStringLiteral("/home/ann")}, {}, root, 2},
        {0, QStringLiteral("/Backup"), {QStringLiteral("/home/ann")}, {}, {}, 0},
        {1, QStringLiteral("/Backup/"), {QStringLiteral("/home/ann")}, {}, {}, 1},
        {1, QStringLiteral("/home/ann/Backup"), {QStringLiteral("/home/ann/Work")}, {}, {}, 1},
        {4, m.Usb + QStringLiteral("/Backup"), {m.Usb + QStringLiteral("/Photos")}, QStringLiteral("all"), root, 4},
        {7, m.Usb + QStringLiteral("/Backup"), {m.Usb + QStringLiteral("/Photos")}, QStringLiteral("all"), {}, 7},
        {1, m.Usb + QStringLiteral("/Backup"), {QStringLiteral("/home/ann")}, {}, {}, 1},
        // Zip names.
        {4, QStringLiteral("/srv/bak"), {QStringLiteral("/home/ann")}, {}, noZip, 4},
        {6, QStringLiteral("/srv/bak"), {QStringLiteral("/home/ann")}, QStringLiteral("  "), noZip, 6},
        {5, QStringLiteral("/srv/bak"), {QStringLiteral("/home/ann")}, {}, {}, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(QStringLiteral("mode %1 to %2 from ").arg(c.Mode).arg(c.Dest) + c.Dirs.join(u',')));
        TMessageRecorder boxes;
        // Would record a password request; the check at the end of the loop relies on it to show
        // that the page asks for none while encryption is off.
        TNewPassword password;
        TWizard f(c.Dest);
        f.Sources(c.Dirs);
        f.GoTo(kWizPageMethod);
        // The sources are in place before the method is chosen, and the method before Next, as the
        // check looks at all three together with the destination.
        f.Method(c.Mode, c.ZipName);
        f.W.NextBtn.Click();
        // One box at most, even where two checks could fail: mode 1 with the sources of the same
        // name reports only the two drives.
        EXPECT_EQ(boxes.Texts, c.Box.isEmpty() ? QStringList() : QStringList{c.Box});
        EXPECT_EQ(f.W.pcWizard.ActivePage(), c.Box.isEmpty() ? kWizPageSchedule : kWizPageMethod);
        EXPECT_EQ(f.W.TargetMode(), c.ModeAfter);
        EXPECT_TRUE(password.Titles.isEmpty()); // no encryption ticked
    }
}

// Picking a drive's root as destination yields its Backup folder instead, so "/" becomes /Backup.
// Any other folder is taken as picked, without a slash at the end.
TEST(BackupWizard, SelectedDestinationGetsABackupFolderOnADriveRoot)
{
    TMachine m;
    // Both folders are really created because the directory dialog accepts existing ones only. New
    // is on the stick; Safe is beside the stick's mount point and so on the fixed drive.
    const QString usbNew = MakeDir(m.Usb + QStringLiteral("/New"));
    const QString safe = MakeDir(m.Base + QStringLiteral("/fixed/Safe"));
    const struct {
        // The destination before the click decides the form of the result. From ":USB:/Old" a
        // folder on the stick gives ":USB:/New", but Safe, being on another drive, gives its plain
        // path.
        QString Dest;
        QString Choice;
        QString Result;
    } cases[] = {
        {QString(), QStringLiteral("/"), QStringLiteral("/Backup")},
        {QString(), m.Usb, m.Usb + QStringLiteral("/Backup")},
        {QString(), m.Usb + QStringLiteral("/"), m.Usb + QStringLiteral("/Backup")},
        {QString(), safe + QStringLiteral("/"), safe},
        // The label form stays on its drive.
        {QStringLiteral(":USB:/Old/%date%"), usbNew, QStringLiteral(":USB:/New")},
        {QStringLiteral(":USB:/Old"), m.Usb, QStringLiteral(":USB:/Backup")},
        {QStringLiteral(":USB:/Old"), safe, safe},
        // Cancelled: nothing changes.
        {safe + QStringLiteral("/x"), QString(), safe + QStringLiteral("/x")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.Dest + QLatin1Char(' ') + c.Choice));
        TMessageRecorder boxes;
        test::TFolderChoice dialog;
        dialog.Choice = c.Choice;
        TWizard f(c.Dest);
        f.W.btnDestDir.Click();
        EXPECT_EQ(f.W.edDest.Text(), c.Result);
        // Choosing a root here raises no question.
        EXPECT_TRUE(boxes.Texts.isEmpty()) << qPrintable(boxes.Texts.join(u'|'));
    }
}

TEST(BackupWizard, ButtonsOnAnEmptyDestinationAskForOneFirst)
{
    TMachine m;
    TMessageRecorder boxes;
    // Holds no choice, so a folder dialog opened by the buttons ends cancelled and the edit has to
    // stay empty.
    test::TFolderChoice dialog; // cancelled
    TWizard f;
    f.W.btnVolume.Click();
    f.W.btnDestPh.Click();
    // One box for each of the two clicks.
    EXPECT_EQ(boxes.Texts, QStringList(2, QStringLiteral("Please select a destination directory for your backup!")));
    EXPECT_TRUE(f.W.edDest.Text().isEmpty());

    // Drops the two boxes already checked, so the last line of the test speaks only for the clicks
    // made with a destination present.
    boxes.Texts.clear();
    f.W.edDest.SetText(m.Usb + QStringLiteral("/Backup"));
    f.W.btnVolume.Click();
    EXPECT_EQ(f.W.edDest.Text(), QStringLiteral(":USB:/Backup"));
    // The button works both ways: the first click turns the stick's path into the label form, the
    // second restores the path exactly.
    f.W.btnVolume.Click();
    EXPECT_EQ(f.W.edDest.Text(), m.Usb + QStringLiteral("/Backup"));
    EXPECT_TRUE(boxes.Texts.isEmpty());
}

TEST(BackupWizard, FtpChoiceOpensItsSettingsOnlyOnScreenAndFallsBackWhenCancelled)
{
    TMessageRecorder boxes;
    TWizardViews views;
    TBackupTask task;
    task.FtpTarget = true;
    // A directory without a server is not taken over: the wizard shows the default "Backup" below,
    // not this one.
    task.FtpSettings.Directory = QStringLiteral("/elsewhere");
    TWizardDialog w;
    w.Setup(task);
    // Preselected while not on screen: no dialog, and the URL stays empty
    // without a server.
    EXPECT_EQ(views.FtpRuns, 0);
    EXPECT_TRUE(w.rbFtp.Checked());
    EXPECT_EQ(w.pcDest.ActivePage(), kWizDestFtp);
    EXPECT_TRUE(w.laFtpNote.Visible());
    EXPECT_FALSE(w.laLocalNote.Visible());
    EXPECT_EQ(w.FtpPar().Directory, QStringLiteral("Backup"));
    EXPECT_TRUE(w.edFtp.Text().isEmpty());

    bool active = true;
    // Tells the wizard it is on screen from here on. Without it, choosing FTP would not open the
    // dialog, as the checks above have shown.
    w.IsActive = [&active] { return active; };
    w.rbLocal.SetChecked(true);
    EXPECT_EQ(w.pcDest.ActivePage(), kWizDestFolder);
    // OnFtp is still empty, so the dialog returns without OK. The choice then goes back to the
    // local folder, page included, since FTP without settings would be of no use.
    w.rbFtp.SetChecked(true); // cancelled
    EXPECT_EQ(views.FtpRuns, 1);
    EXPECT_TRUE(w.rbLocal.Checked());
    EXPECT_EQ(w.pcDest.ActivePage(), kWizDestFolder);

    views.OnFtp = [](TFtpDialog &D) {
        D.cbServer.SetText(QStringLiteral("ftp.example.org"));
        D.cbUser.SetText(QStringLiteral("ann"));
        D.CloseModal(mrOk);
    };
    // The cancelled attempt left no URL, so the same choice opens the dialog again, this time with
    // a script that fills in server and user.
    w.rbFtp.SetChecked(true);
    EXPECT_EQ(views.FtpRuns, 2);
    EXPECT_TRUE(w.rbFtp.Checked());
    // Start and end are compared separately, which leaves the port after the colon open. The end
    // shows that the default directory went into the URL.
    EXPECT_TRUE(w.edFtp.Text().startsWith(QStringLiteral("ftp://ftp.example.org:"))) << qPrintable(w.edFtp.Text());
    EXPECT_TRUE(w.edFtp.Text().endsWith(QStringLiteral("/Backup")));
    // With a URL shown, choosing the server again asks nothing.
    w.rbLocal.SetChecked(true);
    w.rbFtp.SetChecked(true);
    EXPECT_EQ(views.FtpRuns, 2);
    EXPECT_TRUE(boxes.Texts.isEmpty());
}

// The folder boxes are the user folders of the desktop (user-dirs.dirs)
// and the settings folder; only those that exist are shown, and only shown
// ones are ticked. One removed while the wizard is open is reported.
TEST(BackupWizard, OffersTheUserFoldersThatExist)
{
    const QString root = test::MakeTempDir(QStringLiteral("xdgdirs"));
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
    ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME")));
    QByteArray lines;
    // Writes lines such as XDG_MUSIC_DIR="<root>/MUSIC", with the key in capitals as folder name.
    // There is none for the documents, whose folder is given by DocumentsDir below.
    for (const char *key : {"DESKTOP", "DOWNLOAD", "MUSIC", "PICTURES", "VIDEOS", "TEMPLATES", "PUBLICSHARE"})
        lines += "XDG_" + QByteArray(key) + "_DIR=\"" + root.toUtf8() + "/" + key + "\"\n";
    test::WriteBytes(userDirs, lines);
    // Other tests find no such settings file.
    const struct TRemove {
        QString File;
        ~TRemove() { QFile::remove(File); }
    } remove{userDirs};
    // Three of the seven listed folders exist. The other four are in the file but not on disk, so
    // their boxes have to stay hidden.
    for (const char *made : {"MUSIC", "TEMPLATES", "PUBLICSHARE"})
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(made)));
    // DocumentsDir is shared by the whole program; the old value is put back at the end so that
    // later tests are not affected.
    const QString savedDocs = DocumentsDir;
    // Set with a slash at the end, while the list is expected to hold the folder without one.
    DocumentsDir = MakeDir(root + QStringLiteral("/Docs")) + QLatin1Char('/');
    TMessageRecorder boxes;
    TWizardViews views;
    // Built only after the file and the folders exist, because the boxes are set up from what is
    // found at that moment.
    TWizard f;
    // In the order of cbFolders. The first five are ticked when their folder exists; Templates and
    // Public are shown here but left for the user to tick.
    const struct {
        const char *Caption;
        bool Shown, Ticked;
    } expected[kWizFolderCount] = {
        {"Documents", true, true}, {"Configuration", true, true}, {"Music", true, true},
        {"Pictures", false, false}, {"Videos", false, false},        {"Desktop", false, false},
        {"Downloads", false, false}, {"Templates", true, false},      {"Public", true, false},
    };
    for (int i = 0; i < kWizFolderCount; ++i) {
        const TCheckBoxState &box = f.W.cbFolders[size_t(i)];
        EXPECT_EQ(box.Caption(), QString::fromLatin1(expected[i].Caption)) << i;
        EXPECT_EQ(box.Visible(), expected[i].Shown) << i;
        EXPECT_EQ(box.Checked(), expected[i].Ticked) << i;
    }
    // Index 7 is Templates. Public, index 8, stays unticked and must be missing from the list
    // although its folder exists.
    f.W.cbFolders[7].SetChecked(true);
    // Removed after the wizard was set up, so the Music box is still visible and ticked when the
    // button is pressed.
    ASSERT_TRUE(QDir(root + QStringLiteral("/MUSIC")).removeRecursively());
    f.W.btnAddFolders.Click();
    EXPECT_EQ(f.W.lbDirs.Texts(), (QStringList{root + QStringLiteral("/Docs"), qEnvironmentVariable("XDG_CONFIG_HOME"),
                                               root + QStringLiteral("/TEMPLATES")}));
    // The missing folder is named by its caption and does not stop the run: Templates comes after
    // Music and was still added.
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Directory for \"Music\" not found!")});
    DocumentsDir = savedDocs;
}

TEST(BackupWizard, UserFoldersAndPickedDirectories)
{
    const QString home = QDir::homePath();
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Documents")));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/Music")));
    ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME")));
    const QString savedDocs = DocumentsDir;
    // With no documents folder set, the wizard is expected to fall back to Documents in the home
    // directory, both for the box and for the picker's start.
    DocumentsDir.clear();
    TMessageRecorder boxes;
    TWizardViews views;
    TWizard f;
    // Documents, Configuration, Music, Pictures, Videos; Pictures and
    // Videos were never made, so their boxes are neither shown nor ticked.
    f.W.btnAddFolders.Click();
    EXPECT_EQ(f.W.lbDirs.Texts(), (QStringList{home + QStringLiteral("/Documents"),
                                               qEnvironmentVariable("XDG_CONFIG_HOME"), home + QStringLiteral("/Music")}));
    EXPECT_TRUE(boxes.Texts.isEmpty());
    // Adding again adds nothing.
    f.W.btnAddFolders.Click();
    // Still three rows, as a directory already in the list is skipped without a message.
    EXPECT_EQ(f.W.lbDirs.Count(), 3);

    // The picker starts in Documents, then where the last pick was; names
    // differing by case are different folders.
    const QString photos = MakeDir(test::MakeTempDir(QStringLiteral("pick")) + QStringLiteral("/Photos"));
    // Cutting the six characters of "Photos" leaves the parent with its slash, so both folders are
    // neighbours that differ only in the case of the first letter.
    const QString lower = MakeDir(photos.chopped(6) + QStringLiteral("photos"));
    // The third folder is already listed from the boxes, so this pick of three adds just two rows.
    views.Picked = {photos, lower, home + QStringLiteral("/Music")};
    f.W.btnAddDir.Click();
    // Fatal, because the next lines read the first request.
    ASSERT_EQ(views.Pickers.size(), 1);
    EXPECT_EQ(views.Pickers[0].Title, QStringLiteral("Select directory to be backed up"));
    EXPECT_EQ(views.Pickers[0].InitialDir, home + QStringLiteral("/Documents"));
    // Of several picked folders the first is remembered as the next starting place, not the last.
    EXPECT_EQ(f.W.LastPath(), photos);
    EXPECT_EQ(f.W.lbDirs.Texts().mid(3), (QStringList{photos, lower}));
    views.Picked = {QStringLiteral("/var/lib/app")};
    f.W.btnAddProgData.Click();
    EXPECT_EQ(views.Pickers[1].InitialDir, QStringLiteral("/var/lib"));
    // This button has its own fixed start, /var/lib, and leaves the remembered place alone; the
    // next ordinary pick starts in Photos again.
    EXPECT_EQ(f.W.LastPath(), photos);
    EXPECT_EQ(f.W.lbDirs.Texts().last(), QStringLiteral("/var/lib/app"));
    views.Picked.clear(); // cancelled
    f.W.btnAddDir.Click();
    EXPECT_EQ(views.Pickers[2].InitialDir, photos);
    // Three from the boxes, two from the first pick, one from /var/lib; the cancelled picker adds
    // nothing.
    EXPECT_EQ(f.W.lbDirs.Count(), 6);
    DocumentsDir = savedDocs;
}

TEST(BackupWizard, RemoveAsksAndTakesTheSelectedRows)
{
    TMessageRecorder boxes;
    TWizard f;
    f.Sources({QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/d")});
    // Nothing is selected yet, and the button follows the selection.
    EXPECT_FALSE(f.W.btnRemove.Enabled());
    // Selects /a and /c, two rows that are not neighbours. Removing one shifts the rows behind it,
    // so a removal that ignored the shift would take /d instead of /c.
    ASSERT_TRUE(f.W.lbDirs.UserSelect({0, 2}, 2));
    EXPECT_TRUE(f.W.btnRemove.Enabled());
    boxes.Answer = mrNo;
    f.W.btnRemove.Click();
    EXPECT_EQ(f.W.lbDirs.Count(), 4);
    boxes.Answer = mrYes;
    // The refusal has kept the selection, so the second click needs no new one.
    f.W.btnRemove.Click();
    // One question for each click, however many rows are selected.
    EXPECT_EQ(boxes.Texts, QStringList(2, QStringLiteral("Remove selected directories from list?")));
    EXPECT_EQ(f.W.lbDirs.Texts(), (QStringList{QStringLiteral("/b"), QStringLiteral("/d")}));
    EXPECT_FALSE(f.W.btnRemove.Enabled());
}

TEST(BackupWizard, ZipNameFollowsTheZipMethod)
{
    TWizard f;
    f.W.rbZip.SetChecked(true);
    EXPECT_TRUE(f.W.rgZipMethod.Visible());
    EXPECT_FALSE(f.W.rgMethod.Visible());
    EXPECT_FALSE(f.W.rgProcess.Visible());
    f.W.edZipName.SetText(QStringLiteral("backup"));
    // Item 1 is mode 5, which names its archives itself: the edit shows a fixed text instead of
    // "backup" and is locked together with its placeholder button.
    f.W.rgZipMethod.SetItemIndex(1);
    EXPECT_EQ(f.W.edZipName.Text(), QStringLiteral("<root directory>"));
    EXPECT_FALSE(f.W.edZipName.Enabled());
    EXPECT_FALSE(f.W.btnZipPh.Enabled());
    f.W.rgZipMethod.SetItemIndex(3);
    // The fixed text must not survive as a real archive name. The edit becomes empty; the earlier
    // "backup" does not come back.
    EXPECT_TRUE(f.W.edZipName.Text().isEmpty());
    EXPECT_TRUE(f.W.edZipName.Enabled());
    f.W.edZipName.SetText(QStringLiteral("mine"));
    // Between two methods that both take a name, the typed one is kept.
    f.W.rgZipMethod.SetItemIndex(0);
    EXPECT_EQ(f.W.edZipName.Text(), QStringLiteral("mine"));
}

TEST(BackupWizard, ScheduleChoiceReservesAFreeSlot)
{
    {
        TMessageRecorder boxes;
        // This block ends before the second TSchedules is created, since the destructor sets the
        // main form to null and would otherwise unregister the new one.
        TSchedules schedules(3);
        TWizard f;
        EXPECT_FALSE(f.W.cbAutoMode.Enabled());
        f.W.rbSchedule.SetChecked(true);
        // Entries 0 to 2 are taken, so the first free index is 3.
        EXPECT_EQ(f.W.AtNr(), 3);
        // The items of the box are in the order of TAutoStart, which is why the index can be
        // compared with the enum value.
        EXPECT_EQ(f.W.cbAutoMode.ItemIndex(), int(TAutoStart::asDailyAt));
        EXPECT_EQ(f.W.AutoMode(), TAutoStart::asDailyAt);
        EXPECT_TRUE(f.W.cbAutoMode.Enabled());
        EXPECT_TRUE(f.W.gbSchedule.Enabled());
        f.W.rbNoSchedule.SetChecked(true);
        // Choosing no schedule gives the entry up again; -1 stands for none.
        EXPECT_EQ(f.W.AtNr(), -1);
        EXPECT_EQ(f.W.cbAutoMode.ItemIndex(), int(TAutoStart::asNone));
        EXPECT_EQ(f.W.AutoMode(), TAutoStart::asNone);
        EXPECT_FALSE(f.W.cbAutoMode.Enabled());
        EXPECT_TRUE(boxes.Texts.isEmpty());
    }
    TMessageRecorder boxes;
    // All 16 entries are in use, so the choice has to be refused and the radio button set back.
    TSchedules schedules(16);
    TWizard f;
    f.W.rbSchedule.SetChecked(true);
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("The maximum number of 16 backup schedules is exceeded!")});
    EXPECT_TRUE(f.W.rbNoSchedule.Checked());
    EXPECT_EQ(f.W.AtNr(), -1);
    EXPECT_FALSE(f.W.gbSchedule.Enabled());
    TBackupTask task;
    // The record must agree with the controls: a refused schedule may leave neither an entry
    // number nor a kind behind.
    f.W.GetResult(task);
    EXPECT_EQ(task.AutoNr, -1);
    EXPECT_EQ(task.AutoMode, TAutoStart::asNone);
}

TEST(BackupWizard, ScheduleKinds)
{
    const struct {
        TAutoStart Kind;
        QString TimeLabel; // empty: no time
        // A bit mask with one bit per weekday: 127 is 1 + 2 + 4 + 8 + 16 + 32 + 64, all seven
        // days, and 1 is a single day.
        uint32_t Days;
        bool DaysShown;
        bool Resume;
    } cases[] = {
        {TAutoStart::asNone, {}, 1, false, false},
        {TAutoStart::asLogon, {}, 1, false, false},
        {TAutoStart::asDaily, {}, 1, false, false},
        {TAutoStart::asDailyAt, QStringLiteral("Start backup at"), 127, true, true},
        {TAutoStart::asLogoff, QStringLiteral("Start backup not before"), 1, false, false},
        {TAutoStart::asWeekly, {}, 1, true, true},
        {TAutoStart::asWeekDay, {}, 1, true, true},
        {TAutoStart::asByRequest, {}, 127, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Kind));
        TWizard f;
        f.W.rbSchedule.SetChecked(true);
        // The schedule has to be on first, because the box is disabled without it. Selecting as a
        // user makes the dependent controls follow the new kind.
        ASSERT_TRUE(f.W.cbAutoMode.UserSelect(int(c.Kind)));
        EXPECT_EQ(f.W.AutoMode(), c.Kind);
        EXPECT_EQ(f.W.dtpTime.Visible(), !c.TimeLabel.isEmpty());
        EXPECT_EQ(f.W.laTime.Visible(), !c.TimeLabel.isEmpty());
        if (!c.TimeLabel.isEmpty()) {
            EXPECT_EQ(f.W.laTime.Caption(), c.TimeLabel);
        }
        EXPECT_EQ(f.W.cbWeekdays.Selected(), c.Days);
        EXPECT_EQ(f.W.cbWeekdays.Visible(), c.DaysShown);
        EXPECT_EQ(f.W.laWeekdays.Visible(), c.DaysShown);
        EXPECT_EQ(f.W.cbResume.Visible(), c.Resume);
        EXPECT_EQ(f.W.cbResume.Checked(), c.Resume);
        TBackupTask task;
        f.W.GetResult(task);
        EXPECT_EQ(task.AutoMode, c.Kind);
        // The days go into the record even for kinds that hide the box, so logon stores 1 as well.
        EXPECT_EQ(task.AutoDays, c.Days);
        EXPECT_EQ(task.Resume, c.Resume);
        if (c.Kind == TAutoStart::asLogoff) {
            // Times are fractions of a day: 8 of 24 hours is one third.
            EXPECT_DOUBLE_EQ(task.AutoTime, 1.0 / 3.0); // 08:00
        }
    }
}

TEST(BackupWizard, TimeOfDayKeepsNoDate)
{
    TWizard f;
    f.W.rbSchedule.SetChecked(true);
    // The whole part counts days and the fraction is the time: 0.75 of 24 hours is 18:00. Only the
    // fraction may reach the record.
    f.W.dtpTime.SetDateTime(46000.75); // a date with 18:00
    TBackupTask task;
    f.W.GetResult(task);
    EXPECT_DOUBLE_EQ(task.AutoTime, 0.75);
    EXPECT_EQ(task.AutoNr, 0);
    EXPECT_EQ(task.AutoMode, TAutoStart::asDailyAt);
}

TEST(BackupWizard, ResultForTheChoices)
{
    // The first three need quotes in the comma-separated list, for a space, a comma and a
    // quotation mark; the last does not.
    const QStringList dirs{QStringLiteral("/home/ann/My Files"), QStringLiteral("/srv/a,b"),
                           QStringLiteral("/srv/say \"hi\""), QStringLiteral("/srv/plain")};
    const struct {
        int Mode;
        // Matters for modes 0 to 3 only. Mode 4 with process 1 yields boVerify alone, and mode 5
        // with process 2 yields no option at all.
        int Process; // separate files: copy, zip, gz
        bool Verify;
        QString ZipName;
        TBackupOptions Options;
        QString ZipOut;
    } cases[] = {
        {0, 0, false, {}, 0, {}},
        {1, 1, true, {}, boZipComp | boVerify, {}},
        {2, 2, false, {}, boGzComp, {}},
        {3, 1, false, {}, boZipComp, {}},
        {4, 1, true, QStringLiteral("all-%date%"), boVerify, QStringLiteral("all-%date%")},
        {5, 2, false, {}, 0, {}},
        {6, 0, false, QStringLiteral("drv"), 0, QStringLiteral("drv")},
        {7, 0, false, QStringLiteral("sub"), 0, QStringLiteral("sub")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Mode);
        TWizard f(QStringLiteral("/bak"));
        f.Sources(dirs);
        f.W.rgProcess.SetItemIndex(c.Process);
        f.Method(c.Mode, c.ZipName);
        f.W.cbVerify.SetChecked(c.Verify);
        TBackupTask task;
        // Old values that GetResult has to overwrite: with mode 0 the name ends up empty and the
        // options 0, so neither is merged with what was there.
        task.ZipName = QStringLiteral("stale");
        task.Options = boEncrypt;
        f.W.GetResult(task);
        EXPECT_EQ(task.TargetMode, c.Mode);
        EXPECT_EQ(task.Options, c.Options);
        // For mode 5 this is empty, so the fixed text shown in the edit is not stored as a name.
        EXPECT_EQ(task.ZipName, c.ZipOut);
        EXPECT_EQ(task.TargetDir, QStringLiteral("/bak"));
        EXPECT_FALSE(task.FtpTarget);
        EXPECT_TRUE(task.EncPwd.isEmpty());
        // Quotation marks inside a quoted entry are doubled. The next line reads the text back,
        // which proves that no path is split or changed on the way.
        EXPECT_EQ(task.DirList, QStringLiteral("\"/home/ann/My Files\",\"/srv/a,b\",\"/srv/say \"\"hi\"\"\",/srv/plain"));
        EXPECT_EQ(CommaTextToItems(task.DirList), dirs);
    }
}

TEST(BackupWizard, EncryptionPasswordIsAskedOnLeavingTheMethodPage)
{
    // An empty password is accepted too: the page is left and boEncrypt stays set. The other one
    // has a letter outside ASCII to exercise the conversion.
    for (const QString &typed : {QString(), QStringLiteral("s\u00E9cret")}) {
        SCOPED_TRACE(qPrintable(typed));
        TMessageRecorder boxes;
        TNewPassword password;
        password.Typed = typed;
        TWizard f(QStringLiteral("/bak"));
        f.Sources({QStringLiteral("/home/ann")});
        f.GoTo(kWizPageMethod);
        f.W.cbEncrypt.SetChecked(true);
        f.W.NextBtn.Click();
        EXPECT_EQ(f.W.pcWizard.ActivePage(), kWizPageSchedule);
        EXPECT_EQ(password.Titles, QStringList{QStringLiteral("File encryption")});
        TBackupTask task;
        f.W.GetResult(task);
        EXPECT_TRUE(task.Options & boEncrypt);
        // The record holds the converted form of the password, so the typed text goes through the
        // same conversion before comparing.
        EXPECT_EQ(task.EncPwd, PasswordToAnsi(typed));
        // Unticked afterwards: no password goes into the task.
        f.W.cbEncrypt.SetChecked(false);
        // Filled into the same record on purpose, so the option and password from the first call
        // have to be cleared.
        f.W.GetResult(task);
        EXPECT_FALSE(task.Options & boEncrypt);
        EXPECT_TRUE(task.EncPwd.isEmpty());
    }
}

TEST(BackupWizard, RunEndsWithTheButtonsResult)
{
    TMachine m;
    TMessageRecorder boxes;
    TWizardViews views;
    TBackupTask in;
    in.NewTaskName = QStringLiteral("/old.buj");
    in.TargetDir = QStringLiteral("/home/ann/Backup");
    // A mode other than the wizard's default 0, so a record overwritten on cancel would show.
    in.TargetMode = 5;

    // Unanswered (no display) and Cancel: 2; "Configure task": 7. Only the
    // task name is cleared.
    for (const auto &[script, result] :
         {std::pair<std::function<void(TWizardDialog &)>, int>{nullptr, mrCancel},
          {[](TWizardDialog &D) { D.CancelBtn.Click(); }, mrCancel},
          {[](TWizardDialog &D) { D.btnConfigure.Click(); }, mrNo}}) {
        views.OnWizard = script;
        TBackupTask task = in;
        // The save callback would agree but sets no name. For these endings the caller's record
        // keeps its destination and mode.
        EXPECT_EQ(RunBackupWizard(task, [](QString &) { return true; }), result);
        EXPECT_TRUE(task.NewTaskName.isEmpty());
        EXPECT_EQ(task.TargetMode, 5);
        EXPECT_EQ(task.TargetDir, in.TargetDir);
    }

    // Through every page; a cancelled save dialog keeps the wizard open.
    int saves = 0;
    bool stillOpen = false;
    // The assertion inside this script ends only the script, not the test; the checks after the
    // run then fail as well.
    views.OnWizard = [&](TWizardDialog &D) {
        D.btnStart.Click();
        EXPECT_FALSE(D.BackBtn.Visible());
        // The destination comes from the record and is no drive root, so the page passes without a
        // question.
        D.NextBtn.Click();
        D.AddDirectory(QStringLiteral("/home/ann/Work"));
        D.NextBtn.Click();
        D.BackBtn.Click();
        EXPECT_EQ(D.pcWizard.ActivePage(), kWizPageDirs);
        D.NextBtn.Click();
        // The record came in with mode 5, but the wizard opens on separate files; choosing item 1
        // is enough for mode 1 in the result.
        D.rgMethod.SetItemIndex(1);
        D.NextBtn.Click();
        ASSERT_EQ(D.pcWizard.ActivePage(), kWizPageSchedule);
        EXPECT_TRUE(D.DoneBtn.Visible());
        EXPECT_FALSE(D.NextBtn.Visible());
        D.DoneBtn.Click();
        // Read between the two clicks: the first Done meets the cancelled save and must leave the
        // result at mrNone.
        stillOpen = D.ModalResult() == mrNone;
        D.DoneBtn.Click();
    };
    TBackupTask task = in;
    const int result = RunBackupWizard(task, [&saves](QString &AName) {
        // Refuses the first time and supplies a name the second time, so the total of two calls
        // shows that each Done asks once.
        if (++saves == 1)
            return false;
        AName = QStringLiteral("/home/ann/Documents/Velkor/Work.buj");
        return true;
    });
    EXPECT_EQ(result, mrYes);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(task.NewTaskName, QStringLiteral("/home/ann/Documents/Velkor/Work.buj"));
    EXPECT_EQ(task.TargetDir, QStringLiteral("/home/ann/Backup"));
    EXPECT_EQ(task.DirList, QStringLiteral("/home/ann/Work"));
    EXPECT_EQ(task.TargetMode, 1);
    EXPECT_EQ(task.AutoNr, -1);
    EXPECT_TRUE(boxes.Texts.isEmpty()) << qPrintable(boxes.Texts.join(u'|'));
}

TEST(BackupWizard, OpensWithTheProgramsCompressionAndDefaults)
{
    // The settings belong to the whole program, so they are copied here and restored at the end.
    const TVlCopySettings saved = VlSettings.CopySettings;
    // Pairs of the program's compression mode and the expected item. Modes 0 to 2 map to the same
    // item; 7, which has no item of its own, becomes item 1.
    for (const auto &[comp, item] : {std::pair{0, 0}, {1, 1}, {2, 2}, {7, 1}}) {
        VlSettings.CopySettings.CompMode = comp;
        TWizard f;
        EXPECT_EQ(f.W.rgProcess.ItemIndex(), item) << comp;
        EXPECT_EQ(f.W.pcWizard.ActivePage(), kWizPageStart);
        EXPECT_TRUE(f.W.rbFiles.Checked());
        EXPECT_EQ(f.W.TargetMode(), 0);
        EXPECT_TRUE(f.W.rbNoSchedule.Checked());
        EXPECT_EQ(f.W.cbWeekdays.Selected(), 127u);
        // The first five boxes, Documents to Videos, start ticked, but only where the folder
        // exists on the machine running the test. The check therefore depends on Visible and not
        // on a fixed list.
        for (int i = 0; i < kWizFolderCount; ++i)
            EXPECT_EQ(f.W.cbFolders[size_t(i)].Checked(), i < 5 && f.W.cbFolders[size_t(i)].Visible()) << i;
    }
    VlSettings.CopySettings = saved;
}

} // namespace
} // namespace vl
