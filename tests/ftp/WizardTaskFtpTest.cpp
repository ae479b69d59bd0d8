// A new task made with the backup wizard for an FTP destination, from the
// first click to the backup: the server typed into the FTP settings, the
// task file and schedule entry, and a headless run of that file onto a
// proftpd server.
#include "backup/WizardUser.h"
#include "ftp/FtpPeers.h"

#include "core/DateTime.h"
#include "core/Destinations.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace vl::test {
namespace {

using namespace Qt::StringLiterals;

class WizardTaskFtpTest : public WizardTaskFixture {};

TEST_F(WizardTaskFtpTest, FinishedWizardGivesAScheduledTaskThatGzipsTheFilesOntoTheServer)
{
    VL_START_PEER(peer, StartProftpd());
    TWizardChoices choices;
    choices.Ftp.Server = peer->Host;
    choices.Ftp.Port = peer->Port;
    choices.Ftp.User = peer->User;
    choices.Ftp.Password = QString::fromLatin1(peer->Password);
    choices.Ftp.Directory = u"Backup/Wizard"_s;
    choices.Sources = {Src, Docs};
    choices.Method = [](TWizardDialog &D) {
        ASSERT_TRUE(D.rbFiles.UserClick());
        ASSERT_TRUE(D.rgMethod.UserSelect(0)); // "Separate directories for volumes"
        ASSERT_TRUE(D.rgProcess.UserSelect(2)); // "Compress as gz"
    };
    choices.Schedule = TAutoStart::asLogoff;
    choices.TaskFile = Tasks + u"/Server.buj"_s;
    TWizardUser user(choices);
    const QString task = NewTaskWithWizard(user);
    ASSERT_FALSE(task.isEmpty());
    // Asked once, in the wizard: the new task takes what was entered there.
    EXPECT_EQ(user.FtpDialogs, 1);
    EXPECT_TRUE(user.FtpUrl.contains(peer->Host + u':' + QString::number(peer->Port))) << user.FtpUrl.toStdString();

    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(task);
    EXPECT_TRUE(ini.ReadBool(u"Global"_s, u"FtpBackup"_s, false));
    EXPECT_EQ(ini.ReadInteger(u"Global"_s, u"DestMode"_s, -1), 0);
    EXPECT_TRUE(ini.ReadBool(u"Global"_s, u"Compress"_s, false));
    EXPECT_FALSE(ini.ReadBool(u"Global"_s, u"CompressAsZip"_s, true));
    EXPECT_EQ(ini.ReadString(u"Ftp"_s, u"Host"_s, QString()), peer->Host);
    EXPECT_EQ(ini.ReadInteger(u"Ftp"_s, u"Port"_s, 0), peer->Port);
    EXPECT_EQ(ini.ReadString(u"Ftp"_s, u"Username"_s, QString()), peer->User);
    EXPECT_EQ(ini.ReadString(u"Ftp"_s, u"SubDir"_s, QString()), choices.Ftp.Directory);
    // "Always on logoff": not before 08:00, no weekdays to catch up.
    const TAutoTask &entry = Schedules.AutoTasks[1];
    EXPECT_NEAR(entry.NextTime - std::floor(entry.NextTime), 1.0 / 3, 1e-6);
    EXPECT_GE(entry.NextTime, std::floor(Now()));
    EXPECT_FALSE(entry.RunIfMissed);

    // The run: every file gzipped below a folder per drive and path, each
    // reading back as its source.
    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_EQ(r.Result, TBuResult::brOK);
    const QString remote = peer->Root + u"/Backup/Wizard"_s;
    TTree expected;
    for (const auto &[source, files] : {std::pair{Src, Tree}, {Docs, Letters}}) {
        const QString base = QDir(remote).relativeFilePath(BuildTargetDir(0, Form.DriveId, remote, source));
        for (const auto &[path, data] : Prefixed(base, files))
            expected[path + u".gz"_s] = data;
    }
    TTree arrived;
    for (const auto &[path, data] : DestView(remote))
        arrived[path] = path.endsWith(u".gz"_s) ? GunzipWithPython(remote + u'/' + path) : data;
    EXPECT_EQ(Describe(arrived), Describe(expected)) << r.Log.toStdString();
}

} // namespace
} // namespace vl::test
