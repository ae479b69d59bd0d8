// An unattended backup run of the Velkor program writes its log in the
// language chosen by "/lang:" or, without it, by the desktop's language.
// The expected lines are the German catalogue's own translations.
#include "backup/RunJobFixture.h"
#include "blackbox/ForceRun.h"
#include "core/Language.h"
#include "core/Translate.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace vl;
using namespace vl::test;

namespace {

class LanguageRunTest : public RunJobTest {
protected:
    void SetUp() override
    {
        RunJobTest::SetUp();
        Root = MakeTempDir(QStringLiteral("env"));
        MakeRunEnvironment(Root);
        WriteTree(Src, SampleTree());
    }

    // The run's exit code; ALang is the desktop's language (LANG).
    int Run(const QString &ATask, const QStringList &AExtra, const QString &ALang)
    {
        QProcessEnvironment env = RunEnvironment(Root, Logs);
        env.insert(QStringLiteral("LANG"), ALang);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(Root + QStringLiteral("/home"));
        p.start(QStringLiteral(VELKOR_BIN), QuietRunArgs(QStringLiteral("/force"), ATask, Settings, Logs) + AExtra);
        return FinishRun(p);
    }

    QString Root;
};

// A text as the program's German catalogue gives it.
QString German(const char *AMsgid)
{
    BindTextDomains(QFileInfo(QStringLiteral(VELKOR_BIN)).absolutePath() + QStringLiteral("/locale/"));
    UseLanguage(QStringLiteral("de"));
    const QString text = Tr(AMsgid);
    UseLanguage(QStringLiteral("en"));
    return text;
}

TEST_F(LanguageRunTest, LogFollowsTheChosenLanguage)
{
    const char *const msgid = "Operating system: ";
    const QString german = German(msgid);
    ASSERT_NE(german, QLatin1String(msgid)) << "the German catalogue lacks the text";
    const struct {
        const char *Name;
        QStringList Extra;
        const char *Lang;
        bool German;
    } cases[] = {
        {"/lang:de", {QStringLiteral("/lang:de")}, "C.UTF-8", true},
        {"desktop language", {}, "de_DE.UTF-8", true},
        {"/lang:en over the desktop language", {QStringLiteral("/lang:en")}, "de_DE.UTF-8", false},
        {"English desktop", {}, "en_GB.UTF-8", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString task = MakeTask(QStringLiteral("lang%1").arg(n++));
        ASSERT_EQ(Run(task, c.Extra, QLatin1String(c.Lang)), 0) << ReadIfExists(TaskLog(task)).toStdString();
        const QString log = QString::fromUtf8(ReadIfExists(TaskLog(task)));
        const QString expected = c.German ? german : QLatin1String(msgid);
        const QString other = c.German ? QLatin1String(msgid) : german;
        EXPECT_TRUE(log.contains(QStringLiteral("  ") + expected)) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("  ") + other)) << log.toStdString();
        // German words come with German dates, whatever the desktop's locale.
        static const QRegularExpression germanDate(QStringLiteral("==> Start: \\d\\d\\.\\d\\d\\.\\d{4} "));
        EXPECT_EQ(log.contains(germanDate), c.German) << log.toStdString();
    }
}

} // namespace
