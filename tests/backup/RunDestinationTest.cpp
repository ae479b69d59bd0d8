// Destination set-up of a run (local folders, the FTP password questions
// without a display) and the cycle subfolders with their archive-bit
// switches and the backup-mode line.
#include "backup/run/RunContext.h"
#include "backup/run/TimeStampFile.h"
#include "common/TestUtils.h"
#include "core/FormatSettings.h"
#include "core/PathUtils.h"
#include "core/Settings.h"
#include "core/WindowServices.h"
#include "FormLogFixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

// Drives the two set-up steps of a run, SetUpCycleFolder and SetUpRunDestination, on a task form
// without a display. A test fills the form's options and the run context R, makes the call, then
// checks what it left in R, the form's switches, the disk, the exit code and the log. Form, log,
// progress window and ProgExitCode outlive a single case, so a loop has to put back whatever the
// case before may have changed. SetUp fixes the format settings and gives the form one source
// folder.
class RunDestinationTest : public FormLogTest {
protected:
    void SetUp() override
    {
        FormLogTest::SetUp();
        SetFormatSettings(TFormatSettings::Invariant());
        ProgExitCode = 0;
        Src = MakeTempDir(u"src"_s);
        TExtensionList list(Form.NewPeriod, TSubDirMode::sdmNormal);
        // SPath is filled in before the list is moved into the box; after the move this local no
        // longer holds the entry.
        list.SPath = Src;
        Form.SelectedDirBox.Add(Src, std::move(list));
        Form.BuModeCB.SetItems({u"Update"_s, u"Full (new)"_s, u"Differential"_s, u"Incremental"_s});
    }
    // A reference to the form's own run context, so R and Form.Run() are the same object, and "R =
    // {}" resets the form's context in place.
    TBackupRun::TRunContext &R = Form.Run();
    QString Src;
};

// ---- Cycle subfolders ---------------------------------------------------

struct TCycleCase {
    // Name to UseBefore describe the input of a case; Folder to Clear are what the call must leave
    // behind.
    const char *Name;
    int StepMode, NumZyk, AktZyk;
    TSchedMode Mode;
    // Both go into R as they are. With both set the full step wins: the 120-week row expects the
    // suffix F, not D.
    bool MFull, BDiff;
    int DestMode;
    bool UseBefore; // UseArchivCB before the run
    const char *Folder;
    const char *Desc;
    bool Use, Reset, Clear;
};

