/*
 * Checks the start dialog and the start screen through their control states, without a user.
 * WriteTask stores a task file, Setup or Execute loads it, and the tests read captions, visibility
 * and image numbers from the dialog object. Where an answer is needed, a runner set with
 * SetStartDialogRunner acts in the user's place, and Messages collects what would be reported. The
 * runner is global, so TearDown clears it after each test.
 */
#include "app/StartDialog.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/IniFile.h"
#include "platform/FileNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

using TKeys = std::map<QString, QString>;

// A task file with the given [Global] keys.
QString WriteTask(const QString &ADir, const QString &AName, const TKeys &AKeys)
{
    const QString file = ADir + u"/"_s + AName + u".buj"_s;
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
    // An empty map still gives a file that exists, which is how the tests get a task with no
    // settings at all.
    for (const auto &[key, value] : AKeys)
        ini.WriteString(u"Global"_s, key, value);
    ini.Save();
    return file;
}

class StartDialogTest : public ::testing::Test {
protected:
    void SetUp() override { Dir = test::MakeTempDir(u"startdlg"_s); }
    // Runners capture locals of the test by reference; one left in place would reach into
    // variables that are gone.
    void TearDown() override { SetStartDialogRunner({}); }

    QString Dir;
    test::TMessageRecorder Messages;
};

// Compression and encryption together choose one of three images, or -1 for none, and then the
// image is hidden. Encrypt "2" counts as encryption just like "1".
TEST_F(StartDialogTest, ModeImageFollowsCompressAndEncrypt)
{
    struct Case {
        const char *Compress;
        const char *Encrypt;
        int Image;
        QString Hint;
    } cases[] = {
        {"1", "1", kImgEncryptCompress, u"Encrypt and compress files"_s},
        {"1", "0", kImgCompress, u"Compress files"_s},
        {"0", "2", kImgEncrypt, u"Encrypt files"_s},
        {"0", "0", -1, {}},
    };
    for (const Case &c : cases) {
        const QString task = WriteTask(Dir, u"mode"_s, {{u"Compress"_s, QString::fromLatin1(c.Compress)},
                                                       {u"Encrypt"_s, QString::fromLatin1(c.Encrypt)}});
        TStartDialog dialog;
        // Names a file that does not exist, so no real settings file can influence the result.
        // Setup has to accept that.
        dialog.SettingsFile = Dir + u"/none.ini"_s;
        ASSERT_TRUE(dialog.Setup(u"Title"_s, task));
        EXPECT_EQ(dialog.ModeImage, c.Image) << c.Compress << c.Encrypt;
        EXPECT_EQ(dialog.imgMode.Visible(), c.Image >= 0);
        if (c.Image >= 0) {
            EXPECT_EQ(dialog.imgMode.Hint(), c.Hint);
        }
    }
}

// Commas separate the lines and # works as the quote character. In "#He said ##hi###,end" the
// first # opens, each ## stands for one quote mark, the last # closes, and the comma then starts
// the line "end".
TEST_F(StartDialogTest, NoteBecomesLinesWithHashesAsQuotes)
{
    struct Case {
        QString Note;
        QStringList Lines;
    } cases[] = {
        {u"Daily,Offsite"_s, {u"Daily"_s, u"Offsite"_s}},
        {u"#He said ##hi###,end"_s, {u"He said \"hi\""_s, u"end"_s}},
        {QString(), {}},
    };
    for (const Case &c : cases) {
        const QString task = WriteTask(Dir, u"note"_s, {{u"Note"_s, c.Note}});
        TStartDialog dialog;
        dialog.SettingsFile = Dir + u"/none.ini"_s;
        ASSERT_TRUE(dialog.Setup(u"Title"_s, task));
        EXPECT_EQ(dialog.NoteLines, c.Lines) << c.Note.toStdString();
        EXPECT_EQ(dialog.memNote.Visible(), !c.Lines.isEmpty());
    }
}

