// The cleanup task file, the cleanup window's own settings in the program
// settings file, the keeping of those settings while a task is loaded, the
// save question and the task-file dialogs.
#include "tasks/CleanUpDialog.h"

#include "CleanUpTaskWriter.h"
#include "SaveQuestionCases.h"
#include "UnreadableTaskFiles.h"
#include "backup/editor/BackupForm.h"
#include "backup/model/FtpSettings.h"
#include "backup/model/MailSettings.h"
#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "core/IniFile.h"
#include "core/PasswordService.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "engine/PasswordCipher.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace vl;
using namespace vl::test;

namespace {

// Decodes UTF-8 at run time, so it also takes the const char pointers of the test tables, which
// QStringLiteral cannot because it needs a literal.
QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Section name shared by the task files and the window's part of the settings file, so the same
// constant reads both.
const QString kCleanup = QStringLiteral("Cleanup");
// Typed sets for comparing with the Selection of BakSec and SyncSec. The empty one stands for no
// kind of copy chosen, which the window labels "none".
const TSecSelections kNoCopies;
const TSecSelections kDirCopies{TSecSelection::ssDirs};
const TSecSelections kFileCopies{TSecSelection::ssFiles};

// Gives each test fixed program settings, a temporary folder, a parent form and a message
// recorder. The settings are globals, so the literal texts and sizes expected below hold only
// while SetUp has set them.
class CleanUpTaskFileTest : public ::testing::Test {
protected:
    // Runs before each test and resets the globals first, so a setting changed by one test cannot
    // reach the next. The values set afterwards are the fallbacks the tests look for: a task
    // without prefixes must show "$bak-", and an unusable drive identifier must become "Drv?".
    void SetUp() override
    {
        SetDefaultSettings(VlSettings);
        VlSettings.OtherSettings.DefDriveId = S("Drv?");
        VlSettings.SecCopySettings.BakPrefix = S("$bak-");
        VlSettings.SecCopySettings.BakSuffix = S(".bak");
        VlSettings.SecCopySettings.SyncPrefix = S("$sync-");
        VlSettings.SecCopySettings.SyncSuffix = S(".sync");
        // Sizes count in steps of 1024: "250 MiB" is 250 * 1048576 = 262144000 bytes. With decimal
        // sizes the expected texts and byte counts of the free-space tests would no longer match.
        VlSettings.LogSettings.DecimalSizes = false;
        // Starts from the invariant formats and changes only the short date, so dates such as
        // "29.02.2024" in the hand-written tasks are read the same way whatever the locale of the
        // machine.
        TFormatSettings fs = TFormatSettings::Invariant();
        fs.ShortDateFormat = S("dd.mm.yyyy");
        fs.DateSeparator = QLatin1Char('.');
        SetFormatSettings(fs);
        ProgramInfo.Version = S("6.0.0");
        Dir = MakeTempDir(S("ctask"));
        // The folder of this test also becomes the program's task folder, which keeps task files
        // out of the user's own folder.
        TaskFolder = Dir;
        ProgDirIniName.clear();
    }

    // Builds a window in the order the tests rely on: construct, FormCreate, then Init with the
    // settings file. With the default empty name the window has no settings file, which suits
    // tests that only deal with task files. The caller owns the result, and it must go before
    // Form, its parent, does; a local variable in a test body ensures that.
    std::unique_ptr<TCleanUpDialog> NewDialog(const QString &AIniName = QString())
    {
        auto d = std::make_unique<TCleanUpDialog>(Form);
        d->FormCreate();
        d->Init(AIniName);
        return d;
    }

    // Packs this window's operations for the test runners shared by the task kinds. The members
    // are filled by position, so the order of the lambdas must follow TTaskKindWindow: create,
    // save, task name, set and read the directory, open, mark as changed. The first lambda holds
    // this, so the result must not outlive the fixture.
    TTaskKindWindow<TCleanUpDialog> Kind()
    {
        return {[this](const QString &AIni) { return NewDialog(AIni); },
                [](TCleanUpDialog &d, const QString &AFile) { return d.SaveTask(AFile); },
                [](const TCleanUpDialog &d) { return d.CJobName; },
                [](TCleanUpDialog &d, const QString &AText) { d.cbDirectory.SetText(AText); },
                [](const TCleanUpDialog &d) { return d.cbDirectory.Text(); },
                [](TCleanUpDialog &d) { return d.OpenTask(); },
                [](TCleanUpDialog &d) { d.SetEditStatus(TEditStatus::esChanged); }};
    }

    QString Path(const char *AName) const { return Dir + QLatin1Char('/') + S(AName); }

    // Writes the bytes as they are, without a byte order mark, as a file typed by hand would be.
    // The text ends at its first zero byte. Returns the full path, so the call can stand directly
    // inside LoadTask or NewDialog.
    QString Write(const char *AName, const char *AText)
    {
        WriteBytes(Path(AName), QByteArray(AText));
        return Path(AName);
    }

