// The update check against a local web server serving the download folder:
// what is offered, what "No" keeps silent, where the setup file comes from,
// and what happens after the download.
#include "app/MainForm.h"

#include "backup/editor/BackupForm.h"
#include "common/OwnerLoop.h"
#include "common/HttpPeers.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "platform/Thread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// Day numbers rather than date values, so that WeeklyCheck can step back a week by plain
// subtraction: Day(2026, 12, 16) - 7 equals Day(2026, 12, 9).
int Day(int AYear, int AMonth, int ADay)
{
    return int(DaysFromCivil(AYear, AMonth, ADay));
}

// What the update dialog was asked, and its answer.
struct TOffer {
    QString Version;
    bool ShowNeg = false, AutoClose = false;
};

// Runs the real main form with its outside contacts replaced by hooks: clock, update dialog, save
// dialog, setup download and opening of files. The version and location files still come over HTTP
// from the test server. The hooks record what they were asked and answer from members, so a test
// steers the flow by setting DialogAnswer, Chosen, DownloadWorks and the like before it starts a
// check.
class UpdateFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgExitCode = 0;
        Dir = test::MakeTempDir(u"updflow"_s);
        Served = Dir + u"/www/velkor/download"_s;
        QDir().mkpath(Served);
        // The global pointer to Main is set before FormCreate runs, and TearDown clears it again
        // while Main still exists.
        SetBuMainForm(&Main);
        CmdLineValid = true;
        Main.FormCreate({}, 0);
        Main.OnQuit = [this] { Quit = true; };
        ProgramInfo.Version = u"6.3.27.0"_s;
        // Settings written by the checks go into the temporary folder. Stored reads the same path,
        // and TearDown puts the former name back.
        SetConfigFileName(Dir + u"/Velkor.cfg"_s);
        // Today is read when the form asks, not when the hook is set, so assigning the member
        // moves the clock for the next check.
        Main.OnToday = [this] { return Today; };
        // Stands in for the update dialog: it records the offer, fills both output parameters and
        // returns the planned answer at once. CleanDownload is set to true in every test, which is
        // what lets earlier setup files be removed after a successful download.
        Main.OnShowUpdateDialog = [this](const QString &AVersion, bool ShowNeg, bool AutoClose, int &CheckHash,
                                         bool &CleanDownload) {
            Offers.push_back({AVersion, ShowNeg, AutoClose});
            CheckHash = HashChoice;
            CleanDownload = true;
            return DialogAnswer;
        };
        Main.OnSaveFile = [this](const TOpenFileRequest &ARequest, const QString &, QString &AFileName) {
            SaveRequests.push_back(ARequest);
            // An empty Chosen acts as a cancelled save dialog. Tests that want a download must
            // therefore set it first.
            if (Chosen.isEmpty())
                return false;
            AFileName = Chosen;
            return true;
        };
        // The setup itself is never fetched. The hook notes the URL and title, and on success
        // writes a small file under the name it was given, so that tests can look for it on disk.
        // On failure it writes nothing and supplies the reason that the form's error message
        // quotes.
        Main.OnDownloadFile = [this](const QString &ATitle, const QString &AURL, const QString &AFilename,
                                     QString &ErrorMsg, int, const THttpProxyParams &, const THttpSSLParams &) {
            Downloads << AURL;
            Titles << ATitle;
            if (!DownloadWorks) {
                ErrorMsg = u"SHA256 verification failed!"_s;
                return false;
            }
            test::PutFile(AFilename, "setup");
            return true;
        };
        Main.OnOpenWithApp = [this](const QString &ATarget) {
            Opened << ATarget;
            return OpenResult;
        };
        // The weekly check needs its settings in place before AutoCheckForUpdate is called. The
        // dates the tests pass to WeeklyCheck, 16, 23 and 30 December 2026, are all Wednesdays;
        // keep them in step with UpdateDay.
        VlSettings.StartSettings.CheckUpdates = true;
        Main.Cmd.UpdateCheck = true;
        Main.Updates.UpdateDay = 3;
    }
    // Puts back the process-wide values that SetUp and the tests change, so that later tests in
    // the same process find them as before. The main form pointer goes first, because Main is
    // destroyed with the fixture soon after this.
    void TearDown() override
    {
        SetBuMainForm(nullptr);
        ProgramInfo.Version = FVersion;
        SetConfigFileName(FCfg);
        VlSettings = FSettings;
    }

    // Serves the www folder and points the form at the download folder below it; the path added
    // here must match the one in Served. The caller has to leave the test on false, since Server
    // is then null.
    bool StartServer()
    {
        Server = test::StartHttpServer(Dir + u"/www"_s);
        if (!Server)
            return false;
        Main.Updates.BaseUrl = Server->BaseUrl + u"velkor/download/"_s;
        return true;
    }
    // Writes the two files a check reads: the version on the first line of the .ver file with
    // notes after it, and the download location in the .loc file. Calling it again while the
    // server runs publishes a new release.
    void Publish(const QByteArray &AVersion, const QByteArray &ALocation = "vl-setup-63-new.run\r\n")
    {
        test::PutFile(Served + u"/vl-setup-63.ver"_s, AVersion + "\r\nnotes of the release\r\n");
        test::PutFile(Served + u"/vl-setup-63.loc"_s, ALocation);
    }
    // The weekly check of ADay (a Wednesday a week after the last check).
    void WeeklyCheck(int ADay)
    {
        Today = ADay;
        Main.Updates.LastUpdateCheck = ADay - 7;
        Main.AutoCheckForUpdate();
        // The weekly check goes on after AutoCheckForUpdate returns, so the flag has to be set
        // here. Without this test a check that never started would look like one that finished in
        // silence.
        ASSERT_TRUE(Main.IsUpdating);
        WaitDone();
    }
    void WaitDone()
    {
        // Keeps the owner loop running until the check has ended, because its result is handled
        // there. CheckForUpdate needs no such wait: IsUpdating is false again when it returns.
        ASSERT_TRUE(test::OwnerLoopUntil([this] { return !Main.IsUpdating; }));
    }
    QString Stored(const QString &ASection, const QString &AKey) const
    {
        return TMemIniFile(ConfigFileName()).ReadString(ASection, AKey, u"<none>"_s);
    }

    // These initialisers run when the fixture is constructed, before SetUp changes the globals,
    // and so hold the values that TearDown restores.
    QString FVersion = ProgramInfo.Version, FCfg = ConfigFileName();
    TVlSettings FSettings = VlSettings;
    QString Dir, Served;
    std::unique_ptr<test::THttpProcess> Server;
    int Today = Day(2026, 12, 16);
    int DialogAnswer = mrCancel;
    int HashChoice = 2; // what the user picks in the update dialog
    std::vector<TOffer> Offers;
    std::vector<TOpenFileRequest> SaveRequests;
    QString Chosen;
    bool DownloadWorks = true;
    QStringList Downloads, Titles, Opened;
    uint32_t OpenResult = 0;
    bool Quit = false;
    test::TMessageRecorder Messages;
    TBackupForm Form;
    // Has to stay below Form, which it takes in its constructor: members are built in the order of
    // declaration and destroyed in reverse, so Form outlives Main.
    TBuMainForm Main{Form, nullptr};
};