TEST_F(StartDialogTest, SummaryShowsDestinationImagesAndLastBackup)
{
    // PreWait is stored in decimal, so 0x2000 is written as 8192. Destination and ZipName combine
    // to /media/backup/Weekly.zip.
    const QString zipTask = WriteTask(Dir, u"zip"_s,
                                      {{u"DestMode"_s, u"5"_s},
                                       {u"ZipName"_s, u"Weekly"_s},
                                       {u"Destination"_s, u"/media/backup"_s},
                                       {u"PreWait"_s, QString::number(0x2000)},
                                       {u"SendMail"_s, u"1"_s},
                                       {u"SyncFiles"_s, u"1"_s},
                                       {u"LastBackup"_s, u"12.12.2026 20:00"_s}});
    TStartDialog dialog;
    dialog.SettingsFile = Dir + u"/none.ini"_s;
    ASSERT_TRUE(dialog.Setup(u"Velkor"_s, zipTask));
    EXPECT_EQ(dialog.Form.Caption(), u"Velkor"_s);
    EXPECT_EQ(dialog.edBuDest.Text(), u"/media/backup/Weekly.zip"_s);
    EXPECT_EQ(dialog.DestKind, 1);
    EXPECT_TRUE(dialog.imgExec.Visible());
    EXPECT_TRUE(dialog.imgMail.Visible());
    EXPECT_TRUE(dialog.imgSec.Visible());
    // Hidden because SchedIndexOf is not set yet, as in a start without a main window.
    EXPECT_FALSE(dialog.imgSched.Visible());
    EXPECT_FALSE(dialog.imgAuto.Visible());
    // With a main window a scheduled task that runs the file shows.
    for (const int index : {-1, 0, 4}) {
        QStringList asked;
        // -1 means not found, while 0 is a valid index and has to show the image. The recorded
        // names prove one question for each Setup, with the path of the task.
        dialog.SchedIndexOf = [&](const QString &AFile) {
            asked << AFile;
            return index;
        };
        // Setup runs again on the same dialog, so it has to replace the earlier visibility rather
        // than add to it.
        ASSERT_TRUE(dialog.Setup(u"Velkor"_s, zipTask));
        EXPECT_EQ(dialog.imgSched.Visible(), index >= 0) << index;
        EXPECT_EQ(asked, QStringList{zipTask});
    }
    // Shown as the windows show dates (here the C locale's).
    EXPECT_EQ(dialog.laLastBuTime.Caption(), u"Last backed up: 2026-12-12 20:00"_s);
    EXPECT_TRUE(dialog.laBuMethod.Caption().startsWith(u"Method: "_s));
    EXPECT_TRUE(dialog.edBuDest.Hint().startsWith(u"Directories to be backed up:\r\n"_s));

    // Without any key: no images, an empty destination, no last backup.
    const QString bare = WriteTask(Dir, u"bare"_s, {});
    // A new dialog, so nothing from the filled task can remain in its controls.
    TStartDialog plain;
    plain.SettingsFile = Dir + u"/none.ini"_s;
    ASSERT_TRUE(plain.Setup(u"Velkor"_s, bare));
    for (const TControlState *image :
         {&plain.imgMode, &plain.imgSec, &plain.imgMail, &plain.imgSched, &plain.imgAuto, &plain.imgExec})
        EXPECT_FALSE(image->Visible());
    EXPECT_TRUE(plain.edBuDest.Text().isEmpty());
    EXPECT_EQ(plain.DestKind, 0);
    EXPECT_TRUE(plain.laLastBuTime.Caption().isEmpty());
}

