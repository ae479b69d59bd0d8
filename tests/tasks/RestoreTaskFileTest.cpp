// The restore task file, the program's restore defaults, the snapshot of
// the interactive settings, the save question and the windows opened for a
// new task (from a backup task) or a task file.
#include "tasks/RestoreDialog.h"

#include "backup/editor/BackupForm.h"
#include "SaveQuestionCases.h"
#include "UnreadableTaskFiles.h"
#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "core/IniFile.h"
#include "core/PasswordService.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "engine/PasswordCipher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

using namespace vl;
using namespace vl::test;

namespace {

// Takes a char pointer, so it also converts table entries and loop variables that are no literals.
// The bytes are read as UTF-8, which keeps the umlaut in the test password one character.
QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// GoogleTest builds a new fixture object for each test, so Form, Messages and Dir start fresh. The
// settings are program-wide variables that outlive a test, so SetUp has to put them back each
// time.
class RestoreTaskFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults go in first, so that the values set below them are not overwritten.
        SetDefaultSettings(VlSettings);
        // The identifier the tests expect wherever a task brings none of its own or one that is
        // refused.
        VlSettings.OtherSettings.DefDriveId = S("Drv?");
        // Both hex digits are set on purpose. A new task takes over only the low one: 0x12 gives
        // the ProtMode 0x02 that NewTaskFromABackupTask expects.
        VlSettings.LogSettings.LogMode = 0x12;
        // Fixes the date order independently of the computer's locale. With it 01.03.2024 is the
        // first of March, as ReadingEdgeCases expects.
        TFormatSettings fs = TFormatSettings::Invariant();
        fs.ShortDateFormat = S("dd.mm.yyyy");
        fs.DateSeparator = QLatin1Char('.');
        SetFormatSettings(fs);
        // Written into the marker section of each saved task file, where TaskFileLayout compares
        // it.
        ProgramInfo.Version = S("6.0.0");
        Dir = MakeTempDir(S("rtask"));
        TaskFolder = Dir;
        // DefaultsFromTheFallbackFile sets this global. Left in place, it would feed its settings
        // to windows of later tests.
        ProgDirIniName.clear();
        Backup = Dir + S("/backup");
        // The folder has to exist, because whether a restore form fits is judged by what the
        // source is. An ASSERT in SetUp keeps the test body from running without it.
        ASSERT_TRUE(QDir().mkpath(Backup));
    }

    // A window as the entry points create it, before it reads the defaults.
    std::unique_ptr<TRestoreDialog> CreateDialog()
    {
        auto d = std::make_unique<TRestoreDialog>(Form);
        d->FormCreate();
        // The window's creation gives the overwrite group its three items.
        if (d->rgOverwrite.Items().isEmpty())
            d->rgOverwrite.SetItems({S("all"), S("older"), S("none")});
        return d;
    }
    // Creation and Init are separate steps, so that a test can change controls in between, as
    // DefaultsRoundTrip does. With a file name, the window reads its defaults from there and
    // writes them back when it is freed.
    std::unique_ptr<TRestoreDialog> NewDialog(const QString &AIniName = QString())
    {
        auto d = CreateDialog();
        d->Init(AIniName);
        return d;
    }

    // Hands the tests shared between kinds of task windows the few operations they need. The
    // entries are matched by position, so their order must follow the members of TTaskKindWindow.
    // The first one captures this, so the result must not outlive the fixture.
    TTaskKindWindow<TRestoreDialog> Kind()
    {
        return {[this](const QString &AIni) { return NewDialog(AIni); },
                [](TRestoreDialog &d, const QString &AFile) { return d.SaveTaskFile(AFile); },
                [](const TRestoreDialog &d) { return d.RJobName; },
                [](TRestoreDialog &d, const QString &AText) { d.cbSource.SetText(AText); },
                [](const TRestoreDialog &d) { return d.cbSource.Text(); },
                [](TRestoreDialog &d) { return d.LoadTask(); },
                [](TRestoreDialog &d) { d.MarkChanged(); }};
    }

    // The options every session starts without.
    static std::vector<TCheckBoxState *> SessionOptions(TRestoreDialog &D)
    {
        // The pointers lead into D and are valid only while that window lives. cbNoDecrypt and
        // cbSecCopies are left out because they are kept in the program defaults, which
        // DefaultsRoundTrip checks.
        return {&D.cbCreationTime, &D.cbPermissions, &D.cbSummary, &D.cbAltStreams,
                &D.cbJunctions,    &D.cbEmptyDirs,   &D.cbArchBit, &D.cbSync};
    }

    // Every setting away from its default.
    void Configure(TRestoreDialog &D) const
    {
        // An existing folder fits the form for separate files set below. Loading a file whose form
        // does not fit its source is refused.
        D.cbSource.SetText(Backup);
        D.cbDest.SetText(S("/restore/here"));
        // Both radio buttons are set by hand, so the state is right whether or not setting one
        // clears the other.
        D.rbSelected.SetChecked(false);
        D.rbOrigin.SetChecked(true);
        D.rgOverwrite.SetItemIndex(0);
        D.SetAgeMode(5);
        D.edCount.SetValue(42);
        // A leap day with a day number above 12 shows up both a swapped day and month and a wrong
        // leap year rule.
        D.dtpDate.SetDateTime(EncodeDate(2024, 2, 29));
        D.SetRestMode(kRestSeparate, true);
        // Uses both hex digits, so a round trip that kept only the low one would give 2 and fail.
        D.ProtMode = 0x42;
        D.TaskLogName = S("%taskname%.log");
        D.cbCreationTime.SetChecked(false);
        for (TCheckBoxState *box : {&D.cbPermissions, &D.cbJunctions, &D.cbSummary, &D.cbAltStreams, &D.cbEmptyDirs,
                                    &D.cbArchBit, &D.cbSync, &D.cbNoDecrypt, &D.cbSecCopies})
            box->SetChecked(true);
        D.cbGz.SetChecked(false);
        D.cbZip.SetChecked(true);
        // The umlaut checks that enciphering and the file's encoding keep characters outside
        // ASCII.
        D.DefPwd = S("fixed p\u00e4ssword");
        // Files here and folders for SyncSec below: the two sets differ, so keys mixed up between
        // them cannot go unnoticed.
        D.BakSec.Selection = TSecSelections{TSecSelection::ssFiles};
        D.BakSec.DirPrefix = S("old-");
        D.BakSec.FileSuffix = S("~%date%");
        D.SyncSec.Selection = TSecSelections{TSecSelection::ssDirs};
        D.SyncSec.DirPrefix = S("gone-");
        D.SyncSec.FileSuffix = S(".del");
        D.RFilter.SetRegular(true);
        D.RFilter.SetMode(TFilterMode::fmExclude);
        // The text is \.tmp$ with a single backslash. It has to come back from the file exactly
        // so, without being escaped or shortened.
        D.RFilter.SetFilter(S("\\.tmp$"));
        D.DriveIdent = S("Disk?");
        // Differs from 2, the value a missing or unusable time span falls back to.
        D.DeltaTime = 7;
        D.DstIgnore = true;
        // Makes this a server task although the source is a local folder.
        // SnapshotSurvivesLoadingTasks relies on it to see the window return to the local
        // location.
        D.RsFtp = true;
        D.FtpPar.Host = S("ftp.example.org");
        D.FtpPar.Port = 2121;
        D.FtpPar.Username = S("ann");
        D.FtpPar.Password = "ftp-secret";
        D.FtpPar.Directory = S("/bk");
        // Mail is kept on loading only together with a server name: a file with recipients but no
        // SMTP entry ends up with mmNone. The mail data below therefore belongs to this mode.
        D.MailMode = TMailMode::mmError;
        D.MailData.SMTP = S("smtp.example.org");
        D.MailData.Port = 587;
        D.MailData.Username = S("mailer");
        D.MailData.Password = S("mail-secret");
        D.MailData.Recipients = S("ann@example.org");
        // The password below needs this name, as a network password without a user is dropped on
        // reading.
        D.UserAccount = S("ann");
        D.UserPwd = S("net-secret");
    }

    QString SaveConfigured(const QString &AName)
    {
        // This window is gone when the function returns, so a test that reads the file sees only
        // what was written. The save is checked with EXPECT because GoogleTest's ASSERT macros
        // cannot be used in a function that returns a value.
        auto d = NewDialog();
        Configure(*d);
        const QString file = Dir + QLatin1Char('/') + AName;
        EXPECT_TRUE(d->SaveTaskFile(file));
        return file;
    }

    // Puts the text into the file byte for byte, like one typed in an editor, unlike the UTF-16
    // files the program saves. The text ends at its first zero byte.
    QString Write(const QString &AName, const char *AText)
    {
        const QString file = Dir + QLatin1Char('/') + AName;
        WriteBytes(file, QByteArray(AText));
        return file;
    }

    // The windows are built on this form. They are local to the test bodies and so are destroyed
    // before it.
    TBackupForm Form;
    // Collects the texts of the messages shown. Tests empty Texts right before the step they
    // check, so that a count of 1 means that step alone.
    TMessageRecorder Messages;
    QString Dir;
    QString Backup; // a folder, so the options of separate files apply
};