TEST_F(RunDestinationTest, CycleFolderNameDescriptionAndSwitches)
{
    using enum TSchedMode;
    // The number in the folder name is padded to the cycle's length: step 7 of 120 gives "007",
    // step 9 of 14 gives "09". The description of a daily cycle of whole weeks names the weekday:
    // step 9 of 14 is 7 + 2, hence the second Tuesday, while step 3 of 7 is just Wednesday. Other
    // lengths count days, as step 4 of 10 does.
    const TCycleCase cases[] = {
        {"14 days, differential step 9", 1, 14, 9, smDiff, false, true, 0, false, "BD09D", " (2. Tuesday)", true,
         false, true},
        {"5 days, plain", 1, 5, 3, smNormal, false, false, 0, false, "BD03", " (day 3)", false, false, false},
        {"7 days, weekday only", 1, 7, 3, smNormal, false, false, 0, false, "BD03", " (Wednesday)", false, false,
         false},
        {"120 weeks, full step 7", 2, 120, 7, smDiff, true, true, 0, true, "BW007F", " (week 7)", false, true, false},
        {"incremental step", 1, 10, 4, smIncr, false, false, 0, false, "BD04I", " (day 4)", true, true, true},
        {"zip method, differential step", 1, 14, 2, smDiff, false, true, 4, false, "BD02D", " (1. Tuesday)", true,
         false, false},
        {"plain schedule keeps the options", 1, 3, 1, smNormal, false, false, 0, true, "BD01", " (day 1)", true,
         false, false},
    };
    for (const TCycleCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TAutoTask task;
        task.SchedProps.StepMode = c.StepMode;
        task.SchedProps.NumZyk = c.NumZyk;
        task.SchedProps.AktZyk = c.AktZyk;
        task.SchedProps.SchedMode = c.Mode;
        const QString dest = MakeTempDir(u"cycle"_s);
        Form.DestMode = c.DestMode;
        // Starts at false, so a true afterwards comes from the call. The zip row (method 4) must
        // keep it false although its step is differential.
        Form.ClearDest = false;
        // Starting values matter here: the full step has to switch this box off, and the plain
        // schedule in the last row has to leave it on.
        Form.UseArchivCB.SetChecked(c.UseBefore);
        Form.ResArchivCB.SetChecked(false);
        // Drops the pointer to the previous pass's task, which ended with that pass, and any
        // failure flag left by it.
        R = {};
        R.Nr = 2;
        R.AutoTask = &task;
        R.MFull = c.MFull;
        R.BDiff = c.BDiff;
        R.DestDir = dest;
        Form.LastRun().SetUpCycleFolder(R);
        EXPECT_EQ(Form.Run().BaseDir, dest + u"/"_s + QString::fromUtf8(c.Folder));
        EXPECT_TRUE(QFileInfo(Form.Run().BaseDir).isDir());
        EXPECT_EQ(R.CycleDesc, QString::fromUtf8(c.Desc));
        EXPECT_EQ(Form.UseArchivCB.Checked(), c.Use);
        EXPECT_EQ(Form.ResArchivCB.Checked(), c.Reset);
        EXPECT_EQ(Form.ClearDest, c.Clear);
        EXPECT_FALSE(R.CycleFolderFailed);
    }
}

TEST_F(RunDestinationTest, SpecialModeOfTheCommandLine)
{
    // Mode 1 only resets the bit, 2 copies by the bit, 3 does both. Modes 2 and 3 also clear the
    // destination, except with method 4, where the last row expects ClearDest to stay false.
    struct {
        int Spec, DestMode;
        bool Use, Reset, Clear;
    } const cases[] = {{1, 0, false, true, false}, {2, 0, true, false, true}, {3, 1, true, true, true},
                       {2, 4, true, false, false}};
    for (const auto &c : cases) {
        // Mode and method in one number, so the two rows of mode 2 show up as 20 and 24.
        SCOPED_TRACE(c.Spec * 10 + c.DestMode);
        Form.SpecMode = c.Spec;
        Form.DestMode = c.DestMode;
        Form.ClearDest = false;
        // Both boxes start as the opposite of what is expected, so a call that leaves them alone
        // fails.
        Form.UseArchivCB.SetChecked(!c.Use);
        Form.ResArchivCB.SetChecked(!c.Reset);
        R = {};
        R.DestDir = Dir;
        Form.LastRun().SetUpCycleFolder(R);
        EXPECT_EQ(Form.Run().BaseDir, Dir); // no subfolder without a schedule
        EXPECT_EQ(Form.UseArchivCB.Checked(), c.Use);
        EXPECT_EQ(Form.ResArchivCB.Checked(), c.Reset);
        EXPECT_EQ(Form.ClearDest, c.Clear);
    }
}