// A later instance has no main window: the schedule entry comes from the
// settings file.
TEST_F(StartDialogTest, ScheduleEntryFromTheSettingsFile)
{
    const QString active = WriteTask(Dir, u"active"_s, {});
    const QString inactive = WriteTask(Dir, u"inactive"_s, {});
    const QString unlisted = WriteTask(Dir, u"unlisted"_s, {});
    const QString ini = Dir + u"/Velkor.ini"_s;
    {
        TUnicodeIniFile f = TUnicodeIniFile::CreateForWrite(ini, true);
        // A count of 3 covers AutoTask0 to AutoTask2. AutoTask1 is missing on purpose: the search
        // has to pass the gap to find the entry after it.
        f.WriteInteger(u"Config"_s, u"TaskCount"_s, 3);
        f.WriteString(u"AutoTask0"_s, u"Name"_s, inactive);
        // Mode 0 gives the inactive image and 1 the active one.
        f.WriteInteger(u"AutoTask0"_s, u"Mode"_s, 0);
        // Names compare without case.
        f.WriteString(u"AutoTask2"_s, u"Name"_s, active.toUpper());
        f.WriteInteger(u"AutoTask2"_s, u"Mode"_s, 1);
        f.Save();
    }
    struct Case {
        QString Task;
        int Image;
    } cases[] = {{active, kImgScheduleActive}, {inactive, kImgScheduleInactive}, {unlisted, -1}};
    for (const Case &c : cases) {
        TStartDialog dialog;
        dialog.SettingsFile = ini;
        ASSERT_TRUE(dialog.Setup(u"Velkor"_s, c.Task));
        EXPECT_EQ(dialog.AutoImage, c.Image) << c.Task.toStdString();
        EXPECT_EQ(dialog.imgAuto.Visible(), c.Image >= 0);
        if (c.Image >= 0) {
            EXPECT_TRUE(dialog.imgAuto.Hint().startsWith(u"Time schedule for backup: "_s));
            // Longer than the fixed beginning, so some schedule text has to follow it.
            EXPECT_GT(dialog.imgAuto.Hint().size(), QString(u"Time schedule for backup: "_s).size());
        }
    }
    // An entry beyond the stored count is not looked at.
    {
        TUnicodeIniFile f = TUnicodeIniFile::CreateForWrite(ini, false);
        // With a count of 2 only the indexes 0 and 1 are searched, and the entry for active has
        // index 2.
        f.WriteInteger(u"Config"_s, u"TaskCount"_s, 2);
        f.Save();
    }
    EXPECT_FALSE(FindScheduleEntry(ini, active).Found);
    EXPECT_FALSE(FindScheduleEntry(Dir + u"/missing.ini"_s, active).Found);
}

TEST_F(StartDialogTest, ButtonsGiveTheirResults)
{
    const QString task = WriteTask(Dir, u"buttons"_s, {});
    struct Case {
        // A pointer to member lets the table name a button before any dialog exists.
        TButtonState TStartDialog::*Button;
        TModalResult Result;
    } cases[] = {{&TStartDialog::btnStart, 1}, {&TStartDialog::btnEdit, 6}, {&TStartDialog::btnCancel, 2},
                 {&TStartDialog::btnPanel, 7}};
    for (const Case &c : cases) {
        // Clicks the button instead of waiting for a user. The captured c lives for one round
        // only; the next round, or the reset after the loop, replaces the runner.
        SetStartDialogRunner([&c](TStartDialog &ADialog) { (ADialog.*c.Button).UserClick(); });
        TStartDialog dialog;
        dialog.SettingsFile = Dir + u"/none.ini"_s;
        EXPECT_EQ(dialog.Execute(u"Velkor"_s, task), c.Result);
    }
    // Nobody answers: Cancel.
    SetStartDialogRunner({});
    EXPECT_EQ(StartDialog(u"Velkor"_s, task), mrCancel);
}

TEST_F(StartDialogTest, MissingTaskFileIsReportedAndCancels)
{
    bool ran = false;
    SetStartDialogRunner([&ran](TStartDialog &) { ran = true; });
    const QString missing = Dir + u"/missing.buj"_s;
    EXPECT_EQ(StartDialog(u"Velkor"_s, missing), mrCancel);
    // The dialog must not open at all for a missing file; a runner that was called would have set
    // ran.
    EXPECT_FALSE(ran);
    // Stops here unless there is exactly one message, which the index below relies on.
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_EQ(Messages.Texts[0], u"Velkor\r\nFile\r\n\""_s + missing + u"\"\r\nnot found!"_s);
}

