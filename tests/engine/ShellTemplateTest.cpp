#include "engine/ShellTemplate.h"

#include "common/TestUtils.h"
#include "engine/WinExecute.h"
#include "platform/FileNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vl;
using vl::test::MakeTempDir;
using vl::test::ReadBytes;
using vl::test::WriteBytes;

namespace {

// Values that the shell would read as code or split, each with a command
// that would leave the file "M" in the work folder if it ran.
QStringList HostileValues()
{
    return {
        QString(),
        QStringLiteral("My Backups"),
        QStringLiteral("Mike's Backups"),
        QStringLiteral("say \"hi\""),
        QStringLiteral("$(touch M)"),
        QStringLiteral("`touch M`"),
        QStringLiteral("a;touch M;b"),
        QStringLiteral("a|touch M"),
        QStringLiteral("a&&touch M"),
        QStringLiteral("line1\ntouch M\nend"),
        DecodeFileName(QByteArray("caf\xe9 $(touch M)")),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("\\`touch M\\`"),
        QStringLiteral("100% %HOME% %date%"),
        QStringLiteral("${HOME} $HOME"),
        QStringLiteral("* ~ #"),
        QStringLiteral("'\"'\"'"),
        QStringLiteral("-n"),
    };
}

class ShellTemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Work = MakeTempDir(QStringLiteral("work"));
        Out = Work + QStringLiteral("/argv.out");
        Helper = MakeTempDir(QStringLiteral("bin")) + QStringLiteral("/argv.sh");
        // Appends each argument and a NUL: the bytes it was given.
        WriteBytes(Helper, "#!/bin/sh\nprintf '%s\\0' \"$@\" >> '" + Out.toUtf8() + "'\n");
        QFile::setPermissions(Helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // ASpec as a template: "H" the helper, every "@" the value.
    TShellTemplate Make(const QString &ASpec, const QString &AValue) const
    {
        TShellTemplate t;
        QString text = TShellTemplate::Escape(ASpec);
        text.replace(QLatin1Char('H'), Helper);
        text.replace(QLatin1Char('@'), t.Marker(AValue));
        t.Text = text;
        return t;
    }

    // Runs the template through /bin/sh in Work: the exit result.
    uint32_t Run(const TShellTemplate &ATemplate) const
    {
        QFile::remove(Out);
        return ExecuteConsoleProcess(ATemplate.Quoted(ATemplate.Text), Work, 0, 0, false, nullptr);
    }

    bool MarkerRan() const { return QFileInfo::exists(Work + QStringLiteral("/M")); }

    QString Work, Out, Helper;
};

} // namespace

// Every value arrives as exactly its bytes, as one argument or as part of
// the word the user wrote it in, outside quotes, in double and in single
// quotes, in $(...), `...` and ${...}; the user's own shell text around it
// (quotes, escapes, pipes, &&, comments, arithmetic) works as written.
TEST_F(ShellTemplateTest, ValuesArriveLiterallyWhereverTheyStand)
{
    struct TCase {
        QString Spec;
        QStringList Args; // "@" stands for the value
    };
    const TCase cases[] = {
        {QStringLiteral("H @"), {QStringLiteral("@")}},
        {QStringLiteral("H \"@\""), {QStringLiteral("@")}},
        {QStringLiteral("H '@'"), {QStringLiteral("@")}},
        {QStringLiteral("H pre/@/post.log"), {QStringLiteral("pre/@/post.log")}},
        {QStringLiteral("H --out=@ \"x @ y\" 'q@q' @@"),
         {QStringLiteral("--out=@"), QStringLiteral("x @ y"), QStringLiteral("q@q"), QStringLiteral("@@")}},
        {QStringLiteral("H \"$(printf %s @)\""), {QStringLiteral("@")}},
        {QStringLiteral("H \"`printf %s @`\""), {QStringLiteral("@")}},
        {QStringLiteral("H \"${VELKOR_UNSET_NAME:-@}\" ${VELKOR_UNSET_NAME:-<@>}"),
         {QStringLiteral("@"), QStringLiteral("<@>")}},
        {QStringLiteral("H @ # a note: @"), {QStringLiteral("@")}},
        {QStringLiteral("H \\@ \"\\@\""), {QStringLiteral("@"), QStringLiteral("\\@")}},
        {QStringLiteral("H @ | cat >/dev/null && H \"<@>\""), {QStringLiteral("@"), QStringLiteral("<@>")}},
        {QStringLiteral("H $((1+2)) 'it''s' x\\ y \"a\\\"b\" @"),
         {QStringLiteral("3"), QStringLiteral("its"), QStringLiteral("x y"), QStringLiteral("a\"b"),
          QStringLiteral("@")}},
    };
    for (const QString &value : HostileValues()) {
        for (const TCase &c : cases) {
            const TShellTemplate t = Make(c.Spec, value);
            const std::string where = "value [" + EncodeFileName(value).toStdString() + "] in " + c.Spec.toStdString()
                                      + "\nshell text: " + EncodeFileName(t.Quoted(t.Text)).toStdString();
            EXPECT_EQ(Run(t), 0u) << where;
            QByteArray expected;
            for (const QString &arg : c.Args)
                expected += EncodeFileName(QString(arg).replace(QLatin1Char('@'), value)) + '\0';
            EXPECT_EQ(ReadBytes(Out), expected) << where;
            EXPECT_FALSE(MarkerRan()) << where;
            QFile::remove(Work + QStringLiteral("/M"));
            // Shown as it is.
            EXPECT_EQ(t.Plain(t.Text), QString(c.Spec).replace(QLatin1Char('H'), Helper).replace(QLatin1Char('@'), value));
        }
    }
}

// Where the value cannot be literal text (a number in arithmetic, a name
// after "$"), it is still never code.
TEST_F(ShellTemplateTest, ValuesNeverRunInArithmeticOrAfterADollar)
{
    EXPECT_EQ(Run(Make(QStringLiteral("exit $((@))"), QStringLiteral("7"))), kExitCodeBit | 7);
    EXPECT_EQ(Run(Make(QStringLiteral("exit $((10-@))"), QStringLiteral("-3"))), kExitCodeBit | 13);
    for (const QString &value : HostileValues()) {
        for (const QString &spec : {QStringLiteral("exit $((@))"), QStringLiteral("H $@ \"$@\" `H $@`"),
                                    QStringLiteral("H ${@} \"${@}\"")}) {
            const TShellTemplate t = Make(spec, value);
            Run(t);
            EXPECT_FALSE(MarkerRan()) << EncodeFileName(t.Quoted(t.Text)).toStdString();
            QFile::remove(Work + QStringLiteral("/M"));
        }
    }
}

// A marker character the user typed is text, never a value.
TEST_F(ShellTemplateTest, UserTextCannotPassForAMarker)
{
    TShellTemplate t;
    t.Marker(QStringLiteral("$(touch M)"));
    const QString forged = QChar(0xE000) + QStringLiteral("0") + QChar(0xE001);
    t.Text = TShellTemplate::Escape(QStringLiteral("H x") + forged).replace(QLatin1Char('H'), Helper);
    EXPECT_EQ(Run(t), 0u);
    EXPECT_EQ(ReadBytes(Out), (QStringLiteral("x") + forged).toUtf8() + '\0');
    EXPECT_EQ(t.Plain(t.Text), Helper + QStringLiteral(" x") + forged);
    EXPECT_FALSE(MarkerRan());
}