TEST_F(UpdateFlowTest, CheckOnRequestComparesWithTheProgramsVersion)
{
    if (!StartServer())
        return;
    struct Case {
        QByteArray Server;
        bool Offered;
    } cases[] = {{"6.3.28", true}, {"6.3.27", false}, {"6.3.27.0", false}};
    for (const Case &c : cases) {
        Publish(c.Server);
        Offers.clear();
        Messages.Texts.clear();
        Main.CheckForUpdate();
        // A check on request is complete when the call returns, dialog included, so the results
        // can be looked at without waiting.
        EXPECT_FALSE(Main.IsUpdating);
        if (c.Offered) {
            ASSERT_EQ(Offers.size(), 1u) << c.Server.constData();
            EXPECT_EQ(Offers[0].Version, QString::fromLatin1(c.Server));
            // "No" is only for the weekly check.
            EXPECT_FALSE(Offers[0].ShowNeg);
            EXPECT_TRUE(Messages.Texts.isEmpty());
        } else {
            EXPECT_TRUE(Offers.empty()) << c.Server.constData();
            EXPECT_EQ(Messages.Texts, QStringList{u"There is no new update available!"_s}) << c.Server.constData();
        }
    }
}

TEST_F(UpdateFlowTest, NoKeepsTheWeeklyCheckSilentUntilANewerVersion)
{
    if (!StartServer())
        return;
    Publish("6.3.28");
    DialogAnswer = mrNo;
    WeeklyCheck(Day(2026, 12, 16));
    ASSERT_EQ(Offers.size(), 1u);
    EXPECT_TRUE(Offers[0].ShowNeg);
    // The refused version is stored, and the next weekly check compares the server's version with
    // it.
    EXPECT_EQ(Stored(u"Updates"_s, u"LastCheckedVersion"_s), u"6.3.28"_s);

    // A week later the same version is not offered again, and nothing is
    // said.
    Offers.clear();
    // DialogAnswer is still mrNo, but the dialog must not open at all this time: 6.3.28 is newer
    // than the program, yet equal to the refused version.
    WeeklyCheck(Day(2026, 12, 23));
    EXPECT_TRUE(Offers.empty());
    EXPECT_TRUE(Messages.Texts.isEmpty());

    // On request it still is.
    DialogAnswer = mrCancel;
    // A check on request ignores the stored refusal and goes by the program's version alone.
    Main.CheckForUpdate();
    ASSERT_EQ(Offers.size(), 1u);
    EXPECT_EQ(Offers[0].Version, u"6.3.28"_s);

    // A newer one is offered by the weekly check again.
    Offers.clear();
    Publish("6.3.29");
    WeeklyCheck(Day(2026, 12, 30));
    ASSERT_EQ(Offers.size(), 1u);
    EXPECT_EQ(Offers[0].Version, u"6.3.29"_s);
}