TEST_F(RunDestinationTest, ModeLinesAndLastFullBackup)
{
    // Update by archive bit: the second line at the verbose level.
    Form.UseArchivCB.SetChecked(true);
    Form.ResArchivCB.SetChecked(true);
    Form.cbArchFile.SetChecked(true);
    R.DestDir = Dir;
    R.ModeName = u"Update"_s;
    // A locked progress window at the start shows that the call itself brings the status back to
    // 0.
    ProgressWindow().SetLockStatus(1);
    Form.LastRun().SetUpCycleFolder(R);
    EXPECT_EQ(ProgressWindow().LockStatus(), 0);
    QString log = Log();
    EXPECT_TRUE(log.contains(u"  Backup mode: Update to \""_s + Dir + u"\""_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"\n               Archive bit: Use + Reset (Only files with archive bit set)"_s))
        << log.toStdString();
    EXPECT_EQ(R.LastFullTime, 0);

    // A run that clears: no second line, the last full backup is read.
    const TDateTime stamp = 46000.5;
    // Written only after the first run was checked, whose LastFullTime had to be 0. The value
    // 46000.5 has an exact binary form, so it can be compared after the round trip.
    ASSERT_EQ(WriteTimeStampFile(WithTrailingDelimiter(Dir), stamp), 0u);
    Form.ClearDest = true;
    Form.DestMode = 4;
    R = {};
    R.DestDir = Dir;
    Form.LastRun().SetUpCycleFolder(R);
    log = Log();
    EXPECT_TRUE(log.contains(u"  Backup mode: Create new zip archives"_s));
    // The log still holds the first run's lines, so one match is that run's own. The archive-bit
    // boxes are still checked, and a second match would mean the clearing run wrote the line too.
    EXPECT_EQ(log.count(u"Archive bit:"_s), 1);
    EXPECT_DOUBLE_EQ(R.LastFullTime, stamp);
}

TEST_F(RunDestinationTest, CycleFolderThatCannotBeCreated)
{
    // Step 1 of a 3-day cycle needs the folder BD01; a plain file of that name makes creating it
    // fail, whatever rights the test runs with.
    WriteBytes(Dir + u"/BD01"_s, "a file in the way");
    TAutoTask task;
    task.SchedProps.StepMode = 1;
    task.SchedProps.NumZyk = 3;
    task.SchedProps.AktZyk = 1;
    R.Nr = 1;
    R.AutoTask = &task;
    R.DestDir = Dir;
    ProgressWindow().SetLockStatus(1);
    Form.LastRun().SetUpCycleFolder(R);
    EXPECT_TRUE(R.CycleFolderFailed);
    EXPECT_EQ(R.StatusText, u"Could not create directory:\r\n\""_s + Dir + u"/BD01\""_s);
    // The lock has to be released on the failure path as well.
    EXPECT_EQ(ProgressWindow().LockStatus(), 0);
}

// ---- Local destinations -------------------------------------------------

TEST_F(RunDestinationTest, LocalDestinationIsCreatedAndReported)
{
    const QString cwd = MakeTempDir(u"cwd"_s);
    // The working folder belongs to the whole process, so it is remembered here and put back after
    // the loop.
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd));
    struct {
        const char *Name;
        // BuDir is joined to the destination when relative ("sub" gives Dir/sub) and replaces it
        // when absolute; empty leaves the destination as it is.
        QString Dest, BuDir, Expected;
    } const cases[] = {
        {"relative", u"Backup"_s, {}, cwd + u"/Backup"_s},
        {"missing levels", Dir + u"/a/b"_s, {}, Dir + u"/a/b"_s},
        {"relative subfolder", Dir, u"sub"_s, Dir + u"/sub"_s},
        {"absolute subfolder", Dir, Dir + u"/other"_s, Dir + u"/other"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        R = {};
        // Set after the reset above, which would otherwise wipe it.
        Form.Run().BaseDest = c.Dest;
        Form.BuDir = c.BuDir;
        Form.LastRun().SetUpRunDestination(R);
        EXPECT_TRUE(R.DestReady);
        EXPECT_EQ(R.DestDir, c.Expected);
        EXPECT_TRUE(QFileInfo(c.Expected).isDir());
        EXPECT_NE(Form.TargetType, TFileSystem::fsNotAvail);
        EXPECT_EQ(ProgExitCode, 0);
    }
    // The loop uses only EXPECT checks, so this line is reached even after a failure; an ASSERT
    // there would return early and leave later tests in the temporary folder.
    QDir::setCurrent(old);
    const QString log = Log();
    EXPECT_TRUE(log.contains(u"  Destination volume: "_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u" free of "_s));
    EXPECT_TRUE(log.contains(u"  File system: "_s));
    EXPECT_TRUE(log.contains(u"  User name: "_s));
    // Covers all four cases at once, as the log is read after the loop.
    EXPECT_FALSE(log.contains(u"***"_s));
}

