// Names that try to forge lines (`Velkor /force <task> /prompt:quiet`, the
// real program): a task and a source folder whose names hold a line feed,
// a right-to-left override, a backslash sequence and a byte that is no
// UTF-8. The task log, the mail report as the SMTP peer receives it and
// the line on stderr each show them in one escaped form, one line each.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "mail/SmtpPeer.h"
#include "platform/FileNames.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;
using namespace Qt::StringLiterals;

namespace {

// The bytes of a file whose name may hold bytes that are no UTF-8.
QByteArray ReadNamed(const QString &APath)
{
    QByteArray out;
    const int fd = ::open(EncodeFileName(APath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, n);
    ::close(fd);
    return out;
}

// Lines without their CR LF, the byte-order mark left out.
QStringList LinesOf(QByteArray ABytes)
{
    if (ABytes.startsWith("\xEF\xBB\xBF"))
        ABytes.remove(0, 3);
    QStringList lines = QString::fromUtf8(ABytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The lines holding APart, their date and time as "<date>".
QStringList Containing(const QStringList &ALines, const QString &APart)
{
    static const QRegularExpression kDate(QStringLiteral(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)"));
    QStringList out;
    for (const QString &line : ALines)
        if (line.contains(APart))
            out << QString(line).replace(kDate, QStringLiteral("<date>"));
    return out;
}

class ForgingNamesTest : public RunJobTest {};

TEST_F(ForgingNamesTest, NamesShowEscapedInTheLogTheReportAndOnStderr)
{
    VL_START_SMTP(peer, StartSmtpPeer({}));
    const QString root = MakeTempDir(QStringLiteral("env"));
    MakeRunEnvironment(root);
    // What the name would forge: a status line of its own.
    const QString forged = u"  Status: OK - Elapsed time: 0:00:01"_s;
    const QString hostile = u"x\n"_s + forged + u"\u202Egpj.exe\u2062\u00AD\u200B bs\\nX"_s;
    const QString shown = u"x\\n"_s + forged + u"\\u{202E}gpj.exe\\u{2062}\\u{00AD}\\u{200B} bs\\\\nX"_s;
    const QString taskName = u"task "_s + hostile;
    // Never made: the run misses it and says so, naming it. Its byte that
    // is no UTF-8 comes from the task file (the command line of the test's
    // process can carry only UTF-8).
    const QString source = Src + u"/src "_s + hostile + QChar(0xDCE9);
    const QString task = MakeTask(taskName, [&](TBackupForm &f) {
        f.SelectedDirBox.Clear();
        AddSource(f, source);
        f.MailMode = TMailMode::mmAlways;
        f.cbMail.SetChecked(true);
        f.MailData.SMTP = peer->Host;
        f.MailData.Port = peer->Port;
        f.MailData.Username = peer->User;
        f.MailData.Password = peer->Password;
        f.MailData.Sender = QStringLiteral("backup@example.com");
        f.MailData.Recipients = QStringLiteral("admin@example.com");
        f.MailData.Subject = QStringLiteral("%TaskName% report");
    });
    ASSERT_FALSE(ReadNamed(task).isEmpty()) << "task file not written under its name";
    const QString shownTask = Tasks + u"/task "_s + shown + u".buj"_s;
    const QString shownSource = Src + u"/src "_s + shown + u"\\xE9"_s;
    const QString shownLog = Logs + u"/task "_s + shown + u".log"_s;

    QString err;
    EXPECT_EQ(RunVelkor(root, Logs, QuietRunArgs(QStringLiteral("/force"), task, Settings, Logs), &err), 3)
        << err.toStdString();

    // The task log: every line naming the task or the source shows the
    // escaped name, and no line is the forged one.
    const QStringList log = LinesOf(ReadNamed(Logs + u"/task "_s + hostile + u".log"_s));
    ASSERT_FALSE(log.isEmpty()) << "no task log under the task's name";
    EXPECT_FALSE(log.contains(forged)) << log.join(u'\n').toStdString();
    EXPECT_FALSE(Containing(log, u"\u202E"_s).size()) << log.join(u'\n').toStdString();
    const QString runOf = u" - Backup task: "_s + shownTask;
    EXPECT_EQ(Containing(log, u"gpj.exe"_s),
              (QStringList{u"  ==> Start: <date>"_s + runOf, u"    Source: "_s + shownSource + u'/',
                           u"  *** Directory \""_s + shownSource + u"/\" not found!"_s, u"  ==> End: <date>"_s + runOf}))
        << log.join(u'\n').toStdString();

    // The mail report: the same lines, none forged.
    ASSERT_EQ(peer->MessageCount(), 1) << log.join(u'\n').toStdString();
    // The subject's task name as the log shows it: no invisible or
    // reordering character reaches the recipient's mail list raw.
    EXPECT_EQ(Header(peer->Message(1), "Subject"), u"task "_s + shown + u" report"_s);
    const QStringList body = BodyLines(peer->Message(1));
    EXPECT_FALSE(body.contains(forged)) << body.join(u'\n').toStdString();
    EXPECT_EQ(Containing(body, u"gpj.exe"_s),
              (QStringList{u"  ==> Start: <date>"_s + runOf, u"  Source: "_s + shownSource + u'/',
                           u"  *** Directory \""_s + shownSource + u"/\" not found!"_s, u"  ==> End: <date>"_s + runOf}))
        << body.join(u'\n').toStdString();
    // The status lines of the report stay lines of their own.
    EXPECT_TRUE(body.contains(u"          Backup: 0 of 0 files copied (0 B of 0 B)"_s)) << body.join(u'\n').toStdString();

    // stderr: one line naming the failed task and its log.
    const QStringList errLines = err.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(Containing(errLines, u"exit code"_s),
              QStringList{shownTask + u": exit code 3 - Source directory not found! - log file: "_s + shownLog})
        << err.toStdString();
}

} // namespace