TEST_F(UpdateFlowTest, LocationFileGivesTheDownloadInBothForms)
{
    if (!StartServer())
        return;
    struct Case {
        QByteArray Location;
        QString Url;
    } cases[] = {
        {"vl-setup-63-new.run\r\n", Server->BaseUrl + u"velkor/download/vl-setup-63-new.run"_s},
        {"http://127.0.0.1:9/mirror/|vl-setup-63-new.run", u"http://127.0.0.1:9/mirror/vl-setup-63-new.run"_s},
    };
    DialogAnswer = mrYes;
    Chosen = Dir + u"/setup/vl-setup-63-new.run"_s;
    // Answers the installation question after the download with "No", so the flow ends with the
    // saved file.
    Messages.Answer = mrNo;
    for (const Case &c : cases) {
        Publish("6.3.28", c.Location);
        Downloads.clear();
        SaveRequests.clear();
        // The first case leaves the chosen folder in DownloadDir. Without clearing it the second
        // save dialog would start there and not in the default folder checked below.
        Main.Updates.DownloadDir.clear();
        Main.CheckForUpdate();
        EXPECT_EQ(Downloads, QStringList{c.Url}) << c.Location.constData();
        ASSERT_EQ(SaveRequests.size(), 1u);
        EXPECT_EQ(SaveRequests[0].FileName, u"vl-setup-63-new.run"_s);
        EXPECT_EQ(SaveRequests[0].InitialDir, Main.DocsDir + u"Velkor/Setup/"_s);
        EXPECT_EQ(SaveRequests[0].Filter, u"all|*.*"_s);
    }
    // Titles is not cleared in the loop, so this is the title from the first case. value(0) gives
    // an empty string if nothing was recorded, where an index would fail.
    EXPECT_EQ(Titles.value(0), u"Download Velkor Version 6.3.28"_s);
    // The folder of the download is remembered.
    EXPECT_EQ(Stored(u"Updates"_s, u"DownloadDir"_s), Dir + u"/setup/"_s);
}