TEST_F(RunDestinationTest, LocalDestinationNotReady)
{
    // A folder cannot be made below a regular file, which gives the first case its failure.
    WriteBytes(Dir + u"/file"_s, "x");
    struct {
        const char *Name;
        QString Dest;
        QString Cause; // the first failure line, empty when none
    } const cases[] = {
        {"below a file", Dir + u"/file/sub"_s, u"  *** Could not write to path \""_s + Dir + u"/file/sub\"!"_s},
        {"volume label not found", u":NoSuchVelkorLabel:/x"_s, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The case before leaves 2 here, which would satisfy the check below without the call
        // doing anything.
        ProgExitCode = 0;
        R = {};
        Form.Run().BaseDest = c.Dest;
        Form.LastRun().SetUpRunDestination(R);
        EXPECT_FALSE(R.DestReady);
        EXPECT_EQ(ProgExitCode, 2);
        // The message quotes the destination as the task gives it, volume label included. As the
        // path differs per case, a line from the earlier case cannot match.
        const QString text = u"Directory \""_s + c.Dest + u"\" not available for backup!"_s;
        EXPECT_EQ(R.StatusText, text);
        const QString log = Log();
        EXPECT_TRUE(log.contains(u"  *** "_s + text)) << log.toStdString();
        if (!c.Cause.isEmpty()) {
            EXPECT_TRUE(log.contains(c.Cause)) << log.toStdString();
        }
        EXPECT_EQ(ProgressWindow().LockStatus(), 0);
    }
}

// ---- FTP passwords without a display ------------------------------------

TEST_F(RunDestinationTest, UnattendedFtpPasswordQuestionEndsTheSetUp)
{
    struct {
        const char *Name;
        bool Proxy;
    } const cases[] = {{"server password", false}, {"proxy password", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ProgExitCode = 0;
        R = {};
        Form.BuFtp = true;
        Form.Run().BaseDest = u"backups/%date%"_s;
        Form.FtpPar = {};
        Form.FtpPar.Host = u"127.0.0.1"_s;
        Form.FtpPar.Port = 1; // never reached
        Form.FtpPar.Username = u"ann"_s;
        // With the server password stored, that question does not arise and the set-up gets as far
        // as the proxy's, which has a user name but no password.
        if (c.Proxy) {
            Form.FtpPar.Password = "stored";
            Form.FtpPar.Proxy.Mode = TIdFtpProxyType::fpcmSite;
            Form.FtpPar.Proxy.Server = u"proxy"_s;
            Form.FtpPar.Proxy.Username = u"bob"_s;
        }
        Form.LastRun().SetUpRunDestination(R);
        EXPECT_FALSE(R.DestReady);
        EXPECT_EQ(ProgExitCode, 2);
        EXPECT_EQ(R.StatusText, u"No FTP password available for an unattended run"_s);
        EXPECT_TRUE(Form.FtpPar.Proxy.Password.isEmpty()); // nothing entered into the task
        const QString log = Log();
        EXPECT_TRUE(log.contains(u"  *** No FTP password available for an unattended run"_s)) << log.toStdString();
        // The destination is logged with its placeholder still unexpanded.
        EXPECT_TRUE(log.contains(u"  ==> FTP server: backups/%date%"_s)) << log.toStdString();
        // The set-up must give up before any connection attempt, so the test needs no server.
        EXPECT_FALSE(log.contains(u"Trying to connect"_s));
    }
}

} // namespace
} // namespace vl::test