// ---- Task files ----

TEST_F(RestoreTaskFileTest, TaskFileRoundTripKeepsEverySetting)
{
    const QString file = SaveConfigured(S("full.rsj"));
    // A second window with default settings: values that differ from the defaults can only have
    // come from the file.
    auto d = NewDialog();
    d->LoadTaskFile(file);

    EXPECT_EQ(d->cbSource.Text(), Backup);
    EXPECT_EQ(d->cbDest.Text(), S("/restore/here"));
    // Loading also enters both locations in their history lists, not only in the edit fields.
    EXPECT_TRUE(d->cbSource.HistoryList().IndexOf(Backup) >= 0);
    EXPECT_TRUE(d->cbDest.HistoryList().IndexOf(S("/restore/here")) >= 0);
    EXPECT_TRUE(d->rbOrigin.Checked());
    EXPECT_EQ(d->rgOverwrite.ItemIndex(), 0);
    EXPECT_EQ(d->AgeMode, 5);
    EXPECT_EQ(d->edCount.Value(), 42);
    EXPECT_EQ(d->dtpDate.DateTime(), EncodeDate(2024, 2, 29));
    // The limit stays at the current day. The older date read from the task does not move it.
    EXPECT_EQ(d->MaxDate, Today());
    EXPECT_EQ(d->RestMode, kRestSeparate);
    EXPECT_EQ(d->ProtMode, 0x42);
    EXPECT_EQ(d->TaskLogName, S("%taskname%.log"));
    EXPECT_FALSE(d->cbCreationTime.Checked());
    // These options do not depend on the backup's location, so they must come back checked without
    // condition.
    for (TCheckBoxState *box : {&d->cbEmptyDirs, &d->cbArchBit, &d->cbSync, &d->cbNoDecrypt, &d->cbSecCopies})
        EXPECT_TRUE(box->Checked());
    // The window's rules leave an option unchecked where the backup's
    // location cannot take it (and so disables it).
    for (TCheckBoxState *box : {&d->cbPermissions, &d->cbJunctions, &d->cbSummary, &d->cbAltStreams})
        EXPECT_EQ(box->Checked(), box->Enabled());
    EXPECT_FALSE(d->cbGz.Checked());
    EXPECT_TRUE(d->cbZip.Checked());
    EXPECT_EQ(d->DefPwd, S("fixed p\u00e4ssword"));
    EXPECT_EQ(d->BakSec.Selection, TSecSelections{TSecSelection::ssFiles});
    EXPECT_EQ(d->BakSec.DirPrefix, S("old-"));
    EXPECT_EQ(d->BakSec.FileSuffix, S("~%date%"));
    EXPECT_EQ(d->SyncSec.Selection, TSecSelections{TSecSelection::ssDirs});
    EXPECT_EQ(d->SyncSec.DirPrefix, S("gone-"));
    EXPECT_EQ(d->SyncSec.FileSuffix, S(".del"));
    EXPECT_TRUE(d->RFilter.Regular());
    EXPECT_EQ(d->RFilter.Mode(), TFilterMode::fmExclude);
    EXPECT_EQ(d->RFilter.GetFilter(), S("\\.tmp$"));
    EXPECT_EQ(d->DriveIdent, S("Disk?"));
    EXPECT_EQ(d->DeltaTime, 7);
    EXPECT_TRUE(d->DstIgnore);
    EXPECT_TRUE(d->RsFtp);
    EXPECT_EQ(d->FtpPar.Host, S("ftp.example.org"));
    EXPECT_EQ(d->FtpPar.Port, 2121);
    EXPECT_EQ(d->FtpPar.Username, S("ann"));
    EXPECT_EQ(d->FtpPar.Password, QByteArray("ftp-secret"));
    EXPECT_EQ(d->FtpPar.Directory, S("/bk"));
    EXPECT_EQ(d->MailMode, TMailMode::mmError);
    // Configure sets only MailMode, so this box must have been derived from it while loading.
    EXPECT_TRUE(d->cbSendMail.Checked());
    EXPECT_EQ(d->MailData.SMTP, S("smtp.example.org"));
    EXPECT_EQ(d->MailData.Port, 587);
    EXPECT_EQ(d->MailData.Username, S("mailer"));
    EXPECT_EQ(d->MailData.Password, S("mail-secret"));
    EXPECT_EQ(d->MailData.Recipients, S("ann@example.org"));
    EXPECT_EQ(d->UserAccount, S("ann"));
    EXPECT_EQ(d->UserPwd, S("net-secret"));
    // A save does not write this setting, so a saved file cannot bring it back.
    EXPECT_FALSE(d->ClearDest);
    EXPECT_EQ(d->RJobName, file);
    // Filling the controls must not count as an edit by the user: after loading, the status is
    // saved and there is nothing for the Save button to do.
    EXPECT_TRUE(d->LoadedTask);
    EXPECT_FALSE(d->LoadingTask);
    EXPECT_EQ(d->EditStatus, TEditStatus::esSaved);
    EXPECT_FALSE(d->bbSave.Enabled());
}