TEST_F(UpdateFlowTest, LocationFileNamesOnlyAFileInTheChosenFolder)
{
    if (!StartServer())
        return;
    // Folder parts are cut off at slashes and at backslashes, on any platform:
    // "..\..\vl-setup-63-new.run" leaves "vl-setup-63-new.run". What leaves no usable name, such
    // as ".." or an empty line, stops the update.
    struct Case {
        QByteArray Location;
        QString Name; // empty: nothing is downloaded, the reason is shown
    } cases[] = {
        {"../../.config/autostart/vl-setup-63-new.run\r\n", u"vl-setup-63-new.run"_s},
        {"..\\..\\vl-setup-63-new.run\r\n", u"vl-setup-63-new.run"_s},
        {"..\r\n", QString()},
        {"\r\n", QString()},
    };
    DialogAnswer = mrYes;
    Chosen = Dir + u"/setup/vl-setup-63-new.run"_s;
    Messages.Answer = mrNo;
    for (const Case &c : cases) {
        Publish("6.3.28", c.Location);
        SaveRequests.clear();
        Downloads.clear();
        Messages.Texts.clear();
        Main.CheckForUpdate();
        EXPECT_FALSE(Main.IsUpdating);
        if (!c.Name.isEmpty()) {
            ASSERT_EQ(SaveRequests.size(), 1u) << c.Location.constData();
            EXPECT_EQ(SaveRequests[0].FileName, c.Name) << c.Location.constData();
            EXPECT_EQ(Downloads.size(), 1) << c.Location.constData();
        } else {
            // The refusal comes before the save dialog, so the user is not asked for a place for a
            // file that has no name.
            EXPECT_TRUE(SaveRequests.empty()) << c.Location.constData();
            EXPECT_TRUE(Downloads.isEmpty()) << c.Location.constData();
            ASSERT_EQ(Messages.Texts.size(), 1) << c.Location.constData();
            EXPECT_TRUE(Messages.Texts[0].startsWith(u"The download location names no file"_s))
                << Messages.Texts[0].toStdString();
        }
    }
}

TEST_F(UpdateFlowTest, PreviousDownloadsGoOnlyAfterASuccessfulDownload)
{
    if (!StartServer())
        return;
    Publish("6.3.28");
    const QString folder = Dir + u"/setup/"_s;
    // This one matches the names of earlier setups and is older than the offer, so it is the
    // single file here that the clean-up may remove.
    test::PutFile(folder + u"vl-setup-63-6.3.27.run"_s, "old");
    test::PutFile(folder + u"notes.txt"_s, "mine");
    // Named like a download but of another kind, and an unfinished one.
    test::PutFile(folder + u"vl-setup-63-readme.txt"_s, "mine too");
    test::PutFile(folder + u"vl-setup-63-6.3.29.run.part"_s, "half");
    DialogAnswer = mrYes;
    Chosen = folder + u"vl-setup-63-new.run"_s;
    Messages.Answer = mrNo;

    // A failed download: the error names URL and file, the older file
    // stays, no installation is offered.
    DownloadWorks = false;
    Main.CheckForUpdate();
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"Error on downloading update (SHA256 verification failed!)\r\nfrom \""_s))
        << Messages.Texts[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + u"vl-setup-63-6.3.27.run"_s));

    DownloadWorks = true;
    Messages.Texts.clear();
    Main.CheckForUpdate();
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"Download was successful!"_s));
    // One comparison covers both sides: the 6.3.27 setup is gone, the other three files and the
    // new setup remain. entryList sorts by name, so the expected list has to be in that order.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{u"notes.txt"_s, u"vl-setup-63-6.3.29.run.part"_s, u"vl-setup-63-new.run"_s,
                           u"vl-setup-63-readme.txt"_s}));
    // Opened and Quit are not reset between the two runs, so this holds for the failed download as
    // well as for the declined installation.
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_FALSE(Quit);
}