// A task or settings file that exists but cannot be read: the task's is
// reported and cancels, the settings file's only hides the schedule image.
TEST_F(StartDialogTest, UnreadableFilesDoNotEscape)
{
    // Files of another user need root to set up.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to another user";
    const QString task = WriteTask(Dir, u"locked"_s, {});
    const QString readable = WriteTask(Dir, u"open"_s, {});
    const QString ini = Dir + u"/Velkor.ini"_s;
    {
        TUnicodeIniFile f = TUnicodeIniFile::CreateForWrite(ini, true);
        f.WriteInteger(u"Config"_s, u"TaskCount"_s, 1);
        // The entry names the readable task with an active mode, so if the file could be read the
        // image would show.
        f.WriteString(u"AutoTask0"_s, u"Name"_s, readable);
        f.WriteInteger(u"AutoTask0"_s, u"Mode"_s, 1);
        f.Save();
    }
    // Has to come before the loop: it gives the whole folder away, and the loop then takes two
    // files back for root.
    test::ChownTree(Dir);
    // Root's files, readable by nobody else.
    for (const QString &file : {task, ini}) {
        ASSERT_EQ(::chown(EncodeFileName(file).constData(), 0, 0), 0);
        ASSERT_EQ(::chmod(EncodeFileName(file).constData(), 0600), 0);
    }
    // Root can read files whatever their mode, so the checks have to run as another user.
    test::RunUnprivileged([&] {
        bool ran = false;
        SetStartDialogRunner([&ran](TStartDialog &) { ran = true; });
        TStartDialog locked;
        locked.SettingsFile = Dir + u"/none.ini"_s;
        EXPECT_EQ(locked.Execute(u"Velkor"_s, task), mrCancel);
        EXPECT_FALSE(ran);
        ASSERT_EQ(Messages.Texts.size(), 1);
        // Only the title and the path are checked, not the wording of the reason.
        EXPECT_TRUE(Messages.Texts[0].startsWith(u"Velkor\r\n"_s));
        EXPECT_TRUE(Messages.Texts[0].contains(task));

        EXPECT_FALSE(FindScheduleEntry(ini, readable).Found);
        TStartDialog open;
        open.SettingsFile = ini;
        // The runner clicks nothing, so the result is mrCancel although the dialog did open.
        EXPECT_EQ(open.Execute(u"Velkor"_s, readable), mrCancel);
        EXPECT_TRUE(ran);
        EXPECT_EQ(open.AutoImage, -1);
        // Still the one message from the locked task: the unreadable settings file is passed over
        // silently.
        EXPECT_EQ(Messages.Texts.size(), 1);
    });
}

// ShowMsg stores the texts but leaves the hint hidden. ShowLabels, called directly here in place
// of the timer, makes the labels visible.
TEST(StartScreenTest, HintAndLabelsAfterTheTimer)
{
    EXPECT_EQ(TStartScreen::StartHint(true), u"Starting batch processing"_s);
    EXPECT_EQ(TStartScreen::StartHint(false), u"Starting Velkor"_s);
    TStartScreen screen;
    screen.ShowMsg(u"Velkor 6.3"_s, u"(C) Velkor developers"_s, TStartScreen::StartHint(false));
    EXPECT_TRUE(screen.Shown);
    EXPECT_FALSE(screen.laHint.Visible());
    screen.ShowLabels();
    EXPECT_TRUE(screen.laVersion.Visible());
    EXPECT_EQ(screen.laCopyright.Caption(), u"(C) Velkor developers"_s);
    EXPECT_EQ(screen.laHint.Caption(), u"Starting Velkor"_s);
    screen.Close();
    EXPECT_FALSE(screen.Shown);
}

} // namespace
} // namespace vl