// The file as other programs and older versions read it: UTF-16LE with the
// marker section, the keys of [Restore] in their fixed order, passwords only
// enciphered.
TEST_F(RestoreTaskFileTest, TaskFileLayout)
{
    const QString file = SaveConfigured(S("layout.rsj"));
    // FF FE is the byte order mark of UTF-16 in little-endian order.
    EXPECT_TRUE(ReadBytes(file).startsWith("\xFF\xFE"));
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_EQ(ini.ReadString(S("Unicode"), S("Program"), QString()), S("Velkor"));
    EXPECT_EQ(ini.ReadString(S("Unicode"), S("Version"), QString()), S("6.0.0"));
    // The whole list is compared, so a key that is missing, added or moved fails the test.
    // ClearDest is not in it, as it is read but not written.
    const QStringList order = {
        S("Source"),     S("DestDir"),        S("Origin"),         S("Overwrite"),      S("Mode"),
        S("TimeCount"),  S("Date"),           S("RestoreMode"),    S("LogFile"),        S("LogName"),
        S("CreationTime"), S("CopyPermissions"), S("AllowJunctions"), S("CopySummary"), S("CopyAltStreams"),
        S("EmptyDirs"),  S("ArchBit"),        S("SyncMode"),       S("UnCompress"),     S("NoDecrypt"),
        S("Password"),   S("SecurityCopies"), S("BakDirs"),        S("BakFiles"),       S("BakPrefix"),
        S("BakSuffix"),  S("SyncDirs"),       S("SyncFiles"),      S("SyncPrefix"),     S("SyncSuffix"),
        S("Regular"),    S("FilterMode"),     S("Filter"),         S("DriveId"),        S("Timespan"),
        S("IgnoreDst"),  S("FtpBackup"),      S("SendMail")};
    EXPECT_EQ(ini.ReadSection(S("Restore")), order);
    // The file holds the date as year-month-day although the session's format is dd.mm.yyyy, so it
    // does not depend on the settings of the computer that reads it.
    EXPECT_EQ(ini.ReadString(S("Restore"), S("Date"), QString()), S("2024-02-29"));
    // The stored flags are the reverse of the set: with only ssFiles selected, BakDirs is 1 and
    // BakFiles is 0.
    EXPECT_EQ(ini.ReadString(S("Restore"), S("BakDirs"), QString()), S("1"));
    EXPECT_EQ(ini.ReadString(S("Restore"), S("BakFiles"), QString()), S("0"));
    // Covers the task's fixed password and the network password, which share the key name but lie
    // in different sections.
    for (const auto &[section, key, plain] :
         {std::tuple{"Restore", "Password", "fixed p\u00e4ssword"}, std::tuple{"User", "Password", "net-secret"}}) {
        SCOPED_TRACE(key);
        const QString stored = ini.ReadString(S(section), S(key), QString());
        EXPECT_FALSE(stored.contains(S(plain)));
        // Decoding takes two steps, first from the stored text to bytes, then from bytes to the
        // password. Getting the plain text back proves that the entry is enciphered and not merely
        // damaged.
        EXPECT_EQ(AnsiToPassword(PasswordFromStoredText(stored)), S(plain));
    }
    EXPECT_EQ(ini.ReadString(S("User"), S("Username"), QString()), S("ann"));
    EXPECT_EQ(ini.ReadString(S("Ftp"), S("Host"), QString()), S("ftp.example.org"));
    EXPECT_EQ(ini.ReadString(S("Mail"), S("SMTP"), QString()), S("smtp.example.org"));
}

// What a task does not hold is not written: no fixed password, no
// ClearDest (even after reading a file that set it); the network password
// is there, empty. Sections of other programs in the file stay.
TEST_F(RestoreTaskFileTest, WrittenFileLeavesOutWhatIsNotSet)
{
    // The file already holds the keys that must be absent afterwards, so the save has to remove
    // them and not just leave them unwritten.
    const QString file = Write(S("clear.rsj"), "[Restore]\r\nSource=/b\r\nClearDest=1\r\nPassword=\r\n"
                                               "[Notes]\r\nText=kept\r\n");
    auto d = NewDialog();
    d->LoadTaskFile(file);
    // Shows that the setting was really read. Otherwise its absence after saving would prove
    // nothing.
    EXPECT_TRUE(d->ClearDest);
    EXPECT_TRUE(d->DefPwd.isEmpty());
    // Saved over the same file, because only then can the foreign [Notes] section show that a save
    // changes the file instead of replacing it.
    ASSERT_TRUE(d->SaveTaskFile(file));
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_FALSE(ini.ValueExists(S("Restore"), S("ClearDest")));
    EXPECT_FALSE(ini.ValueExists(S("Restore"), S("Password")));
    EXPECT_TRUE(ini.ValueExists(S("User"), S("Password")));
    // The default x tells an empty entry from a missing one, which would return x.
    EXPECT_TRUE(ini.ReadString(S("User"), S("Password"), S("x")).isEmpty());
    EXPECT_EQ(ini.ReadString(S("Notes"), S("Text"), QString()), S("kept"));
}

