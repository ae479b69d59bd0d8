// The definition objects (what the windows show and edit) and the agent's
// reader (what runs) read every shape of a task file alike, and a stored
// file that is read and written again keeps its bytes.
#include "schedule/StoredTask.h"
#include "schedule/TaskDefinition.h"
#include "schedule/TaskXml.h"

#include <gtest/gtest.h>

using namespace vl;

namespace {

// One task in several shapes: %1 is the prefix of every element ("" or
// "t:"), %2 and %3 the words for false and true.
QString TaskText(const QString &Prefix, const QString &False, const QString &True)
{
    // The markers are shared on purpose: %2 fills both Enabled elements, the trigger's and the one
    // under Settings, so a case switches both off with one word, while %3 fills only
    // StartWhenAvailable. %4 completes the xmlns attribute. The command is in quotes so that the
    // tests can see them taken off.
    QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
        "<%1Task version=\"1.2\" xmlns%4=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
        "<%1Triggers><%1CalendarTrigger><%1StartBoundary>2024-01-01T08:00:00</%1StartBoundary>"
        "<%1Enabled>%2</%1Enabled>"
        "<%1ScheduleByWeek><%1WeeksInterval>2</%1WeeksInterval>"
        "<%1DaysOfWeek><%1Tuesday/><%1Friday/></%1DaysOfWeek></%1ScheduleByWeek>"
        "</%1CalendarTrigger></%1Triggers>"
        "<%1Principals><%1Principal id=\"Author\"><%1UserId>eva</%1UserId>"
        "<%1LogonType>Password</%1LogonType></%1Principal></%1Principals>"
        "<%1Settings><%1MultipleInstancesPolicy>Queue</%1MultipleInstancesPolicy>"
        "<%1StartWhenAvailable>%3</%1StartWhenAvailable><%1Enabled>%2</%1Enabled></%1Settings>"
        "<%1Actions Context=\"Author\"><%1Exec><%1Command>\"/bin/echo\"</%1Command>"
        "<%1Arguments>hi</%1Arguments></%1Exec></%1Actions></%1Task>");
    // The namespace must be bound to the same prefix the elements carry: "t:" loses its colon and
    // becomes ":t", giving xmlns:t=, while an empty prefix gives a plain xmlns=. Without the empty
    // case the attribute would come out as "xmlns:=", which is not well-formed.
    const QString declared = Prefix.isEmpty() ? QString() : QStringLiteral(":") + Prefix.chopped(1);
    // One call with four arguments replaces all markers in a single pass, so inserted text is not
    // searched for markers again.
    return text.arg(Prefix, False, True, declared);
}

} // namespace

// Each text takes two separate paths, ParseTaskXmlText with ReadStoredTask and then
// TWinTask::SetXmlText, and both are held to the same values. A field checked on one side needs
// its twin on the other, or the two readers can drift apart unnoticed.
TEST(TaskFileReadersTest, BothReadersReadEveryShapeAlike)
{
    const struct {
        const char *Shape;
        QString Text;
    } cases[] = {
        {"plain", TaskText(QString(), QStringLiteral("false"), QStringLiteral("true"))},
        {"prefixed", TaskText(QStringLiteral("t:"), QStringLiteral("false"), QStringLiteral("true"))},
        {"capitalised words", TaskText(QString(), QStringLiteral("False"), QStringLiteral("TRUE"))},
        {"digits", TaskText(QStringLiteral("t:"), QStringLiteral("0"), QStringLiteral("1"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Shape);
        QString error;
        const auto root = ParseTaskXmlText(c.Text, error);
        // The root is dereferenced below, so a failed parse has to end the test here.
        ASSERT_TRUE(root) << error.toStdString();
        TStoredTask stored;
        ASSERT_TRUE(ReadStoredTask(*root, QStringLiteral("\\T"), stored, error)) << error.toStdString();
        EXPECT_FALSE(stored.Enabled);
        EXPECT_TRUE(stored.RunIfMissed);
        EXPECT_EQ(stored.Instances, TInstancePolicy::siQueue);
        EXPECT_EQ(stored.Logon, TStoredLogon::slPassword);
        EXPECT_EQ(stored.UserId, u"eva");
        ASSERT_EQ(stored.Triggers.size(), 1);
        EXPECT_EQ(stored.Triggers[0].Kind, TTriggerKind::stWeekly);
        EXPECT_FALSE(stored.Triggers[0].Enabled);
        EXPECT_EQ(stored.Triggers[0].WeeksInterval, 2);
        // Bit n is weekday n counted from Sunday as 0: Tuesday is bit 2 and Friday bit 5, so the
        // mask is 4 + 32 = 36.
        EXPECT_EQ(stored.Triggers[0].DaysOfWeek, (1u << 2) | (1u << 5));
        ASSERT_EQ(stored.Actions.size(), 1);
        // The file holds the path in quotes; the reader hands it over without them.
        EXPECT_EQ(stored.Actions[0].Command, u"/bin/echo");

        TWinTask task(nullptr);
        task.SetXmlText(c.Text);
        EXPECT_FALSE(task.Settings()->Enabled());
        EXPECT_TRUE(task.Settings()->RunIfMissed());
        EXPECT_EQ(task.Settings()->MultipleInstances(), TMultipleInstances::miQueue);
        EXPECT_EQ(task.LogonType(), TLogonType::ltPassword);
        EXPECT_EQ(task.UserId(), u"eva");
        ASSERT_EQ(task.TriggerCount(), 1);
        EXPECT_EQ(task.Triggers(0)->TriggerType(), TWinTaskTriggerType::ttWeekly);
        EXPECT_FALSE(task.Triggers(0)->Enabled());
        EXPECT_EQ(task.Triggers(0)->WeeksInterval(), 2);
        EXPECT_EQ(uint32_t(task.Triggers(0)->DaysOfWeek()), (1u << 2) | (1u << 5));
        ASSERT_EQ(task.ActionCount(), 1);
        EXPECT_EQ(task.Actions(0)->ProgramPath(), u"/bin/echo");
    }
}

// A stored file read into a definition and written again keeps every byte,
// with or without prefixes.
TEST(TaskFileReadersTest, StoredFilesWriteBackUnchanged)
{
    const QString shapes[] = {
        TaskText(QString(), QStringLiteral("false"), QStringLiteral("true")),
        TaskText(QStringLiteral("t:"), QStringLiteral("false"), QStringLiteral("true")),
    };
    for (const QString &text : shapes) {
        QString error;
        const auto root = ParseTaskXmlText(text, error);
        ASSERT_TRUE(root) << error.toStdString();
        // The baseline is the writer's own output, not the text above, so the comparison at the
        // end does not depend on how TaskText lays out its XML.
        const QByteArray stored = TaskXmlToFile(*root);
        auto again = ParseTaskXml(stored, error);
        ASSERT_TRUE(again) << error.toStdString();
        // The definition takes over the parsed tree, so again must not be used after this.
        TWinTask task(std::move(again));
        ASSERT_EQ(task.TriggerCount(), 1);
        // Writing back what was read changes nothing.
        task.Settings()->SetEnabled(task.Settings()->Enabled());
        task.Settings()->SetMultipleInstances(task.Settings()->MultipleInstances());
        // The mask 36 has to turn back into the same Tuesday and Friday elements, in the same
        // order and with the same prefix, for the bytes to match.
        task.Triggers(0)->SetDaysOfWeek(task.Triggers(0)->DaysOfWeek());
        task.Triggers(0)->SetEnabled(task.Triggers(0)->Enabled());
        EXPECT_EQ(TaskXmlToFile(task.Root()), stored);
    }
}
