// The mail report of an unattended restore (`Velkor /restore <task>
// /prompt:quiet`, the real program) as the SMTP peer receives it.
#include "backup/model/MailSettings.h"
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "mail/SmtpPeer.h"
#include "mail/TaskMailSettings.h"
#include "tasks/RestoreTaskWriter.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;

namespace {

class RestoreMailTest : public RunJobTest {};

// Every restore reports when the task says "always": the subject names a
// restore, the body carries the run's status line.
TEST_F(RestoreMailTest, ReportOfAnUnattendedRestoreIsSent)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    const QString root = MakeTempDir(QStringLiteral("env"));
    MakeRunEnvironment(root);
    const QString backup = MakeTempDir(QStringLiteral("backup"));
    WriteTree(backup, {{QStringLiteral("a.txt"), "alpha\n"}});
    const QString target = MakeTempDir(QStringLiteral("target"));
    const QString task = WriteRestoreTask(Tasks + QStringLiteral("/mailed.rsj"), backup, target, [&](TUnicodeIniFile &i) {
        SetRestoreKey(i, "SendMail", int(TMailMode::mmAlways));
        WritePeerMailSettings(i, *peer, QStringLiteral("restore@example.com"));
    });

    QString err;
    EXPECT_EQ(RunVelkor(root, Logs,
                        QuietRunArgs(QStringLiteral("/restore"), task, Settings, Logs),
                        &err),
              0)
        << err.toStdString();
    EXPECT_EQ(ReadIfExists(target + QStringLiteral("/a.txt")), QByteArray("alpha\n"));

    ASSERT_EQ(peer->MessageCount(), 1) << ReadIfExists(TaskLog(task)).toStdString();
    const QJsonObject m = peer->Message(1);
    EXPECT_TRUE(Header(m, "Subject").startsWith(QStringLiteral("Velkor: Restore on "))) << Header(m, "Subject").toStdString();
    EXPECT_EQ(Rcpts(m), QStringList{QStringLiteral("admin@example.com")});
    const QStringList body = BodyLines(m);
    EXPECT_TRUE(body.contains(QStringLiteral("  Status: OK (1 file restored)"))) << body.join(QLatin1Char('\n')).toStdString();
}

} // namespace