// Files written by hand or by older versions: each key's default, range
// and fallback.
TEST_F(RestoreTaskFileTest, ReadingEdgeCases)
{
    // One file text and the check for it. Text holds complete sections with their line ends and is
    // written unchanged.
    struct TCase {
        const char *Name;
        const char *Text;
        std::function<void(TRestoreDialog &)> Check;
    };
    // Values out of range are handled in different ways. Overwrite=7 is cut to 2, the last of the
    // three choices, while Mode=12 goes back to 0. A Timespan of 0 or -4 becomes 2. A date that
    // does not exist, such as 31.02.2024, becomes today, and an expression that cannot be compiled
    // becomes a single dot.
    const TCase cases[] = {
        {"zip form with an archive", "[Restore]\r\nSource=/b/set.ZIP\r\nRestoreMode=1\r\n",
         [](TRestoreDialog &d) { EXPECT_EQ(d.RestMode, kRestZipPerDir); }},
        {"archives per folder back to their places", "[Restore]\r\nSource=/b/set.zip\r\nRestoreMode=1\r\nOrigin=1\r\n",
         [](TRestoreDialog &d) {
             // The zip form must not switch off the way back to the original places: Origin=1
             // still holds.
             EXPECT_EQ(d.RestMode, kRestZipPerDir);
             EXPECT_TRUE(d.rbOrigin.Checked());
             EXPECT_FALSE(d.rbSelected.Checked());
         }},
        {"zip form on a server", "[Restore]\r\nSource=/b/set.zip\r\nRestoreMode=2\r\nFtpBackup=1\r\n[Ftp]\r\nServer=h\r\n",
         [](TRestoreDialog &d) {
             // On a server the zip forms do not apply. RestoreMode=2 becomes separate files
             // without a refusal, unlike a local form that does not fit.
             EXPECT_TRUE(d.RsFtp);
             EXPECT_EQ(d.RestMode, kRestSeparate);
             EXPECT_TRUE(d.rbSeparate.Checked());
         }},
        {"older source key", "[Restore]\r\nSourceDir=/old\r\nDestDir=/d\r\n",
         [](TRestoreDialog &d) {
             // SourceDir stands in when Source is missing, and it counts as a source, so DestDir
             // is read too.
             EXPECT_EQ(d.cbSource.Text(), S("/old"));
             EXPECT_EQ(d.cbDest.Text(), S("/d"));
         }},
        {"no source: destination not read", "[Restore]\r\nDestDir=/d\r\n",
         [](TRestoreDialog &d) { EXPECT_EQ(d.cbDest.Text(), S("/kept")); }},
        {"server task without a local location", "[Restore]\r\nDestDir=/d\r\nFtpBackup=1\r\n[Ftp]\r\nServer=h\r\n",
         [](TRestoreDialog &d) {
             // The destination is normally read only along with a source. A server task is the
             // exception, as its backup is found through the [Ftp] section.
             EXPECT_TRUE(d.RsFtp);
             EXPECT_EQ(d.cbDest.Text(), S("/d"));
         }},
        {"time span 0", "[Restore]\r\nTimespan=0\r\n", [](TRestoreDialog &d) { EXPECT_EQ(d.DeltaTime, 2); }},
        {"negative time span", "[Restore]\r\nTimespan=-4\r\n", [](TRestoreDialog &d) { EXPECT_EQ(d.DeltaTime, 2); }},
        {"time span 5", "[Restore]\r\nTimespan=5\r\n", [](TRestoreDialog &d) { EXPECT_EQ(d.DeltaTime, 5); }},
        {"unpack zip only", "[Restore]\r\nUnCompress=2\r\n",
         [](TRestoreDialog &d) {
             // UnCompress combines two choices: 2 is zip alone, 3 is gz and zip together.
             EXPECT_FALSE(d.cbGz.Checked());
             EXPECT_TRUE(d.cbZip.Checked());
         }},
        {"unpack both", "[Restore]\r\nUnCompress=3\r\n",
         [](TRestoreDialog &d) {
             EXPECT_TRUE(d.cbGz.Checked());
             EXPECT_TRUE(d.cbZip.Checked());
         }},
        {"unpack missing", "[Restore]\r\nSource=/b\r\n",
         [](TRestoreDialog &d) {
             // Without the key, gz is unpacked and zip is not, whatever other keys the file holds.
             EXPECT_TRUE(d.cbGz.Checked());
             EXPECT_FALSE(d.cbZip.Checked());
         }},
        {"date", "[Restore]\r\nDate=01.03.2024\r\n",
         [](TRestoreDialog &d) { EXPECT_EQ(d.dtpDate.DateTime(), EncodeDate(2024, 3, 1)); }},
        {"impossible date", "[Restore]\r\nDate=31.02.2024\r\n",
         [](TRestoreDialog &d) { EXPECT_EQ(d.dtpDate.DateTime(), Today()); }},
        {"date of the program's form", "[Restore]\r\nDate=2024-03-01\r\n",
         [](TRestoreDialog &d) { EXPECT_EQ(d.dtpDate.DateTime(), EncodeDate(2024, 3, 1)); }},
        {"overwrite out of range", "[Restore]\r\nOverwrite=7\r\n",
         [](TRestoreDialog &d) { EXPECT_EQ(d.rgOverwrite.ItemIndex(), 2); }},
        {"age mode out of range", "[Restore]\r\nMode=12\r\n", [](TRestoreDialog &d) { EXPECT_EQ(d.AgeMode, 0); }},
        {"clear destination", "[Restore]\r\nClearDest=1\r\n", [](TRestoreDialog &d) { EXPECT_TRUE(d.ClearDest); }},
        {"mail without a server", "[Restore]\r\nSendMail=1\r\n[Mail]\r\nRecipients=a@b.org\r\n",
         [](TRestoreDialog &d) {
             // SendMail=1 and a recipient are not enough. Without an SMTP server the mode is
             // switched off and the box follows.
             EXPECT_EQ(d.MailMode, TMailMode::mmNone);
             EXPECT_FALSE(d.cbSendMail.Checked());
         }},
        {"network password without a user",
         "[Restore]\r\nSource=/b\r\n[User]\r\nUsername=\r\nPassword=0123456789\r\n",
         [](TRestoreDialog &d) {
             // The password is dropped without a message when the user name is empty.
             EXPECT_TRUE(d.UserAccount.isEmpty());
             EXPECT_TRUE(d.UserPwd.isEmpty());
         }},
        {"drive identifier with a path", "[Restore]\r\nDriveId=../x?\r\n",
         [](TRestoreDialog &d) { EXPECT_EQ(d.DriveIdent, S("Drv?")); }},
        {"drive identifier without placeholder", "[Restore]\r\nDriveId=Disk\r\n",
         [](TRestoreDialog &d) {
             // The missing placeholder is added at the end, so Disk becomes Disk?, and the
             // button's hint shows the corrected text. An identifier with a path is not repaired
             // but ignored.
             EXPECT_EQ(d.DriveIdent, S("Disk?"));
             EXPECT_EQ(d.bbDriveId.Hint(), S("Drive identifier = Disk?"));
         }},
        {"invalid expression", "[Restore]\r\nRegular=1\r\nFilterMode=1\r\nFilter=(\r\n",
         [](TRestoreDialog &d) { EXPECT_EQ(d.RFilter.GetFilter(), S(".")); }},
        {"log mode from the window", "[Restore]\r\nSource=/b\r\n", [](TRestoreDialog &d) { EXPECT_EQ(d.ProtMode, 5); }},
    };
    // Each case gets a new window, so nothing read from one file can reach the next case.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto d = NewDialog();
        // This value survives only if the file's DestDir is not read, which the case without a
        // source expects.
        d->cbDest.SetText(S("/kept"));
        d->DriveIdent = S("Drv?");
        // A file without a log mode keeps only the low hex digit of the window's own value: 0x45
        // gives 5.
        d->ProtMode = 0x45;
        d->LoadTaskFile(Write(S("edge.rsj"), c.Text));
        c.Check(*d);
    }
}

