// The mail report of an unattended verification (`Velkor /verify <task>
// /prompt:quiet`, the real program) as the SMTP peer receives it.
#include "backup/model/MailSettings.h"
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "mail/SmtpPeer.h"
#include "mail/TaskMailSettings.h"
#include "tasks/VerifyTaskWriter.h"

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;

namespace {

class VerifyMailTest : public RunJobTest {};

// A task that mails on errors: a run that finds a changed file and one
// that cannot start each send their report, with the status line; a run
// without errors sends none.
TEST_F(VerifyMailTest, ErrorsOfAnUnattendedVerificationAreMailed)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    const QString root = MakeTempDir(QStringLiteral("env"));
    MakeRunEnvironment(root);
    WriteTree(Src, SampleTree());
    ASSERT_EQ(Run(MakeTask(QStringLiteral("backup"), [](TBackupForm &f) { f.DestMode = 2; })).Exit, 0);
    const auto mailed = [&](TUnicodeIniFile &i) {
        SetVerifyKey(i, "SendMail", int(TMailMode::mmError));
        WritePeerMailSettings(i, *peer, QStringLiteral("verify@example.com"));
    };
    const struct {
        const char *Label;
        QString Source;
        int Exit;
        QString BodyLine; // empty: no mail
    } cases[] = {
        {"verified", Dest, 0, QString()},
        {"changed file", Dest, 4, QStringLiteral("  Status: 1 error during verification (4 files verified)")},
        {"backup folder missing", Dest + QStringLiteral("/gone"), 3,
         QStringLiteral("  *** Could not find directory: \"%1/gone\" (S)").arg(Dest)},
    };
    int sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        if (c.Exit == 4)
            WriteBytes(Src + QStringLiteral("/top.txt"), "top level?");
        const QString task =
            WriteVerifyTask(Tasks + QStringLiteral("/mailed.vfj"), c.Source, Src, mailed);
        QString err;
        EXPECT_EQ(RunVelkor(root, Logs, QuietRunArgs(QStringLiteral("/verify"), task, Settings, Logs), &err), c.Exit)
            << err.toStdString();
        if (c.BodyLine.isEmpty()) {
            EXPECT_EQ(peer->MessageCount(), sent);
            continue;
        }
        ASSERT_EQ(peer->MessageCount(), ++sent) << ReadIfExists(TaskLog(task)).toStdString();
        const QJsonObject m = peer->Message(sent);
        EXPECT_TRUE(Header(m, "Subject").startsWith(QStringLiteral("Velkor: Verified on ")))
            << Header(m, "Subject").toStdString();
        EXPECT_EQ(Rcpts(m), QStringList{QStringLiteral("admin@example.com")});
        const QStringList body = BodyLines(m);
        EXPECT_TRUE(body.contains(c.BodyLine)) << body.join(QLatin1Char('\n')).toStdString();
    }
}

} // namespace