    // Members of the fixture outlive the local windows of a test body, so Form is still there when
    // a window that was given it is destroyed.
    TBackupForm Form;
    TMessageRecorder Messages;
    QString Dir;
};

// Resets the record before filling it, so fields not named here have their regular defaults and
// not chance values.
TFtpParams SampleFtp()
{
    TFtpParams par;
    ResetFtpParams(par);
    par.Host = S("ftp.example.org");
    par.Port = 2121;
    par.Username = S("ann");
    par.Password = "ftp-secret";
    par.Directory = S("/bk");
    return par;
}

// Names a recipient on purpose: a task whose mail data has none is read with mail turned off, as
// ReadingEdgeCases shows, and the mail checks on the full task would then fail.
TMailData SampleMail()
{
    TMailData mail;
    ResetMailData(mail);
    mail.SMTP = S("smtp.example.org");
    mail.Port = 587;
    mail.Username = S("mailer");
    mail.Password = S("mail-secret");
    mail.Recipients = S("ann@example.org");
    return mail;
}

// Every key of a local task away from its default: only security copies,
// dated ones older than 12 years, compared with a folder, a free-space
// target that no size text gives exactly, a mail report and an account.
void WriteFullTask(TUnicodeIniFile &AIni)
{
    // Mode 3 is "older than" in months, so with the next key the task says seven months. The
    // window does not keep that choice, because the dated security copies set up below replace it
    // with "All"; only the unit and the count stay in their controls.
    SetCleanUpKey(AIni, "Mode", 3);
    SetCleanUpKey(AIni, "TimeCount", 7);
    // A leap day, valid in 2024 but not in 2023, written in the user's format that SetUp defines.
    // A save turns it into 2024-02-29.
    SetCleanUpKey(AIni, "Date", S("29.02.2024"));
    SetCleanUpKey(AIni, "Types", 2);
    SetCleanUpKey(AIni, "Subject", 2);
    SetCleanUpKey(AIni, "Compressed", 0);
    SetCleanUpKey(AIni, "IgnoreEnc", 0);
    SetCleanUpKey(AIni, "FreeSpace", 1);
    // Larger than a 32-bit integer can hold (at most 2147483647), so the 64-bit overload is needed
    // here, and any narrowing on the way through the window would show as a different number.
    SetCleanUpKey(AIni, "SpaceSize", int64_t(5000000000));
    SetCleanUpKey(AIni, "TypeList", S("TMP,BAK"));
    SetCleanUpKey(AIni, "DriveId", S("Disk?"));
    SetCleanUpKey(AIni, "Sync", 2);
    SetCleanUpKey(AIni, "SyncDir", S("/compare/here"));
    SetCleanUpKey(AIni, "UseRecycler", 1);
    // EmptyDirs and EmptyRoot say the opposite of their check boxes: 0 here means that "retain" is
    // checked in the window.
    SetCleanUpKey(AIni, "EmptyDirs", 0);
    SetCleanUpKey(AIni, "EmptyRoot", 0);
    // Directories on and files off here, and the reverse for SyncDirs and SyncFiles below, so a
    // mix-up of the two kinds or of the two groups cannot go unnoticed.
    SetCleanUpKey(AIni, "BakDirs", 1);
    SetCleanUpKey(AIni, "BakFiles", 0);
    SetCleanUpKey(AIni, "BakPrefix", S("old-"));
    // The date placeholder makes these dated copies, judged by the date in their name. The
    // character between the two placeholders, "_", is what the window must find as the separator.
    SetCleanUpKey(AIni, "BakSuffix", S("%bdate%_%btime%.bak"));
    SetCleanUpKey(AIni, "SyncDirs", 0);
    SetCleanUpKey(AIni, "SyncFiles", 1);
    SetCleanUpKey(AIni, "SyncPrefix", S("gone-"));
    SetCleanUpKey(AIni, "SyncSuffix", S(".del"));
    // Packs three values: 0x10000 turns the age on, the unit is stored from bit 12 up, and the
    // count takes the low 12 bits. Unit 2 and count 12 give 65536 + 8192 + 12 = 73740.
    SetCleanUpKey(AIni, "SecOptions", 0x10000 | (2 << 12) | 12);
    SetCleanUpKey(AIni, "Regular", 1);
    SetCleanUpKey(AIni, "FilterMode", 2);
    SetCleanUpKey(AIni, "Filter", S("\\.tmp$"));
    SetCleanUpKey(AIni, "LogFile", 0x42);
    SetCleanUpKey(AIni, "FtpBackup", 0);
    SetCleanUpKey(AIni, "SendMail", 2);
    SaveMailDataToIni(AIni, S("Mail"), SampleMail());
    AIni.WriteString(S("User"), S("Username"), S("ann"));
    // Stored the way the program does it, converted and enciphered, because loading deciphers this
    // key. A plain text here would not come back as "net-secret".
    AIni.WriteString(S("User"), S("Password"), StoredPasswordText(PasswordToAnsi(S("net-secret"))));
}

// Root directories on a server, since a date, emptied ones kept.
void WriteFtpRootTask(TUnicodeIniFile &AIni)
{
    SetCleanUpKey(AIni, "Subject", 1);
    SetCleanUpKey(AIni, "Mode", 6);
    SetCleanUpKey(AIni, "TimeCount", 1);
    SetCleanUpKey(AIni, "Date", S("01.03.2024"));
    SetCleanUpKey(AIni, "EmptyDirs", 1);
    SetCleanUpKey(AIni, "EmptyRoot", 0);
    SetCleanUpKey(AIni, "FilterMode", 1);
    SetCleanUpKey(AIni, "Filter", S("2023*.*"));
    // 4102 is 4096 + 6: unit 1, count 6 and the switch bit 0x10000 clear, so the age of security
    // copies is off and the Mode and Date of this task stay in force.
    SetCleanUpKey(AIni, "SecOptions", 4102);
    SetCleanUpFtp(AIni, SampleFtp());
}

// "dd.mm.yyyy" as the task files now store it, "yyyy-mm-dd".
QString StoredForm(const QString &AShortDate)
{
    // Qt writes months as "MM" and reads "mm" as minutes, so the pattern differs from the
    // "dd.mm.yyyy" given to the program's format settings. A text that is no date gives an empty
    // string.
    return QDate::fromString(AShortDate, QStringLiteral("dd.MM.yyyy")).toString(Qt::ISODate);
}

// The value of a key as the task means it: passwords deciphered (their
// stored text changes with each save).
QString PlainValue(const TMemIniFile &AIni, const QString &ASection, const QString &AKey)
{
    // The marker keeps an absent key apart from one that is present but empty; an empty default
    // would make the two compare as equal.
    const QString value = AIni.ReadString(ASection, AKey, S("<missing>"));
    // Empty and missing passwords are returned as they are, since there is nothing to decipher.
    // Others are compared as hex of the deciphered bytes, which keeps bytes outside ASCII readable
    // in a failure message.
    if (AKey == S("Password") && !value.isEmpty() && value != S("<missing>"))
        return QString::fromLatin1(PasswordFromStoredText(value).toHex());
    return value;
}

// ---- Task files ----

// A task written by hand loads into the window and is written back with
// the same value for every key of every section (but the age of a task
// that deletes security copies by their dates).
TEST_F(CleanUpTaskFileTest, HandWrittenTaskLoadsIntoWhatItSaves)
{
    // One row: the directory and the setup function make the hand-written file. SavedMode names
    // the only value allowed to differ after saving, and is set just for the task whose age choice
    // the window replaces.
    struct TCase {
        const char *Name;
        QString Directory;
        TCleanUpIniSetup Setup;
        QString SavedMode; // empty: the mode read
    };
    // Security copies chosen by the dates in their names are of every
    // age: the window and the run read such a task as "All".
    const TCase cases[] = {
        {"security copies of a local folder", S("/backup/set"), WriteFullTask, S("0")},
        {"root directories on a server", QString(), WriteFtpRootTask, QString()},
        {"files against their sources", S(":BACKUP:/Drvroot/home"),
         [](TUnicodeIniFile &ini) {
             SetCleanUpKey(ini, "Mode", 0);
             SetCleanUpKey(ini, "Sync", 1);
             SetCleanUpKey(ini, "Types", 1);
             SetCleanUpKey(ini, "TypeList", S("DOC"));
             // 104857600 is 100 * 1048576, which the window can show exactly as "100 MiB", unlike
             // the 5000000000 of the full task.
             SetCleanUpKey(ini, "SpaceSize", int64_t(104857600));
             SetCleanUpKey(ini, "BakDirs", 1);
             SetCleanUpKey(ini, "BakFiles", 1);
             SetCleanUpKey(ini, "SyncDirs", 1);
             SetCleanUpKey(ini, "SyncFiles", 1);
         }, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString hand = WriteCleanUpTask(Path("hand.cuj"), c.Directory, c.Setup);
        auto d = NewDialog();
        d->LoadTask(hand);
        const QString saved = Path("saved.cuj");
        // Saving into an existing file keeps sections it does not write, as SavedFileLayout shows.
        // Without this removal a key left over from the previous row could hide one that the save
        // forgot.
        QFile::remove(saved);
        ASSERT_TRUE(d->SaveTask(saved));
        const TUnicodeIniFile in = TUnicodeIniFile::CreateForRead(hand);
        const TUnicodeIniFile out = TUnicodeIniFile::CreateForRead(saved);
        // Goes through what the input file holds, not the output, so keys that the save adds, such
        // as LogName, do not count as differences.
        for (const QString &section : in.ReadSections()) {
            // The marker section describes the program that wrote the file, not the task, so it
            // takes no part in the comparison.
            if (section == S("Unicode"))
                continue;
            for (const QString &key : in.ReadSection(section)) {
                SCOPED_TRACE((section + QLatin1Char('/') + key).toStdString());
                const bool mode = section == kCleanup && key == S("Mode") && !c.SavedMode.isEmpty();
                // A date an earlier version wrote in the user's format is
                // written back in the program's.
                const QString written = key == S("Date") ? StoredForm(PlainValue(in, section, key)) : PlainValue(in, section, key);
                // Two keys may change on the way: Mode of the first row goes from 3 to "0", and
                // Date goes from "01.03.2024" to "2024-03-01". A key lost in saving reads as
                // "<missing>" and fails here.
                EXPECT_EQ(PlainValue(out, section, key), mode ? c.SavedMode : written);
            }
        }
    }
}

// What each key of a hand-written task becomes in the window.
TEST_F(CleanUpTaskFileTest, LoadedTaskShowsEveryKey)
{
    const QString file = WriteCleanUpTask(Path("full.cuj"), S("/backup/set"), WriteFullTask);
    auto d = NewDialog();
    d->LoadTask(file);

    EXPECT_EQ(d->cbDirectory.Text(), S("/backup/set"));
    // Loading also puts the directory into the drop-down history, not just into the edit field.
    // The same is expected of the comparison folder further down.
    EXPECT_GE(d->cbDirectory.HistoryList().IndexOf(S("/backup/set")), 0);
    // The age option of security copies replaces the file age; the
    // period stays in its controls.
    EXPECT_EQ(d->AgeMode, kCuAgeAll);
    EXPECT_TRUE(d->rbAgeAll.Checked());
    // The list index is the stored mode less one: 0 days, 1 weeks, 2 months, 3 years. So Mode=3
    // still shows months here, although AgeMode itself is now "All".
    EXPECT_EQ(d->cbUnit.ItemIndex(), 2);
    EXPECT_EQ(d->reCount.Value(), 7);
    EXPECT_EQ(d->reCount.Hint(), S("Enter number of months"));
    EXPECT_EQ(d->dpDate.DateTime(), EncodeDate(2024, 2, 29));
    EXPECT_EQ(d->MaxDate, Today());
    EXPECT_EQ(d->TypeMode(), kCuTypesExcept);
    EXPECT_TRUE(d->rbTypeExcept.Checked());
    EXPECT_TRUE(d->edTypes.Enabled());
    EXPECT_EQ(d->edTypes.Text(), S("TMP,BAK"));
    EXPECT_EQ(d->rgSubject.ItemIndex(), kCuSecCopies);
    EXPECT_FALSE(d->cbCompressed.Checked());
    EXPECT_FALSE(d->cbIgnoreEnc.Checked());
    EXPECT_TRUE(d->cbFreeSpace.Checked());
    // The window must hold the number itself beside the text: 5000000000 bytes are about 4.66 GiB,
    // and reading that rounded text back would give a different count.
    EXPECT_EQ(d->SpaceSizeValue(), 5000000000);
    EXPECT_EQ(d->DriveIdent, S("Disk?"));
    EXPECT_EQ(d->bbDriveId.Hint(), S("Drive identifier = Disk?"));
    EXPECT_EQ(d->SyncMode(), kCuSyncDir);
    EXPECT_TRUE(d->rbSyncDir.Checked());
    EXPECT_EQ(d->pcSync.ActivePage(), kCuSyncDir);
    EXPECT_EQ(d->cbSyncDir.Text(), S("/compare/here"));
    EXPECT_GE(d->cbSyncDir.HistoryList().IndexOf(S("/compare/here")), 0);
    EXPECT_TRUE(d->cbRecycle.Checked());
    // The stored EmptyDirs=0 and EmptyRoot=0 turn into checked "retain" boxes. The box for the
    // root is checked yet disabled, so its state has to be read from Checked and not from Enabled.
    EXPECT_TRUE(d->cbRetainDirs.Checked());
    EXPECT_TRUE(d->cbRetainRoot.Checked());
    EXPECT_FALSE(d->cbRetainRoot.Enabled());
    EXPECT_EQ(d->BakSec.Selection, kDirCopies);
    EXPECT_EQ(d->BakSec.DirPrefix, S("old-"));
    EXPECT_EQ(d->BakSec.FileSuffix, S("%bdate%_%btime%.bak"));
    // Taken from the suffix pattern: "%bdate%_%btime%" has "_" between its placeholders. The
    // suffix ".del" has no placeholders, so the separator of SyncSec stays null.
    EXPECT_EQ(d->BakSec.BDateSeparator, QLatin1Char('_'));
    EXPECT_EQ(d->SyncSec.Selection, kFileCopies);
    EXPECT_EQ(d->SyncSec.FileSuffix, S(".del"));
    EXPECT_TRUE(d->SyncSec.BDateSeparator.isNull());
    // The label names only the kind that is selected: a prefix for directories, a suffix for
    // files. The file suffix is loaded as well but does not appear, because BakFiles is 0.
    EXPECT_EQ(d->lbBakSec.Text(), S("Directories with prefix \"old-\""));
    EXPECT_EQ(d->lbSyncSec.Text(), S("Files with suffix \".del\""));
    // The three parts of SecOptions, unpacked again: 73740 has bit 0x10000 set, unit 2 and count
    // 12.
    EXPECT_TRUE(d->cbSecAge.Checked());
    EXPECT_EQ(d->cbSecUnit.ItemIndex(), 2);
    EXPECT_EQ(d->reSecCount.Value(), 12);
    // Dated copies go by their names: the file age is not shown.
    EXPECT_EQ(d->pcOptions.ActivePage(), 1);
    EXPECT_FALSE(d->gbAge.Visible());
    EXPECT_EQ(d->gbSecCopies.Caption(), S("Delete security copies"));
    EXPECT_TRUE(d->RFilter.Regular());
    EXPECT_EQ(d->RFilter.Mode(), TFilterMode::fmExclude);
    EXPECT_EQ(d->RFilter.GetFilter(), S("\\.tmp$"));
    EXPECT_EQ(d->ProtMode, 0x42);
    // The task file has no LogName key; with LogFile=0x42 loading fills in this name pattern. A
    // task without LogFile gets an empty name, see MissingKeysTakeTheirDefaults.
    EXPECT_EQ(d->TaskLogName, S("%taskname%.log"));
    EXPECT_FALSE(d->CuFtp);
    EXPECT_TRUE(d->rbLocal.Checked());
    EXPECT_EQ(d->MailMode, TMailMode::mmError);
    EXPECT_TRUE(d->cbSendMail.Checked());
    EXPECT_EQ(d->MailData.SMTP, S("smtp.example.org"));
    EXPECT_EQ(d->UserAccount, S("ann"));
    EXPECT_EQ(d->UserPwd, S("net-secret"));
    EXPECT_EQ(d->CJobName, file);
    EXPECT_TRUE(d->LoadedTask);
    EXPECT_FALSE(d->Loading);
    // Loading sets a great many controls, and none of that may count as an edit by the user: the
    // task must end as saved, with the save button disabled.
    EXPECT_EQ(d->EditStatus, TEditStatus::esSaved);
    EXPECT_FALSE(d->bbSave.Enabled());
}

// Older files keep the count in "Mode" and have no "TimeCount"; they are
// saved in the present form.
TEST_F(CleanUpTaskFileTest, OlderModeForm)
{
    struct TCase {
        const char *Text;
        int Mode, Count;
        int Unit;        // of the "older than" choice; -1 other choices
    };
    // Without a usable TimeCount the old number picks both unit and count: 1 is one week, 2 four
    // weeks, 3 six months, 4 one year. A TimeCount of 0 counts as missing. With a real count, 1
    // means days, so Mode=1 alone becomes Mode 2 with count 1, while Mode=1 with TimeCount=10
    // stays ten days. Counts above the limit are cut to 999.
    const TCase cases[] = {
        {"[Cleanup]\r\nMode=1\r\n", 2, 1, 1},
        {"[Cleanup]\r\nMode=2\r\n", 2, 4, 1},
        {"[Cleanup]\r\nMode=3\r\n", 3, 6, 2},
        {"[Cleanup]\r\nMode=4\r\n", 4, 1, 3},
        {"[Cleanup]\r\nMode=3\r\nTimeCount=0\r\n", 3, 6, 2},
        {"[Cleanup]\r\nMode=5\r\nDate=01.03.2024\r\n", 5, 1, -1},
        {"[Cleanup]\r\nMode=6\r\nDate=2024-03-01\r\n", 6, 1, -1},
        {"[Cleanup]\r\nMode=0\r\n", 0, 1, -1},
        {"[Cleanup]\r\nMode=3\r\nTimeCount=2\r\n", 3, 2, 2},
        {"[Cleanup]\r\nMode=1\r\nTimeCount=10\r\n", 1, 10, 0},
        // A mode nobody knows never widens the cleanup to every age.
        {"[Cleanup]\r\nMode=9\r\n", 2, 4, 1},
        {"[Cleanup]\r\nMode=-1\r\nTimeCount=5\r\n", 2, 5, 1},
        {"[Cleanup]\r\nMode=4\r\nTimeCount=5000\r\n", 4, 999, 3},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        auto d = NewDialog();
        d->LoadTask(Write("old.cuj", c.Text));
        EXPECT_EQ(d->AgeMode, c.Mode);
        EXPECT_EQ(d->reCount.Value(), c.Count);
        // The three checks of the age radio buttons and this one together prove that exactly the
        // expected choice is on; the period controls are visible only with "older than".
        EXPECT_EQ(d->rbAgeOlder.Checked(), c.Unit >= 0);
        EXPECT_EQ(d->tsAgePeriod.Visible(), c.Unit >= 0);
        if (c.Unit >= 0) {
            EXPECT_EQ(d->cbUnit.ItemIndex(), c.Unit);
        }
        EXPECT_EQ(d->rbAgeBefore.Checked(), c.Mode == kCuAgeBefore);
        EXPECT_EQ(d->rbAgeSince.Checked(), c.Mode == kCuAgeSince);
        EXPECT_EQ(d->rbAgeAll.Checked(), c.Mode == kCuAgeAll);
        const QString saved = Path("new.cuj");
        ASSERT_TRUE(d->SaveTask(saved));
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(saved);
        // The default -1 is a value no row expects, so a key missing from the saved file fails the
        // test. For the old Mode=1 the file must now say Mode=2 and TimeCount=1, which a later
        // load reads without the old rule.
        EXPECT_EQ(ini.ReadInteger(kCleanup, S("Mode"), -1), c.Mode);
        EXPECT_EQ(ini.ReadInteger(kCleanup, S("TimeCount"), -1), c.Count);
    }
}

// The file as other programs and older versions read it: UTF-16LE with the
// marker section, [Cleanup] in its fixed order, passwords only enciphered,
// an older [Global] gone, other sections kept.
TEST_F(CleanUpTaskFileTest, SavedFileLayout)
{
    // The target exists before the save, in plain bytes and with two foreign sections, so the test
    // shows what a save removes, what it keeps and that it changes the encoding.
    const QString file = Write("layout.cuj", "[Global]\r\nDestination=/old\r\n[Notes]\r\nText=kept\r\n");
    auto d = NewDialog();
    // Loads from one file and saves into another, so whatever remains of [Global] or [Notes] can
    // only come from the old content of the target.
    d->LoadTask(WriteCleanUpTask(Path("full.cuj"), S("/b"), WriteFullTask));
    ASSERT_TRUE(d->SaveTask(file));
    // FF FE is the byte order mark of UTF-16LE, by which readers recognise the encoding.
    EXPECT_TRUE(ReadBytes(file).startsWith("\xFF\xFE"));
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_EQ(ini.ReadString(S("Unicode"), S("Program"), QString()), S("Velkor"));
    EXPECT_EQ(ini.ReadString(S("Unicode"), S("Version"), QString()), S("6.0.0"));
    EXPECT_FALSE(ini.SectionExists(S("Global")));
    EXPECT_EQ(ini.ReadString(S("Notes"), S("Text"), QString()), S("kept"));
    // ReadSection returns the keys in file order and the lists are compared element by element, so
    // an added, lost or moved key fails. A new key of the task file has to be entered here at its
    // exact place.
    const QStringList order = {
        S("Directory"),  S("Mode"),        S("TimeCount"), S("Date"),      S("Types"),      S("Subject"),
        S("Compressed"), S("IgnoreEnc"),   S("FreeSpace"), S("SpaceSize"), S("TypeList"),   S("DriveId"),
        S("Sync"),       S("SyncDir"),     S("UseRecycler"), S("EmptyDirs"), S("EmptyRoot"), S("BakDirs"),
        S("BakFiles"),   S("BakPrefix"),   S("BakSuffix"), S("SyncDirs"),  S("SyncFiles"),  S("SyncPrefix"),
        S("SyncSuffix"), S("SecOptions"),  S("Regular"),   S("FilterMode"), S("Filter"),    S("LogFile"),
        S("LogName"),    S("FtpBackup"),   S("SendMail")};
    EXPECT_EQ(ini.ReadSection(kCleanup), order);
    const QString stored = ini.ReadString(S("User"), S("Password"), QString());
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(S("net-secret")));
    EXPECT_EQ(ini.ReadString(S("Mail"), S("SMTP"), QString()), S("smtp.example.org"));
    // The server section is written even though this task works on a local folder (FtpBackup=0).
    EXPECT_TRUE(ini.SectionExists(S("Ftp")));

    // Without a user name no password is kept, whatever the window held.
    d->UserAccount.clear();
    d->UserPwd = S("left over");
    ASSERT_TRUE(d->SaveTask(file));
    const TUnicodeIniFile again = TUnicodeIniFile::CreateForRead(file);
    // The default is the marker, so an empty result means that the key is there with no value, and
    // that the password stored by the first save has been overwritten.
    EXPECT_EQ(again.ReadString(S("User"), S("Password"), S("<missing>")), QString());
}

// A task without keys (a missing file too) takes each key's default,
// whatever the window held before.
TEST_F(CleanUpTaskFileTest, MissingKeysTakeTheirDefaults)
{
    // The null pointer stands for a file that does not exist. The element type is spelled out
    // because it cannot be deduced from string literals mixed with nullptr.
    for (const char *text : std::initializer_list<const char *>{"", "[Cleanup]\r\n", nullptr}) {
        SCOPED_TRACE(text ? text : "missing file");
        const QString file = Path("empty.cuj");
        // The name is the same in each round, so the file of the round before has to go, or the
        // round without a file would read that one.
        QFile::remove(file);
        if (text)
            Write("empty.cuj", text);
        auto d = NewDialog();
        // From here to LoadTask the fields are set away from their defaults. A field that loading
        // leaves alone would keep its value from here and fail below.
        d->cbDirectory.SetText(S("/mine"));
        d->cbSyncDir.SetText(S("/my/compare"));
        d->SetSyncMode(kCuSyncDir);
        d->rgSubject.SetItemIndex(kCuRootDirs);
        d->reCount.SetValue(9);
        d->SetAgeMode(kCuAgeAll, true);
        d->ProtMode = 0x45;
        d->cbCompressed.SetChecked(false);
        d->cbIgnoreEnc.SetChecked(false);
        d->cbRecycle.SetChecked(true);
        d->cbRetainDirs.SetChecked(true);
        d->cbRetainRoot.SetChecked(true);
        d->cbFreeSpace.SetChecked(true);
        d->edSpace.SetText(S("1 GiB"));
        d->edTypes.SetText(S("DOC"));
        d->SetTypeMode(kCuTypesOnly);
        d->SetSecOptions(0x10000 | 3);
        d->BakSec.Selection = kDirCopies;
        d->DriveIdent = S("Own?");
        d->FtpPar.Host = S("own.example.org");
        d->MailMode = TMailMode::mmAlways;
        d->cbSendMail.SetChecked(true);
        d->UserAccount = S("bob");
        d->UserPwd = S("bob-pw");
        d->dpDate.SetDateTime(EncodeDate(2001, 1, 1));
        d->RFilter.SetMode(TFilterMode::fmInclude);
        d->RFilter.SetFilter(S("*.doc"));
        d->LoadTask(file);

        EXPECT_TRUE(d->cbDirectory.Text().isEmpty());
        EXPECT_TRUE(d->cbSyncDir.Text().isEmpty());
        EXPECT_EQ(d->SyncMode(), kCuSyncOff);
        EXPECT_EQ(d->rgSubject.ItemIndex(), kCuFiles);
        // "Mode" 2 without a count: four weeks.
        EXPECT_EQ(d->AgeMode, 2);
        EXPECT_EQ(d->reCount.Value(), 4);
        EXPECT_EQ(d->dpDate.DateTime(), Today());
        // The window had 0x45 and the task has no LogFile: the 0x40 is gone and the 5 of the
        // window's own choice remains.
        EXPECT_EQ(d->ProtMode, 5);
        EXPECT_TRUE(d->TaskLogName.isEmpty());
        EXPECT_TRUE(d->cbCompressed.Checked());
        EXPECT_TRUE(d->cbIgnoreEnc.Checked());
        EXPECT_FALSE(d->cbRecycle.Checked());
        EXPECT_FALSE(d->cbRetainDirs.Checked());
        EXPECT_FALSE(d->cbRetainRoot.Checked());
        EXPECT_TRUE(d->cbRetainRoot.Enabled());
        EXPECT_FALSE(d->cbFreeSpace.Checked());
        EXPECT_EQ(d->SpaceSizeValue(), kCuDefaultSpaceSize);
        EXPECT_EQ(d->edSpace.Text(), S("100 MiB"));
        EXPECT_EQ(d->TypeMode(), kCuTypesAll);
        EXPECT_FALSE(d->edTypes.Enabled());
        EXPECT_TRUE(d->edTypes.Text().isEmpty());
        // The window had 0x10000 | 3, switched on with count 3. Now the default is back: off, unit
        // 1 and count 6, as the next three checks show part by part.
        EXPECT_EQ(d->GetSecOptions(), kCuDefaultSecOptions);
        EXPECT_FALSE(d->cbSecAge.Checked());
        EXPECT_EQ(d->reSecCount.Value(), 6);
        EXPECT_EQ(d->cbSecUnit.ItemIndex(), 1);
        EXPECT_EQ(d->BakSec.Selection, kNoCopies);
        EXPECT_EQ(d->BakSec.DirPrefix, S("$bak-"));
        EXPECT_EQ(d->BakSec.FileSuffix, S(".bak"));
        EXPECT_EQ(d->SyncSec.Selection, kNoCopies);
        EXPECT_EQ(d->SyncSec.DirPrefix, S("$sync-"));
        EXPECT_EQ(d->SyncSec.FileSuffix, S(".sync"));
        EXPECT_EQ(d->lbBakSec.Text(), S("none"));
        EXPECT_FALSE(d->RFilter.Regular());
        EXPECT_EQ(d->RFilter.Mode(), TFilterMode::fmOff);
        EXPECT_EQ(d->RFilter.GetFilter(), S("*.*"));
        // Unlike the fields around it, the drive identifier keeps the window's own value when the
        // key is missing; it goes back neither to empty nor to the "Drv?" of the settings.
        EXPECT_EQ(d->DriveIdent, S("Own?"));
        EXPECT_FALSE(d->CuFtp);
        EXPECT_TRUE(d->FtpPar.Host.isEmpty());
        EXPECT_EQ(d->MailMode, TMailMode::mmNone);
        EXPECT_FALSE(d->cbSendMail.Checked());
        EXPECT_TRUE(d->UserAccount.isEmpty());
        EXPECT_TRUE(d->UserPwd.isEmpty());
        // Even a missing file counts as a loaded task when LoadTask is called directly. Refusing
        // an unreadable file is tested through OpenTask, in UnreadableTaskFileChangesNothing.
        EXPECT_TRUE(d->LoadedTask);
        EXPECT_EQ(d->EditStatus, TEditStatus::esSaved);
    }
}

// Files written by hand or by older versions: each key's range and
// fallback.
TEST_F(CleanUpTaskFileTest, ReadingEdgeCases)
{
    struct TCase {
        const char *Name;
        const char *Text;
        std::function<void(TCleanUpDialog &)> Check;
    };
    // Each row has one unusual key and checks what loading makes of it. Values out of range fall
    // back to a default, not to the nearest valid value: 31.02.2024 becomes today and not 29
    // February, and the incomplete expression "(" becomes ".".
    const TCase cases[] = {
        {"mail without recipients", "[Cleanup]\r\nSendMail=1\r\n[Mail]\r\nSMTP=smtp.example.org\r\n",
         [](TCleanUpDialog &d) {
             EXPECT_EQ(d.MailMode, TMailMode::mmNone);
             EXPECT_FALSE(d.cbSendMail.Checked());
         }},
        {"impossible date", "[Cleanup]\r\nDate=31.02.2024\r\n",
         [](TCleanUpDialog &d) { EXPECT_EQ(d.dpDate.DateTime(), Today()); }},
        {"date of the program's form", "[Cleanup]\r\nDate=2024-03-01\r\n",
         [](TCleanUpDialog &d) { EXPECT_EQ(d.dpDate.DateTime(), EncodeDate(2024, 3, 1)); }},
        {"drive identifier without placeholder", "[Cleanup]\r\nDriveId=Disk\r\n",
         [](TCleanUpDialog &d) {
             // The missing placeholder is added at the end, so "Disk" becomes "Disk?". An
             // identifier with a path in it is not repaired but replaced by the default of the
             // settings, as the next row shows.
             EXPECT_EQ(d.DriveIdent, S("Disk?"));
             EXPECT_EQ(d.bbDriveId.Hint(), S("Drive identifier = Disk?"));
         }},
        {"drive identifier with a path", "[Cleanup]\r\nDriveId=../x?\r\n",
         [](TCleanUpDialog &d) { EXPECT_EQ(d.DriveIdent, S("Drv?")); }},
        {"negative free-space target", "[Cleanup]\r\nSpaceSize=-5\r\n",
         [](TCleanUpDialog &d) { EXPECT_EQ(d.SpaceSizeValue(), kCuDefaultSpaceSize); }},
        {"free-space target of whole GiB", "[Cleanup]\r\nSpaceSize=2147483648\r\n",
         [](TCleanUpDialog &d) {
             // 2147483648 is 2 * 1073741824, one more than a signed 32-bit integer can hold. A
             // whole number of GiB is shown in that unit, so the text gives the exact target back.
             EXPECT_EQ(d.edSpace.Text(), S("2 GiB"));
             EXPECT_EQ(d.SpaceSizeValue(), 2147483648);
         }},
        {"unknown synchronisation", "[Cleanup]\r\nSync=5\r\nSyncDir=/c\r\n",
         [](TCleanUpDialog &d) {
             // Only the unknown mode is dropped. The folder stays in its field, ready if the user
             // turns the comparison on.
             EXPECT_EQ(d.SyncMode(), kCuSyncOff);
             EXPECT_EQ(d.cbSyncDir.Text(), S("/c"));
         }},
        {"unknown subject", "[Cleanup]\r\nSubject=4\r\n",
         [](TCleanUpDialog &d) { EXPECT_EQ(d.rgSubject.ItemIndex(), kCuFiles); }},
        {"unknown type choice", "[Cleanup]\r\nTypes=3\r\nTypeList=DOC\r\n",
         [](TCleanUpDialog &d) { EXPECT_EQ(d.TypeMode(), kCuTypesAll); }},
        {"security age in an unknown unit", "[Cleanup]\r\nSecOptions=94211\r\n", // on, unit 7, count 3
         [](TCleanUpDialog &d) {
             // 94211 is 65536 + 7 * 4096 + 3. Only the unknown unit 7 is replaced, by 1; the
             // switch and the count of 3 are kept.
             EXPECT_TRUE(d.cbSecAge.Checked());
             EXPECT_EQ(d.cbSecUnit.ItemIndex(), 1);
             EXPECT_EQ(d.reSecCount.Value(), 3);
         }},
        {"root directories", "[Cleanup]\r\nSubject=1\r\n",
         [](TCleanUpDialog &d) {
             EXPECT_EQ(d.gbAge.Caption(), S("Age of root directories"));
             EXPECT_EQ(d.gbFilter.Caption(), S("Filter for directories"));
             EXPECT_EQ(d.bbStart.Caption(), S("Show and delete\r\nselected directories"));
             // Security copies and file types do not apply to whole root directories, so their
             // groups disappear along with the changed captions.
             EXPECT_FALSE(d.gbTypes.Visible());
             EXPECT_FALSE(d.gbSecCopies.Visible());
             EXPECT_FALSE(d.cbRetainDirs.Visible());
         }},
        {"files on a server", "[Cleanup]\r\nFtpBackup=1\r\n[Ftp]\r\nHost=ftp.example.org\r\n",
         [](TCleanUpDialog &d) {
             EXPECT_TRUE(d.CuFtp);
             EXPECT_TRUE(d.rbFtp.Checked());
             EXPECT_EQ(d.pcLocation.ActivePage(), 1);
             EXPECT_TRUE(d.edtFtp.Text().contains(S("ftp.example.org")));
             // Security copies, the recycler and the free-space target are offered for local
             // folders only, so a server task hides them.
             EXPECT_FALSE(d.gbSecCopies.Visible());
             EXPECT_FALSE(d.cbRecycle.Visible());
             EXPECT_FALSE(d.cbFreeSpace.Visible());
         }},
        {"invalid expression", "[Cleanup]\r\nRegular=1\r\nFilterMode=1\r\nFilter=(\r\n",
         [](TCleanUpDialog &d) { EXPECT_EQ(d.RFilter.GetFilter(), S(".")); }},
        {"network password without a user", "[User]\r\nUsername=\r\nPassword=0123456789\r\n",
         [](TCleanUpDialog &d) {
             // The password is dropped because the user name is empty; the two count only as a
             // pair. Saving follows the same rule, see SavedFileLayout.
             EXPECT_TRUE(d.UserAccount.isEmpty());
             EXPECT_TRUE(d.UserPwd.isEmpty());
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto d = NewDialog();
        d->LoadTask(Write("edge.cuj", c.Text));
        c.Check(*d);
    }
}

// The free-space target as the size text gives it; a text that is no size
// saves the default target.
TEST_F(CleanUpTaskFileTest, SavedFreeSpaceTarget)
{
    struct TCase {
        const char *Text;
        int64_t Saved;
    };
    // With binary sizes 1.5 GiB is 1.5 * 1073741824 = 1610612736, and a number without a unit
    // counts bytes. A negative size is treated like a text that is no size.
    for (const TCase &c : {TCase{"250 MiB", 262144000}, TCase{"1.5 GiB", 1610612736}, TCase{"12345", 12345},
                           TCase{"a lot", kCuDefaultSpaceSize}, TCase{"-1 GiB", kCuDefaultSpaceSize}}) {
        SCOPED_TRACE(c.Text);
        auto d = NewDialog();
        d->cbFreeSpace.SetChecked(true);
        d->edSpace.SetText(S(c.Text));
        const QString file = Path("space.cuj");
        ASSERT_TRUE(d->SaveTask(file));
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
        EXPECT_EQ(ini.ReadInt64(kCleanup, S("SpaceSize"), -1), c.Saved);
    }
}

// A task file that cannot be read: a clear error, and the window as it was.
TEST_F(CleanUpTaskFileTest, UnreadableTaskFileChangesNothing)
{
    // The content is a valid task with another directory and another age, so even a partial load
    // would change the values checked below.
    ForEachUnreadableTaskFile(Dir, S("cuj"), "[Cleanup]\r\nDirectory=/other\r\nMode=0\r\n", [&](const QString &AFile) {
        TFileDialogs files;
        files.OpenNames = {AFile};
        auto d = NewDialog();
        d->cbDirectory.SetText(S("/mine"));
        // Years is neither the window's default (weeks) nor the age in the file (all), so the
        // check after the failed load can tell the three apart.
        d->SetAgeMode(kCuAgeYears, true);
        d->SetEditStatus(TEditStatus::esNew);
        // Forgets messages from the rounds before, so the count below is that of this one
        // OpenTask.
        Messages.Texts.clear();
        EXPECT_FALSE(d->OpenTask());
        // Has to be an assertion that stops the test, since the next line reads element 0 and the
        // list may be empty.
        ASSERT_EQ(Messages.Texts.size(), 1);
        EXPECT_TRUE(Messages.Texts[0].contains(AFile));
        EXPECT_EQ(d->cbDirectory.Text(), S("/mine"));
        EXPECT_EQ(d->AgeMode, kCuAgeYears);
        EXPECT_FALSE(d->LoadedTask);
        EXPECT_TRUE(d->CJobName.isEmpty());
        EXPECT_EQ(d->EditStatus, TEditStatus::esNew);
        EXPECT_EQ(d->Caption, WindowCaption(S("Clean up backup directory"), QString()));
    });
}

// ---- Saving ----

// A save that fails keeps the task changed and its previous file, so the
// save question keeps the window open.
TEST_F(CleanUpTaskFileTest, FailedSaveKeepsTheTaskChanged)
{
    auto d = NewDialog();
    d->cbDirectory.SetText(S("/first"));
    // The steps and queries are passed by position: save to a file, edit, "Save", "Save as", the
    // save question, then four readers of the window's state. They refer to the local window d,
    // which outlives the call.
    RunFailedSave({[&](const QString &AFile) { return d->SaveTask(AFile); },
                   [&] {
                       d->cbDirectory.SetText(S("/changed"));
                       d->SetEditStatus(TEditStatus::esChanged);
                   },
                   [&] { d->SaveClick(); }, [&] { return d->SaveTaskAs(); }, [&] { return d->ConfirmSaveChanges(); },
                   [&] { return d->EditStatus; }, [&] { return d->bbSave.Enabled(); }, [&] { return d->CJobName; },
                   [&] { return d->Caption; }},
                  Messages, S("cuj"));
}

// A new cleanup that could not be written stays unsaved and unloaded.
TEST_F(CleanUpTaskFileTest, FailedSaveOfANewTask)
{
    // Uses the callbacks of Kind because the runner makes its own window, whereas the test above
    // hands over one that already exists.
    RunFailedSaveOfANewTask(Kind(), Messages, S("cuj"));
}

// "Save" of a new task and then "Save as": the window names both files it
// saved, the last one as its task.
TEST_F(CleanUpTaskFileTest, WindowKeepsEveryFileItSaved)
{
    TFileDialogs files;
    const QString daily = Path("CleanDaily.cuj"), home = Path("CleanHome.cuj");
    // The answers to the file dialog in the order they are asked for: the first save of an unnamed
    // task takes daily, "Save as" takes home.
    files.SaveNames = {daily, home};
    auto d = NewDialog();
    d->cbDirectory.SetText(S("/b"));
    d->SaveClick();
    EXPECT_TRUE(d->SaveTaskAs());
    EXPECT_EQ(d->SavedTaskNames, (QStringList{daily, home}));
    EXPECT_EQ(d->CJobName, home);
    // The task has a name by now, so this save needs no further dialog answer and goes to home
    // again. The list must not name that file twice.
    d->SaveClick();
    EXPECT_EQ(d->SavedTaskNames, (QStringList{daily, home}));
}

TEST_F(CleanUpTaskFileTest, SaveQuestion)
{
    // Kept outside the lambdas because the factory replaces it for each case, while the other two
    // lambdas act on whichever window was made last.
    std::unique_ptr<TCleanUpDialog> d;
    const TSaveQuestionWindow window{[&](TEditStatus AStatus, bool ANamed, const QString &AFile) {
                                         d = NewDialog();
                                         d->cbDirectory.SetText(S("/q"));
                                         if (ANamed)
                                             d->CJobName = AFile;
                                         // Set last, so that neither the new text nor the name can
                                         // alter the status that the case asks for.
                                         d->SetEditStatus(AStatus);
                                     },
                                     [&] { return d->ConfirmSaveChanges(); }, [&] { return d->EditStatus; }};
    RunSaveQuestionCases(window, Messages, Path("Query.cuj"), S("Save cleanup task?"));
}

TEST_F(CleanUpTaskFileTest, LoadAndSaveDialogs)
{
    // The texts by position: the file extension, the caption with a task named "Weekly" loaded,
    // the titles of the save and load dialogs and their file filter.
    const TTaskKindTexts texts{S("cuj"), WindowCaption(S("Clean up backup directory"), S("Weekly")),
                               S("Save cleanup task"), S("Load cleanup task"),
                               S("Cleanup tasks|*.cuj|all|*.*")};
    RunLoadAndSaveDialogs(Kind(), texts, Dir);
}

// ---- The window's own settings ----

TEST_F(CleanUpTaskFileTest, SettingsFileRoundTrip)
{
    const QString iniName = Path("Velkor.ini");
    // A DriveId in another section, present before the window saves, shows that the window's own
    // DriveId goes to [Cleanup] and leaves this one as it was.
    WriteBytes(iniName, "[Config]\r\nDriveId=Drv?\r\n");
    {
        auto d = NewDialog(iniName);
        d->rgSubject.SetItemIndex(kCuSecCopies);
        d->reCount.SetValue(12);
        d->SetAgeMode(kCuAgeDays, true);
        d->dpDate.SetDateTime(EncodeDate(2024, 2, 29));
        d->edTypes.SetText(S("TMP"));
        d->SetTypeMode(kCuTypesOnly);
        d->cbRecycle.SetChecked(true);
        d->cbRetainDirs.SetChecked(true);
        d->cbCompressed.SetChecked(false);
        d->cbIgnoreEnc.SetChecked(false);
        d->BakSec.Selection = kFileCopies;
        d->BakSec.FileSuffix = S("%bdate%.old");
        d->SyncSec.DirPrefix = S("gone-");
        // Off: turned on, it would replace the age choice.
        d->SetSecOptions((2 << 12) | 3);
        d->RFilter.SetMode(TFilterMode::fmInclude);
        d->RFilter.SetFilter(S("*.doc"));
        d->DriveIdent = S("Disk?");
        // Never defaults of the window.
        d->cbFreeSpace.SetChecked(true);
        d->cbRetainRoot.SetChecked(true);
        d->SetSyncMode(kCuSyncDir);
        d->ProtMode = 0x42;
        // Ten entries more than the history keeps. With the newest first, /d59 becomes History0
        // and /d10 becomes History49; /d0 to /d9 fall out.
        for (int i = 0; i < 60; ++i)
            d->cbDirectory.AddItem(S("/d%1").arg(i));
        d->cbSyncDir.AddItem(S("/compare"));
        // Saves explicitly, and the inner block ends the window afterwards, so the file is
        // complete before it is read and the second window shares nothing with the first but the
        // file.
        d->SaveToIni();
    }
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
    EXPECT_EQ(ini.ReadString(S("Config"), S("DriveId"), QString()), S("Drv?"));
    // The exact keys in file order. Directory, Sync, SyncDir, FreeSpace, SpaceSize, EmptyRoot and
    // LogFile are absent although the window had such values: they belong to a task. The folder
    // histories have sections of their own.
    const QStringList keys = {S("Subject"),    S("Mode"),      S("TimeCount"),  S("Date"),       S("Types"),
                              S("UseRecycler"), S("EmptyDirs"), S("Compressed"), S("IgnoreEnc"),  S("TypeList"),
                              S("BakDirs"),    S("BakFiles"),  S("BakPrefix"),  S("BakSuffix"),  S("SyncDirs"),
                              S("SyncFiles"),  S("SyncPrefix"), S("SyncSuffix"), S("SecOptions"), S("Regular"),
                              S("FilterMode"), S("Filter"),    S("DriveId")};
    EXPECT_EQ(ini.ReadSection(kCleanup), keys);
    EXPECT_EQ(ini.ReadString(kCleanup, S("Date"), QString()), S("2024-02-29"));
    EXPECT_EQ(ini.ReadString(kCleanup, S("DriveId"), QString()), S("Disk?"));
    EXPECT_EQ(ini.ReadString(S("CSource"), S("History0"), QString()), S("/d59"));
    EXPECT_TRUE(ini.ValueExists(S("CSource"), S("History49")));
    EXPECT_FALSE(ini.ValueExists(S("CSource"), S("History50")));
    EXPECT_EQ(ini.ReadString(S("CSyncDir"), S("History0"), QString()), S("/compare"));

    auto d = NewDialog(iniName);
    EXPECT_EQ(d->FIniName, iniName);
    // The newest history entries are the current texts.
    EXPECT_EQ(d->cbDirectory.Text(), S("/d59"));
    EXPECT_EQ(d->cbDirectory.HistoryList().Count(), 50);
    EXPECT_EQ(d->cbSyncDir.Text(), S("/compare"));
    EXPECT_EQ(d->rgSubject.ItemIndex(), kCuSecCopies);
    EXPECT_EQ(d->AgeMode, kCuAgeDays);
    EXPECT_EQ(d->reCount.Value(), 12);
    EXPECT_EQ(d->dpDate.DateTime(), EncodeDate(2024, 2, 29));
    EXPECT_EQ(d->TypeMode(), kCuTypesOnly);
    EXPECT_EQ(d->edTypes.Text(), S("TMP"));
    EXPECT_TRUE(d->cbRecycle.Checked());
    EXPECT_TRUE(d->cbRetainDirs.Checked());
    EXPECT_FALSE(d->cbCompressed.Checked());
    EXPECT_FALSE(d->cbIgnoreEnc.Checked());
    EXPECT_EQ(d->BakSec.Selection, kFileCopies);
    EXPECT_EQ(d->BakSec.FileSuffix, S("%bdate%.old"));
    EXPECT_EQ(d->SyncSec.DirPrefix, S("gone-"));
    // (2 << 12) | 3 is 8195: unit 2 and count 3 survive even though the switch is off, so the user
    // finds them again when turning it on.
    EXPECT_EQ(d->GetSecOptions(), (2 << 12) | 3);
    EXPECT_EQ(d->RFilter.Mode(), TFilterMode::fmInclude);
    EXPECT_EQ(d->RFilter.GetFilter(), S("*.doc"));
    // Each session starts without a free-space target, synchronisation or
    // kept root directories, with the program's drive mask and no log.
    EXPECT_FALSE(d->cbFreeSpace.Checked());
    EXPECT_EQ(d->SpaceSizeValue(), kCuDefaultSpaceSize);
    EXPECT_FALSE(d->cbRetainRoot.Checked());
    EXPECT_EQ(d->SyncMode(), kCuSyncOff);
    // The file holds "Disk?" in [Cleanup], yet a new window starts from the program's mask. The
    // stored key does not carry over to the next session.
    EXPECT_EQ(d->DriveIdent, S("Drv?"));
    EXPECT_EQ(d->bbDriveId.Hint(), S("Drive identifier = Drv?"));
    EXPECT_EQ(d->ProtMode, 0);
}

TEST_F(CleanUpTaskFileTest, SettingsFileEdgeCases)
{
    struct TCase {
        const char *Name;
        const char *Text;
        std::function<void(TCleanUpDialog &)> Check;
    };
    const TCase cases[] = {
        {"no section", "[Config]\r\n",
         [](TCleanUpDialog &d) {
             // No Mode at all gives the same four weeks as a task file without keys.
             EXPECT_EQ(d.AgeMode, 2);
             EXPECT_EQ(d.reCount.Value(), 4);
             EXPECT_EQ(d.rgSubject.ItemIndex(), kCuFiles);
             EXPECT_TRUE(d.cbCompressed.Checked());
             EXPECT_TRUE(d.cbIgnoreEnc.Checked());
             EXPECT_FALSE(d.cbRetainDirs.Checked());
             EXPECT_EQ(d.GetSecOptions(), kCuDefaultSecOptions);
             EXPECT_EQ(d.BakSec.DirPrefix, S("$bak-"));
             EXPECT_EQ(d.dpDate.DateTime(), Today());
             EXPECT_TRUE(d.cbDirectory.Text().isEmpty());
         }},
        // A type choice without types would select every file or none.
        {"types without a list", "[Cleanup]\r\nTypes=1\r\n",
         [](TCleanUpDialog &d) { EXPECT_EQ(d.TypeMode(), kCuTypesAll); }},
        {"types with a list", "[Cleanup]\r\nTypes=2\r\nTypeList=TMP\r\n",
         [](TCleanUpDialog &d) { EXPECT_EQ(d.TypeMode(), kCuTypesExcept); }},
        {"older age form", "[Cleanup]\r\nMode=3\r\n",
         [](TCleanUpDialog &d) {
             // The old form without TimeCount is read by the same rule as in task files: Mode=3
             // means six months.
             EXPECT_EQ(d.AgeMode, 3);
             EXPECT_EQ(d.reCount.Value(), 6);
         }},
        {"unreadable date", "[Cleanup]\r\nDate=someday\r\n",
         [](TCleanUpDialog &d) { EXPECT_EQ(d.dpDate.DateTime(), Today()); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto d = NewDialog(Write("edge.ini", c.Text));
        c.Check(*d);
        d->FIniName.clear(); // the file stays as written for the next row
    }
}

// A settings file that cannot be written: the system's message, the file
// as it was.
TEST_F(CleanUpTaskFileTest, UnwritableSettingsFile)
{
    // The file starts with Subject=1 and the lambda selects files, so there is a real change to
    // write and an altered file could be recognised.
    RunUnwritableSettingsFile<TCleanUpDialog>(Kind(), Messages, "[Cleanup]\r\nSubject=1\r\n",
                                           [](TCleanUpDialog &d) { d.rgSubject.SetItemIndex(kCuFiles); });
}

// ---- Loaded tasks and the window's own settings ----

// Loading tasks (also a second one over the first) and closing brings the
// window's own settings back, so a task never becomes the saved settings.
TEST_F(CleanUpTaskFileTest, OwnSettingsSurviveLoadedTasks)
{
    const QString iniName = Path("Velkor.ini");
    const QString first = WriteCleanUpTask(Path("first.cuj"), S("/first"), WriteFullTask);
    const QString second = WriteCleanUpTask(Path("second.cuj"), QString(), WriteFtpRootTask);
    auto d = NewDialog(iniName);
    d->cbDirectory.SetText(S("/interactive"));
    d->cbSyncDir.SetText(S("/own/compare"));
    // From here the window's own values are chosen to differ from both tasks, so that after
    // closing each check can tell its own value from one a task left behind.
    d->SetSyncMode(kCuSyncOrigin);
    d->rgSubject.SetItemIndex(kCuFiles);
    d->reCount.SetValue(5);
    d->SetAgeMode(kCuAgeYears, true);
    d->dpDate.SetDateTime(EncodeDate(2023, 5, 6));
    d->edTypes.SetText(S("DOC"));
    d->SetTypeMode(kCuTypesOnly);
    d->cbCompressed.SetChecked(false);
    d->cbRecycle.SetChecked(true);
    d->cbFreeSpace.SetChecked(true);
    d->edSpace.SetText(S("3 GiB"));
    d->RFilter.SetMode(TFilterMode::fmInclude);
    d->RFilter.SetFilter(S("*.doc"));
    d->SetSecOptions(0x2005);
    d->ProtMode = 1;
    d->FtpPar.Host = S("own.example.org");
    d->BakSec.DirPrefix = S("mine-");

    // Two loads in a row: the second must not take the values of the first task for the window's
    // own settings. The own values have to be kept at the first load and left alone until the
    // window closes.
    d->LoadTask(second);
    EXPECT_TRUE(d->CuFtp);
    EXPECT_TRUE(d->cbRetainRoot.Checked());
    // The last task sends mail: closing must turn it off again.
    d->LoadTask(first);
    EXPECT_EQ(d->cbDirectory.Text(), S("/first"));
    EXPECT_TRUE(d->cbSendMail.Checked());
    // The step that closing a task performs. It puts back the kept values and clears what came
    // with the task, such as mail, server choice and caption.
    d->RestoreDefaultOptions();

    EXPECT_EQ(d->cbDirectory.Text(), S("/interactive"));
    EXPECT_EQ(d->cbSyncDir.Text(), S("/own/compare"));
    EXPECT_EQ(d->SyncMode(), kCuSyncOrigin);
    EXPECT_EQ(d->rgSubject.ItemIndex(), kCuFiles);
    EXPECT_EQ(d->AgeMode, kCuAgeYears);
    EXPECT_EQ(d->reCount.Value(), 5);
    EXPECT_EQ(d->dpDate.DateTime(), EncodeDate(2023, 5, 6));
    EXPECT_EQ(d->TypeMode(), kCuTypesOnly);
    EXPECT_EQ(d->edTypes.Text(), S("DOC"));
    EXPECT_FALSE(d->cbCompressed.Checked());
    EXPECT_TRUE(d->cbIgnoreEnc.Checked());
    EXPECT_TRUE(d->cbRecycle.Checked());
    EXPECT_FALSE(d->cbRetainDirs.Checked());
    EXPECT_FALSE(d->cbRetainRoot.Checked());
    EXPECT_TRUE(d->cbFreeSpace.Checked());
    // 3 GiB are 3 * 1073741824 = 3221225472 bytes. The cast comes before the shift because the
    // result does not fit into a 32-bit int.
    EXPECT_EQ(d->SpaceSizeValue(), int64_t(3) << 30);
    EXPECT_EQ(d->RFilter.Mode(), TFilterMode::fmInclude);
    EXPECT_EQ(d->RFilter.GetFilter(), S("*.doc"));
    EXPECT_EQ(d->GetSecOptions(), 0x2005);
    EXPECT_EQ(d->DriveIdent, S("Drv?"));
    EXPECT_EQ(d->ProtMode, 1);
    EXPECT_EQ(d->FtpPar.Host, S("own.example.org"));
    EXPECT_FALSE(d->CuFtp);
    EXPECT_TRUE(d->rbLocal.Checked());
    EXPECT_EQ(d->BakSec.DirPrefix, S("mine-"));
    // What only the task held is gone.
    EXPECT_EQ(d->MailMode, TMailMode::mmNone);
    EXPECT_FALSE(d->cbSendMail.Checked());
    EXPECT_FALSE(d->LoadedTask);
    EXPECT_FALSE(d->Loading);
    EXPECT_EQ(d->Caption, WindowCaption(S("Clean up backup directory"), QString()));

    // Saving after closing shows the purpose of the restore: the file gets Mode 4 (years), the
    // type DOC and the mask "Drv?", not the values of either task.
    d->SaveToIni();
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
    EXPECT_EQ(ini.ReadString(kCleanup, S("Mode"), QString()), S("4"));
    EXPECT_EQ(ini.ReadString(kCleanup, S("TypeList"), QString()), S("DOC"));
    EXPECT_EQ(ini.ReadString(kCleanup, S("DriveId"), QString()), S("Drv?"));
    d->FIniName.clear();
}

// A cleanup saved from the window's own settings: closing puts back what
// the window showed when it was saved.
TEST_F(CleanUpTaskFileTest, ClosingAfterSavingANewTaskKeepsTheOwnSettings)
{
    auto d = NewDialog();
    d->cbDirectory.SetText(S("/own"));
    d->cbSyncDir.SetText(S("/own/compare"));
    d->DriveIdent = S("Disk?");
    // Saving makes the window's own settings a task, so the save itself must keep a copy of them;
    // no LoadTask comes before it that could have done so.
    ASSERT_TRUE(d->SaveTask(Path("new.cuj")));
    EXPECT_TRUE(d->LoadedTask);
    // An edit made after the save belongs to the task. Closing discards it and returns to "/own",
    // the text at the time of saving.
    d->cbDirectory.SetText(S("/edited/after/saving"));
    d->RestoreDefaultOptions();
    EXPECT_EQ(d->cbDirectory.Text(), S("/own"));
    EXPECT_EQ(d->cbSyncDir.Text(), S("/own/compare"));
    // The identifier was changed before the save, so it is one of the window's own values and does
    // not go back to the "Drv?" of the settings.
    EXPECT_EQ(d->DriveIdent, S("Disk?"));
    EXPECT_FALSE(d->LoadedTask);
}

} // namespace