// A form that does not fit the location would restore the archive itself,
// or the folder around it: the file is refused naming the key, and the
// window keeps what it had.
TEST_F(RestoreTaskFileTest, FormThatDoesNotFitTheSourceIsRefused)
{
    // Two bytes are enough, as the archive is only looked at from outside and not unpacked here.
    const QString archive = Backup + S("/set.zip");
    WriteBytes(archive, "PK");
    // A folder with an archive's ending: what lies on the disk must count before the name. Where
    // nothing is found, as with the unmounted path below, the ending decides.
    const QString dottedFolder = Backup + S("/old.zip");
    ASSERT_TRUE(QDir().mkpath(dottedFolder));
    // Form is text rather than a number, so that the value x can be put into the file.
    const struct {
        const char *Name;
        QString Source;
        const char *Form;
        int Taken; // -1: refused
    } cases[] = {
        {"one archive from a folder", Backup, "2", -1},
        {"archives per folder from a folder", Backup, "1", -1},
        {"separate files from an archive", archive, "0", -1},
        {"separate files from an archive not mounted now", S("/media/gone/set.zip"), "0", -1},
        {"unknown form", archive, "9", -1},
        {"form that is no number", archive, "x", -1},
        {"one archive", archive, "2", kRestSingleZip},
        {"separate files from a folder with a dot", dottedFolder, "0", kRestSeparate},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The joined bytes are a temporary object that lives until the end of this statement,
        // which is long enough for Write to use the pointer.
        const QString file = Write(S("form.rsj"), (QByteArray("[Restore]\r\nSource=") + c.Source.toUtf8()
                                                   + "\r\nRestoreMode=" + c.Form + "\r\nDestDir=/d\r\n")
                                                      .constData());
        auto d = NewDialog();
        // A marker value: it must still be there after a refusal and be replaced after a
        // successful load.
        d->cbSource.SetText(S("/mine"));
        Messages.Texts.clear();
        // Returns the file's name when the task was taken and an empty string when it was refused.
        const QString result = d->RestoreTask(file);
        if (c.Taken >= 0) {
            EXPECT_EQ(result, file);
            EXPECT_EQ(d->RestMode, c.Taken);
            EXPECT_EQ(d->cbSource.Text(), c.Source);
            continue;
        }
        EXPECT_TRUE(result.isEmpty());
        // An ASSERT, because the lines below read the first text. It ends the whole test, so the
        // remaining cases are not run after such a failure.
        ASSERT_EQ(Messages.Texts.size(), 1);
        EXPECT_TRUE(Messages.Texts[0].contains(file));
        EXPECT_TRUE(Messages.Texts[0].contains(S("[Restore] RestoreMode=")));
        EXPECT_EQ(d->cbSource.Text(), S("/mine"));
        EXPECT_FALSE(d->LoadedTask);
    }
}

TEST_F(RestoreTaskFileTest, UnreadableTaskFileChangesNothing)
{
    // The text is an ordinary task whose /other must not reach the window.
    ForEachUnreadableTaskFile(Dir, S("rsj"), "[Restore]\r\nSource=/other\r\nDestDir=/there\r\n",
                              [&](const QString &AFile) {
                                  auto d = NewDialog();
                                  d->cbSource.SetText(S("/mine"));
                                  Messages.Texts.clear();
                                  EXPECT_TRUE(d->RestoreTask(AFile).isEmpty());
                                  // Inside the lambda a failed ASSERT leaves only this call, not
                                  // the test function.
                                  ASSERT_EQ(Messages.Texts.size(), 1);
                                  EXPECT_TRUE(Messages.Texts[0].contains(AFile));
                                  EXPECT_EQ(d->cbSource.Text(), S("/mine"));
                                  EXPECT_FALSE(d->LoadedTask);
                                  // The name must stay empty too, or a later save would go to a
                                  // file that was never loaded.
                                  EXPECT_TRUE(d->RJobName.isEmpty());
                              });
}

// ---- Program defaults ----

TEST_F(RestoreTaskFileTest, DefaultsRoundTrip)
{
    const QString iniName = Dir + S("/Velkor.ini");
    // LogFile is not among the saved defaults. It is put here so that the test can see the save
    // remove it.
    WriteBytes(iniName, "[Config]\r\nDriveId=Drv?\r\n[Restore]\r\nLogFile=3\r\n");
    {
        auto d = NewDialog(iniName);
        Configure(*d);
        // Configure chose the original places. The opposite choice is taken here, so that the
        // destination folder is the one in use.
        d->rbOrigin.SetChecked(false);
        d->rbSelected.SetChecked(true);
        // More entries than the list may keep: of 60 only 50 are saved, numbered 0 to 49 with the
        // newest, /s59, first.
        for (int i = 0; i < 60; ++i)
            d->cbSource.AddItem(S("/s%1").arg(i));
        // The window is also freed at the end of this block, so the file is complete before it is
        // read below.
        d->SaveToIni();
    }
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
    // The window's identifier was Disk? when it saved. It belongs to a task and must not replace
    // the program's own setting.
    EXPECT_EQ(ini.ReadString(S("Config"), S("DriveId"), QString()), S("Drv?"));
    EXPECT_FALSE(ini.ValueExists(S("Restore"), S("LogFile")));
    EXPECT_EQ(ini.ReadString(S("Restore"), S("Overwrite"), QString()), S("0"));
    EXPECT_EQ(ini.ReadString(S("RSource"), S("History0"), QString()), S("/s59"));
    EXPECT_TRUE(ini.ValueExists(S("RSource"), S("History49")));
    EXPECT_FALSE(ini.ValueExists(S("RSource"), S("History50")));

    // The boxes are checked before Init reads the file, so they end up unchecked only if Init
    // clears them itself.
    auto d = CreateDialog();
    for (TCheckBoxState *box : SessionOptions(*d))
        box->SetChecked(true);
    d->Init(iniName);
    EXPECT_EQ(d->FIniName, iniName);
    EXPECT_EQ(d->cbSource.Text(), Backup);
    // Matches the source just read, as if it had been entered in the window.
    EXPECT_EQ(d->LastSource, Backup);
    EXPECT_EQ(d->cbSource.HistoryList().Count(), 50);
    EXPECT_EQ(d->cbDest.Text(), S("/restore/here"));
    EXPECT_FALSE(d->rbOrigin.Checked());
    EXPECT_TRUE(d->rbSelected.Checked());
    EXPECT_EQ(d->edCount.Value(), 42);
    EXPECT_EQ(d->dtpDate.DateTime(), EncodeDate(2024, 2, 29));
    EXPECT_EQ(d->RestMode, kRestSeparate);
    EXPECT_FALSE(d->cbGz.Checked());
    EXPECT_TRUE(d->cbZip.Checked());
    EXPECT_TRUE(d->cbNoDecrypt.Checked());
    EXPECT_TRUE(d->cbSecCopies.Checked());
    EXPECT_EQ(d->BakSec.Selection, TSecSelections{TSecSelection::ssFiles});
    EXPECT_EQ(d->SyncSec.DirPrefix, S("gone-"));
    EXPECT_EQ(d->RFilter.GetFilter(), S("\\.tmp$"));
    EXPECT_EQ(d->RFilter.Mode(), TFilterMode::fmExclude);
    EXPECT_EQ(d->DeltaTime, 7);
    // Each new session starts from these, whatever was saved.
    EXPECT_EQ(d->rgOverwrite.ItemIndex(), 1);
    EXPECT_EQ(d->AgeMode, 0);
    // Comes from the program's settings, not from the Disk? the saving window held.
    EXPECT_EQ(d->DriveIdent, S("Drv?"));
    for (TCheckBoxState *box : SessionOptions(*d))
        EXPECT_FALSE(box->Checked());
}

