// A new task made with the backup wizard, from the first click to the
// backup: the task file and schedule entry it leaves, and a headless run
// of that file into the local folder chosen in the wizard.
#include "backup/WizardUser.h"

#include "core/DateTime.h"
#include "core/PathUtils.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace vl::test {
namespace {

using namespace Qt::StringLiterals;

class WizardTaskTest : public WizardTaskFixture {};

TEST_F(WizardTaskTest, FinishedWizardGivesAScheduledTaskThatZipsEachFolderIntoTheChosenFolder)
{
    TWizardChoices choices;
    choices.DestFolder = Dest;
    choices.Sources = {Src, Docs};
    choices.Method = [](TWizardDialog &D) {
        ASSERT_TRUE(D.rbZip.UserClick());
        ASSERT_TRUE(D.rgZipMethod.UserSelect(1)); // "Separated by root directory": an archive per folder
        ASSERT_TRUE(D.cbVerify.UserClick());
    };
    choices.UntickedDays = {1, 2, 3, 5, 6}; // Monday and Friday stay
    choices.TaskFile = Tasks + u"/Wizard.buj"_s;
    TWizardUser user(choices);
    const QString task = NewTaskWithWizard(user);
    ASSERT_FALSE(task.isEmpty());

    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(task);
    EXPECT_EQ(ini.ReadString(u"Global"_s, u"Destination"_s, QString()), Dest);
    EXPECT_EQ(ini.ReadInteger(u"Global"_s, u"DestMode"_s, -1), 5);
    EXPECT_FALSE(ini.ReadBool(u"Global"_s, u"FtpBackup"_s, true));
    EXPECT_TRUE(ini.ReadBool(u"Global"_s, u"Verify"_s, false));
    // "Daily at selected time" at the time the wizard showed.
    const TAutoTask &entry = Schedules.AutoTasks[1];
    EXPECT_EQ(entry.WeekDay, 0x11u);
    // The time the wizard showed, on a day from today on (never day 0).
    EXPECT_NEAR(entry.NextTime - WholeDays(entry.NextTime), user.ScheduleTime - WholeDays(user.ScheduleTime), 1e-6);
    EXPECT_GE(entry.NextTime, std::floor(Now()));
    EXPECT_TRUE(entry.RunIfMissed);

    // The run: one archive per folder, named after it, holding its files.
    const TRun r = Run(task);
    EXPECT_EQ(r.Exit, 0) << r.Log.toStdString();
    EXPECT_EQ(r.Result, TBuResult::brOK);
    const QString srcZip = LastPathElement(Src) + u".zip"_s;
    const QString docsZip = LastPathElement(Docs) + u".zip"_s;
    QStringList written = QDir(Dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    written.removeAll(QString::fromLatin1(kTimeStampFileName));
    QStringList expected{srcZip, docsZip};
    expected.sort();
    ASSERT_EQ(written, expected) << r.Log.toStdString();
    EXPECT_EQ(Describe(ZipEntries(Dest + u'/' + srcZip)), Describe(Tree));
    EXPECT_EQ(Describe(ZipEntries(Dest + u'/' + docsZip)), Describe(Letters));
}

} // namespace
} // namespace vl::test