// A setup downloaded without a hash check could be anything the server
// sent: it stays where it was saved and is never opened.
TEST_F(UpdateFlowTest, ADownloadWithoutHashCheckIsNeverOpened)
{
    if (!StartServer())
        return;
    Publish("6.3.28");
    DialogAnswer = mrYes;
    // Zero means no hash was chosen; the other tests keep the default of 2 and may go on to the
    // installation.
    HashChoice = 0;
    Chosen = Dir + u"/setup/vl-setup-63-new.run"_s;
    // "Yes" to any question is deliberate here: if the installation were offered, it would be
    // accepted and show up in Opened.
    Messages.Answer = mrYes;
    Main.CheckForUpdate();
    EXPECT_EQ(Downloads.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(Chosen));
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_FALSE(Quit);
    ASSERT_EQ(Messages.Texts.size(), 1) << Messages.Texts.join(u'|').toStdString();
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"The download was not checked against a hash"_s));
    EXPECT_FALSE(Main.IsUpdating);
}

TEST_F(UpdateFlowTest, InstallationOpensTheSetupAndEndsTheProgram)
{
    if (!StartServer())
        return;
    Publish("6.3.28");
    DialogAnswer = mrYes;
    Chosen = Dir + u"/setup/vl-setup-63-new.run"_s;
    Messages.Answer = mrYes;
    // The result of opening decides the end: 0 counts as success and the program quits, while 2
    // counts as a failure, which is reported and leaves the program running.
    struct Case {
        uint32_t OpenResult;
        bool Ends;
    } cases[] = {{2, false}, {0, true}};
    for (const Case &c : cases) {
        OpenResult = c.OpenResult;
        Opened.clear();
        Messages.Texts.clear();
        Quit = false;
        Main.CheckForUpdate();
        EXPECT_EQ(Opened, QStringList{Chosen});
        EXPECT_EQ(Quit, c.Ends) << c.OpenResult;
        // The failure message must appear when the program stays and be absent when it ends, hence
        // the comparison with the negated flag. Other messages, such as the installation question,
        // may be in the list too.
        EXPECT_EQ(Messages.Texts.contains(u"Execution of update failed!"_s), !c.Ends) << c.OpenResult;
        EXPECT_FALSE(Main.IsUpdating);
    }
}

TEST_F(UpdateFlowTest, PortableInstallationIsSentToTheDownloadPage)
{
    if (!StartServer())
        return;
    Publish("6.3.28");
    Main.Cmd.IsPortable = true;
    Messages.Answer = mrYes;
    Main.CheckForUpdate();
    // A portable copy gets a plain message in place of the update dialog, so no offer is recorded
    // and no setup is downloaded.
    EXPECT_TRUE(Offers.empty());
    ASSERT_EQ(Messages.Texts.size(), 1);
    // The download page is fixed when the program is built, so the test accepts both kinds of
    // build: with a page there is a question and "Yes" opens it, without one there is just the
    // notice.
    if (DownloadPageUrl().isEmpty()) {
        // Built without a download page: the offer is told, nothing opened.
        EXPECT_EQ(Messages.Texts[0], u"There is an update available to\r\nVelkor Version 6.3.28"_s);
        EXPECT_TRUE(Opened.isEmpty());
        return;
    }
    EXPECT_EQ(Messages.Texts[0], u"There is an update available to\r\nVelkor Version 6.3.28\r\n"
                                 u"Download updated portable version as zip file?"_s);
    EXPECT_EQ(Opened, QStringList{DownloadPageUrl()});
}

TEST_F(UpdateFlowTest, StoppedServerIsReportedOnlyOnRequest)
{
    if (!StartServer())
        return;
    Publish("6.3.28");
    // The server stops after its address has been given to the form, so both checks below try an
    // address where it no longer answers.
    Server->Stop();
    // Also shows that a failed weekly check comes to an end: WaitDone inside needs IsUpdating to
    // fall back to false.
    WeeklyCheck(Day(2026, 12, 16));
    EXPECT_TRUE(Messages.Texts.isEmpty());
    Main.CheckForUpdate();
    ASSERT_EQ(Messages.Texts.size(), 1);
    EXPECT_TRUE(Messages.Texts[0].startsWith(u"Update server is not available!\r\n"_s));
}

} // namespace
} // namespace vl