// A settings file shipped beside the program is read while the user's own
// does not exist; the defaults are then written to the user's file.
TEST_F(RestoreTaskFileTest, DefaultsFromTheFallbackFile)
{
    ProgDirIniName = Dir + S("/prog.ini");
    WriteBytes(ProgDirIniName, "[Restore]\r\nSource=/fallback\r\nRestoreMode=2\r\n");
    const QByteArray fallback = ReadBytes(ProgDirIniName);
    // This file does not exist yet, which is the condition for reading the fallback file.
    const QString own = Dir + S("/own.ini");
    {
        auto d = NewDialog(own);
        EXPECT_EQ(d->cbSource.Text(), S("/fallback"));
        // The stored form 2 does not fit a source that is no archive. In the defaults this is
        // corrected to separate files, whereas a task file would be refused.
        EXPECT_EQ(d->RestMode, kRestSeparate);
        EXPECT_EQ(d->FIniName, own);
    }
    // The window saved its defaults when it was freed.
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(own).ReadString(S("Restore"), S("Source"), QString()), S("/fallback"));
    // Compared byte by byte: the fallback file is only read, even when the window saves.
    EXPECT_EQ(ReadBytes(ProgDirIniName), fallback);
    ProgDirIniName.clear();
}

// ---- Snapshot ----

// Loading tasks (also a second one over the first) and putting the
// snapshot back leaves the interactive settings as they were, so a task
// never becomes the saved defaults.
TEST_F(RestoreTaskFileTest, SnapshotSurvivesLoadingTasks)
{
    // This task sets nearly everything, while the second sets other values for a few keys. A
    // setting left over from either can thus be told from the interactive ones.
    const QString first = SaveConfigured(S("first.rsj"));
    const QString second = Write(S("second.rsj"), "[Restore]\r\nSource=/second/set.zip\r\nRestoreMode=1\r\nDestDir=/d2\r\nOverwrite=2\r\n"
                                                  "Timespan=9\r\nDriveId=Other?\r\nLogFile=3\r\nClearDest=1\r\n");
    const QString iniName = Dir + S("/Velkor.ini");
    auto d = NewDialog(iniName);
    // The values from here on differ from those of both tasks wherever the tasks set them.
    // DeltaTime, for example, is 4 here, 7 in the first task and 9 in the second.
    d->cbSource.SetText(S("/interactive"));
    d->cbDest.SetText(S("/dest"));
    d->rbOrigin.SetChecked(false);
    d->rbSelected.SetChecked(true);
    d->rgOverwrite.SetItemIndex(1);
    d->SetAgeMode(3);
    d->edCount.SetValue(4);
    d->dtpDate.SetDateTime(EncodeDate(2023, 5, 6));
    d->cbGz.SetChecked(true);
    d->cbZip.SetChecked(false);
    d->RFilter.SetMode(TFilterMode::fmInclude);
    d->RFilter.SetFilter(S("*.doc"));
    d->DeltaTime = 4;
    d->ProtMode = 1;
    d->FtpPar.Host = S("own.example.org");
    d->BakSec.DirPrefix = S("mine-");

    // The snapshot is taken here, before the task fills the window.
    d->LoadTaskFile(first);
    EXPECT_EQ(d->cbSource.Text(), Backup);
    // A task is already loaded, so the snapshot must not be taken again. Otherwise it would hold
    // the first task's values and the interactive ones would be lost.
    d->LoadTaskFile(second);
    EXPECT_EQ(d->cbSource.Text(), S("/second/set.zip"));
    EXPECT_EQ(d->RestMode, kRestZipPerDir);
    EXPECT_TRUE(d->ClearDest);
    d->RestoreSnapshot();

    EXPECT_EQ(d->cbSource.Text(), S("/interactive"));
    EXPECT_EQ(d->cbDest.Text(), S("/dest"));
    EXPECT_TRUE(d->rbSelected.Checked());
    EXPECT_EQ(d->rgOverwrite.ItemIndex(), 1);
    EXPECT_EQ(d->AgeMode, 3);
    EXPECT_EQ(d->edCount.Value(), 4);
    EXPECT_EQ(d->dtpDate.DateTime(), EncodeDate(2023, 5, 6));
    EXPECT_EQ(d->RestMode, kRestSeparate);
    EXPECT_TRUE(d->cbGz.Checked());
    EXPECT_FALSE(d->cbZip.Checked());
    // The test did not touch this option, but the first task switched it on. It must return to its
    // default.
    EXPECT_FALSE(d->cbNoDecrypt.Checked());
    EXPECT_FALSE(d->cbSecCopies.Checked());
    EXPECT_FALSE(d->cbArchBit.Checked());
    EXPECT_FALSE(d->RFilter.Regular());
    EXPECT_EQ(d->RFilter.Mode(), TFilterMode::fmInclude);
    EXPECT_EQ(d->RFilter.GetFilter(), S("*.doc"));
    EXPECT_EQ(d->DriveIdent, S("Drv?"));
    // The hint has to be set again with the identifier, or it would still name the task's.
    EXPECT_EQ(d->bbDriveId.Hint(), S("Drive identifier = Drv?"));
    EXPECT_EQ(d->DeltaTime, 4);
    EXPECT_FALSE(d->DstIgnore);
    EXPECT_EQ(d->ProtMode, 1);
    EXPECT_EQ(d->FtpPar.Host, S("own.example.org"));
    EXPECT_EQ(d->BakSec.DirPrefix, S("mine-"));
    // What only the task held is gone.
    for (TCheckBoxState *box : {&d->cbCreationTime, &d->cbPermissions, &d->cbSummary, &d->cbAltStreams,
                                &d->cbJunctions, &d->cbEmptyDirs, &d->cbSync, &d->cbSendMail})
        EXPECT_FALSE(box->Checked());
    EXPECT_EQ(d->MailMode, TMailMode::mmNone);
    EXPECT_TRUE(d->DefPwd.isEmpty());
    EXPECT_FALSE(d->ClearDest);
    EXPECT_FALSE(d->LoadedTask);
    EXPECT_EQ(d->Caption, S("Restore files from backup"));

    // A task on a server does not leave the window on its location.
    d->LoadTaskFile(first);
    // Makes sure the window really was on a server, without which the checks below would pass for
    // no reason.
    ASSERT_TRUE(d->RsFtp);
    d->RestoreSnapshot();
    EXPECT_FALSE(d->RsFtp);
    EXPECT_TRUE(d->rbLocal.Checked());
    // The zip forms cannot be chosen on a server, so this button shows that the controls were
    // updated as well as the values.
    EXPECT_TRUE(d->rbZipDir.Enabled());

    d->SaveToIni();
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
    EXPECT_EQ(ini.ReadString(S("Restore"), S("Source"), QString()), S("/interactive"));
    // 4 is the interactive value; 7 or 9 would mean that a task had reached the saved defaults.
    EXPECT_EQ(ini.ReadString(S("Restore"), S("Timespan"), QString()), S("4"));
}

