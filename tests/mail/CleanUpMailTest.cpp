// The mail report of an unattended cleanup (`Velkor /clean <task>
// /prompt:quiet`, the real program) as the SMTP peer receives it.
#include "backup/model/MailSettings.h"
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "mail/SmtpPeer.h"
#include "mail/TaskMailSettings.h"
#include "tasks/CleanUpTaskWriter.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace vl;
using namespace vl::test;

namespace {

class CleanUpMailTest : public RunJobTest {};

// The task file's synchronisation modes: off, with the source folders.
constexpr int kSyncOff = 0;
constexpr int kSyncOrigin = 1;

// A task that always mails: the report names the deleted file count, and
// a run without anything to compare with is reported as the failure it is.
TEST_F(CleanUpMailTest, TheReportOfAnUnattendedCleanupIsMailed)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    const QString root = MakeTempDir(QStringLiteral("env"));
    MakeRunEnvironment(root);
    const struct {
        const char *Label;
        int Sync;
        int Exit;
        QString BodyLine;
        bool Failed;
    } cases[] = {
        {"deleted", kSyncOff, 0, QStringLiteral("  Status: OK (1 file deleted)"), false},
        {"no drive folder", kSyncOrigin, 6, QStringLiteral("  ==> No info found for synchronizing with origin!"), true},
    };
    int sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        WriteBytes(Dest + QStringLiteral("/old.txt"), "old");
        const timespec old{time_t(std::time(nullptr) - 60 * 86400), 0};
        ASSERT_EQ(SetFileTimes(Dest + QStringLiteral("/old.txt"), &old, &old, false), 0u);
        const QString task = WriteCleanUpTask(Tasks + QStringLiteral("/mailed.cuj"), Dest, [&](TUnicodeIniFile &i) {
            SetCleanUpKey(i, "SendMail", int(TMailMode::mmAlways));
            SetCleanUpKey(i, "Sync", c.Sync);
            SetCleanUpKey(i, "EmptyRoot", 0);
            WritePeerMailSettings(i, *peer, QStringLiteral("cleanup@example.com"));
        });
        QString err;
        EXPECT_EQ(RunVelkor(root, Logs, QuietRunArgs(QStringLiteral("/clean"), task, Settings, Logs), &err), c.Exit)
            << err.toStdString();
        ASSERT_EQ(peer->MessageCount(), ++sent) << ReadIfExists(TaskLog(task)).toStdString();
        const QJsonObject m = peer->Message(sent);
        const QString subject = Header(m, "Subject");
        EXPECT_TRUE(subject.startsWith(QStringLiteral("Velkor: Cleanup on "))) << subject.toStdString();
        EXPECT_EQ(Rcpts(m), QStringList{QStringLiteral("admin@example.com")});
        const QStringList body = BodyLines(m);
        EXPECT_TRUE(body.contains(c.BodyLine)) << body.join(QLatin1Char('\n')).toStdString();
        // The error flag makes the message urgent.
        EXPECT_EQ(Header(m, "X-Priority"), c.Failed ? QStringLiteral("2 (High)") : QString());
        EXPECT_TRUE(body.contains(QStringLiteral("  Directory: ") + Dest + QLatin1Char('/')))
            << body.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