// A local task keeps the restore options the backup's location allows; an
// option the location cannot take comes back unchecked and disabled.
TEST_F(RestoreTaskFileTest, LocalTaskKeepsTheRestoreOptions)
{
    auto d = NewDialog();
    d->cbSource.SetText(Backup);
    d->cbDest.SetText(S("/restore/here"));
    d->SetRestMode(kRestSeparate, true);
    // The boxes are enabled according to location and form, so both are set before this call and
    // the boxes are checked after it.
    d->UpdateControls();
    for (TCheckBoxState *box : {&d->cbCreationTime, &d->cbPermissions, &d->cbJunctions, &d->cbAltStreams})
        box->SetChecked(true);
    // Without this the test could pass with an option that was never available.
    ASSERT_TRUE(d->cbCreationTime.Enabled());
    const QString file = Dir + S("/local.rsj");
    ASSERT_TRUE(d->SaveTaskFile(file));
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_TRUE(ini.ReadBool(S("Restore"), S("CreationTime"), false));

    auto e = NewDialog();
    e->LoadTaskFile(file);
    EXPECT_TRUE(e->cbCreationTime.Checked());
    // What these options allow depends on the file system that holds the temporary folder, so the
    // test compares with Enabled instead of expecting a fixed value.
    for (TCheckBoxState *box : {&e->cbPermissions, &e->cbJunctions, &e->cbAltStreams})
        EXPECT_EQ(box->Checked(), box->Enabled());
    // The one option not checked before saving: loading must not switch on options the task does
    // not hold.
    EXPECT_FALSE(e->cbSummary.Checked());
}

// A task saved from the interactive settings: closing the window puts back
// what it showed when the task was saved, not an empty set.
TEST_F(RestoreTaskFileTest, ClosingAfterSavingANewTaskKeepsTheInteractiveSettings)
{
    auto d = NewDialog();
    d->cbSource.SetText(Backup);
    d->cbDest.SetText(S("/interactive/dest"));
    // Not part of the saved defaults, so only the snapshot can bring this value back.
    d->DriveIdent = S("Disk?");
    // The first save turns the interactive settings into a task, so the snapshot has to be taken
    // at this moment.
    ASSERT_TRUE(d->SaveTaskFile(Dir + S("/new.rsj")));
    // This edit belongs to the task and must be gone after the snapshot is put back.
    d->cbSource.SetText(S("/edited/after/saving"));
    d->RestoreSnapshot();
    EXPECT_EQ(d->cbSource.Text(), Backup);
    EXPECT_EQ(d->cbDest.Text(), S("/interactive/dest"));
    EXPECT_EQ(d->DriveIdent, S("Disk?"));
    EXPECT_FALSE(d->LoadedTask);
}

// ---- Saving ----

// A save that fails keeps the task changed and its file; the save question
// then keeps the window open.
TEST_F(RestoreTaskFileTest, FailedSaveKeepsTheTaskChanged)
{
    auto d = NewDialog();
    d->cbSource.SetText(S("/first"));
    // The callbacks are matched by position. They capture d by reference, so the same window is
    // used through all steps of the helper.
    RunFailedSave({[&](const QString &AFile) { return d->SaveTaskFile(AFile); },
                   [&] {
                       // Imitates an edit by the user: the text, the status and the Save button
                       // are set together, so the result does not depend on change events.
                       d->cbSource.SetText(S("/changed"));
                       d->EditStatus = TEditStatus::esChanged;
                       d->bbSave.SetEnabled(true);
                   },
                   [&] { d->SaveClick(); }, [&] { return d->SaveTaskAs(); }, [&] { return d->QuerySaveTask(); },
                   [&] { return d->EditStatus; }, [&] { return d->bbSave.Enabled(); }, [&] { return d->RJobName; },
                   [&] { return d->Caption; }},
                  Messages, S("rsj"));
}

TEST_F(RestoreTaskFileTest, SaveQuestion)
{
    // Declared outside the lambdas because they share it. Each case replaces the window, and the
    // last one must live until the helper returns.
    std::unique_ptr<TRestoreDialog> d;
    const TSaveQuestionWindow window{[&](TEditStatus AStatus, bool ANamed, const QString &AFile) {
                                         d = NewDialog();
                                         d->cbSource.SetText(S("/q"));
                                         if (ANamed)
                                             d->RJobName = AFile;
                                         // Set after the text and the name, so that this value is
                                         // the one the question starts from.
                                         d->EditStatus = AStatus;
                                     },
                                     [&] { return d->QuerySaveTask(); }, [&] { return d->EditStatus; }};
    RunSaveQuestionCases(window, Messages, Dir + S("/Query.rsj"), S("Save restore task?"));
}

// A new task that could not be written stays unsaved and unloaded.
TEST_F(RestoreTaskFileTest, FailedSaveOfANewTask)
{
    RunFailedSaveOfANewTask(Kind(), Messages, S("rsj"));
}

// A settings file that cannot be written: the system's message, the file
// as it was.
TEST_F(RestoreTaskFileTest, UnwritableSettingsFile)
{
    // The lambda changes the source, so a file that still reads /before shows that nothing was
    // written.
    RunUnwritableSettingsFile<TRestoreDialog>(Kind(), Messages, "[Restore]\r\nSource=/before\r\n",
                                              [](TRestoreDialog &d) { d.cbSource.SetText(S("/after")); });
}

TEST_F(RestoreTaskFileTest, LoadAndSaveDialogs)
{
    // The caption takes the task's name from the file name without folder and ending. The filter's
    // entries alternate between a description and its pattern.
    const TTaskKindTexts texts{S("rsj"), S("Restore files from backup - Weekly"),
                               S("Save restore task"), S("Load restore task"),
                               S("Restore tasks|*.rsj|all|*.*")};
    RunLoadAndSaveDialogs(Kind(), texts, Dir);
}

// ---- The window for a new task or a task file ----

TEST_F(RestoreTaskFileTest, NewTaskFromABackupTask)
{
    // Global holds the lines added to the backup task's [Global] section. The other fields are
    // what the restore window must show for it.
    struct TCase {
        const char *Name;
        const char *Global;
        QString Location;
        QString Dest; // empty: "Source directory"
        int Form;
        bool Gz, Zip;
        QString DriveId;
        QString Asked; // the folder the archive is chosen in; empty: not asked
    };
    // The archive the user picks when asked.
    const QString picked = S("/backup/velkor/VL-Zip-2026-12-14.zip");
    // The archive's path is worked out from the backup task. In mode 4 the name Set gives Set.zip
    // in the destination, but a name with %date% cannot be known, so the user is asked. In mode 6
    // the folder's path follows the drive identifier, whose question mark becomes root: Disk? and
    // /home/ann/Docs give Diskroot/home/ann/Docs/Set.zip. Mode 7 leaves out the drive part, and
    // without a ZipName the archive is VL-Zip.zip.
    const TCase cases[] = {
        {"separate drives", "DestMode=0\r\nCompress=1\r\n", S("/backup/velkor"), QString(), kRestSeparate, true, false,
         S("Drv?"), QString()},
        {"one zip archive named by a date", "DestMode=4\r\nZipName=VL-Zip-%date%\r\nCompress=1\r\nCompressAsZip=1\r\n",
         picked, S("/"), kRestSingleZip, false, true, S("Drv?"), S("/backup/velkor/")},
        {"one zip archive", "DestMode=4\r\nZipName=Set\r\n", S("/backup/velkor/Set.zip"), S("/"), kRestSingleZip,
         false, false, S("Drv?"), QString()},
        {"zip per folder by drive", "DestMode=6\r\nZipName=Set\r\nDriveId=Disk?\r\n",
         S("/backup/velkor/Diskroot/home/ann/Docs/Set.zip"), QString(), kRestZipPerDir, false, false, S("Disk?"),
         QString()},
        {"zip per folder", "DestMode=7\r\n", S("/backup/velkor/home/ann/Docs/VL-Zip.zip"), S("/home/ann/Docs"),
         kRestZipPerDir, false, false, S("Drv?"), QString()},
    };
    // Answers the file dialogs from prepared names and records each question, so no real dialog
    // opens.
    TFileDialogs files;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        files.OpenAsked.clear();
        // An answer is ready in every case, also where none is wanted. A needless question thus
        // shows up in OpenAsked.
        files.OpenNames = {picked};
        const QString task = Write(S("backup.buj"), (QByteArray("[Global]\r\nDestination=/backup/velkor\r\n") + c.Global
                                                     + "[Dir000]\r\nSource=/home/ann/Docs\r\n")
                                                        .constData());
        auto d = NewDialog();
        // Leftovers of an earlier task. RestoreDir has to clear them, or a save would go to the
        // old file.
        d->LoadedTask = true;
        d->RJobName = S("/old.rsj");
        bool shown = false;
        // Runs in place of showing the window, so the test does not wait for a user.
        d->OnShowModal = [&] { shown = true; };
        // Empty because nobody saved the new task while the window was shown.
        EXPECT_TRUE(d->RestoreDir(task).isEmpty());
        EXPECT_TRUE(shown);
        EXPECT_EQ(d->cbSource.Text(), c.Location);
        // An ASSERT, because the first entry is read below when a question was expected.
        ASSERT_EQ(files.OpenAsked.size(), c.Asked.isEmpty() ? 0u : 1u);
        if (!c.Asked.isEmpty()) {
            EXPECT_EQ(files.OpenAsked[0].Title, S("Select zip archive for restore"));
            EXPECT_EQ(files.OpenAsked[0].InitialDir, c.Asked);
        }
        EXPECT_EQ(d->rbOrigin.Checked(), c.Dest.isEmpty());
        EXPECT_EQ(d->rbSelected.Checked(), !c.Dest.isEmpty());
        // The destination field matters only with a chosen folder. For the original places its
        // text is not checked.
        if (!c.Dest.isEmpty()) {
            EXPECT_EQ(d->cbDest.Text(), c.Dest);
        }
        EXPECT_EQ(d->RestMode, c.Form);
        EXPECT_EQ(d->cbGz.Checked(), c.Gz);
        EXPECT_EQ(d->cbZip.Checked(), c.Zip);
        EXPECT_EQ(d->DriveIdent, c.DriveId);
        EXPECT_EQ(d->BuJobName, task);
        EXPECT_FALSE(d->LoadedTask);
        EXPECT_TRUE(d->RJobName.isEmpty());
        // The low hex digit of the 0x12 set in SetUp.
        EXPECT_EQ(d->ProtMode, 0x02);
        EXPECT_EQ(d->EditStatus, TEditStatus::esNew);
        EXPECT_EQ(d->Caption, S("Restore files from backup"));
    }
}

// The account of the backup task comes along; the user saving the new task
// in the window makes it the result. Without a backup task the files go to
// the documents folder.
TEST_F(RestoreTaskFileTest, NewTaskResultAndAccount)
{
    const QString task = Dir + S("/account.buj");
    {
        // The block closes the file before the window reads it.
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(task, true);
        ini.WriteString(S("Global"), S("Destination"), S("/backup"));
        ini.WriteString(S("User"), S("Username"), S("ann"));
        // Stored enciphered, the way the reader expects it, so the plain text can be compared
        // below.
        ini.WriteString(S("User"), S("Password"), StoredPasswordText("share-pw"));
        ini.Save();
    }
    const QString saved = Dir + S("/FromBackup.rsj");
    TFileDialogs files;
    // The name the save dialog returns when SaveTaskAs asks for one.
    files.SaveNames = {saved};
    auto d = NewDialog();
    // Stands for the user saving while the window is open. RestoreDir then returns the file's name
    // instead of an empty string.
    d->OnShowModal = [&] { d->SaveTaskAs(); };
    EXPECT_EQ(d->RestoreDir(task), saved);
    EXPECT_EQ(d->UserAccount, S("ann"));
    EXPECT_EQ(d->UserPwd, S("share-pw"));
    EXPECT_EQ(TUnicodeIniFile::CreateForRead(saved).ReadString(S("Restore"), S("Source"), QString()), S("/backup"));

    // Otherwise the next RestoreDir would save again and not return an empty string.
    d->OnShowModal = nullptr;
    // The same window is used again without a backup task, so the account taken over above has to
    // be cleared.
    EXPECT_TRUE(d->RestoreDir(QString()).isEmpty());
    EXPECT_TRUE(d->BuJobName.isEmpty());
    EXPECT_TRUE(d->UserAccount.isEmpty());
    EXPECT_TRUE(d->rbSelected.Checked());
    EXPECT_EQ(d->cbDest.Text(), DocumentsDirectory());
    // Without a backup task to tell how the files were packed, zip is unpacked and gz is not.
    EXPECT_FALSE(d->cbGz.Checked());
    EXPECT_TRUE(d->cbZip.Checked());

    // Loads the file saved above into the window that has just shown a new task. It must now count
    // as loaded and carry the file's name in its caption.
    EXPECT_EQ(d->RestoreTask(saved), saved);
    EXPECT_EQ(d->Caption, S("Restore files from backup - FromBackup"));
    EXPECT_TRUE(d->LoadedTask);
}

} // namespace
