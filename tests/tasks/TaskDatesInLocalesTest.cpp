// The date of the cleanup, restore and verify tasks in five locales: each
// window's logic saves its task in one locale, every locale loads it; the
// forms a user's or an earlier version's file holds read the same, and a
// date that selects what is deleted, restored or compared but cannot be
// read refuses the file, naming the key.
#include "tasks/CleanUpDialog.h"
#include "tasks/RestoreDialog.h"
#include "tasks/VerifyDialog.h"

#include "backup/editor/BackupForm.h"
#include "common/LocaleChild.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/IniFile.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <functional>
#include <memory>

using namespace vl;
using namespace vl::test;

namespace {

constexpr const char *kDirVar = "VELKOR_TASK_DATES_DIR";
constexpr const char *kNameVar = "VELKOR_TASK_DATES_NAME";
const TDateTime kDate = EncodeDate(2026, 12, 13);

// One task kind: its file, section, an age choice that selects by the
// date and one that does not, and its window's saving and loading.
struct TTaskKind {
    const char *Ext;
    const char *Section;
    int DateMode, CountMode;
    // The keys a task of the kind cannot do without.
    const char *Keys;
    std::function<bool(TBackupForm &, const QString &, int, TDateTime)> Save;
    std::function<TDateTime(TBackupForm &, const QString &)> Load; // raises what the loader raises
};

std::vector<TTaskKind> TaskKinds()
{
    return {
        {"cuj", "Cleanup", kCuAgeBefore, kCuAgeDays, "Directory=/srv/backup\r\nTimeCount=3\r\n",
         [](TBackupForm &F, const QString &AFile, int AMode, TDateTime ADate) {
             TCleanUpDialog d(F);
             d.FormCreate();
             d.Init(QString());
             d.cbDirectory.SetText(QStringLiteral("/srv/backup"));
             d.SetAgeMode(AMode, true);
             d.dpDate.SetDateTime(ADate);
             return d.SaveTask(AFile);
         },
         [](TBackupForm &F, const QString &AFile) {
             TCleanUpDialog d(F);
             d.FormCreate();
             d.Init(QString());
             d.LoadTask(AFile);
             return d.dpDate.DateTime();
         }},
        {"rsj", "Restore", 1, 3, "Source=/srv/backup\r\nDestDir=/srv/target\r\nTimeCount=3\r\n",
         [](TBackupForm &F, const QString &AFile, int AMode, TDateTime ADate) {
             TRestoreDialog d(F);
             d.FormCreate();
             d.Init(QString());
             d.cbSource.SetText(QStringLiteral("/srv/backup"));
             d.cbDest.SetText(QStringLiteral("/srv/target"));
             d.SetAgeMode(AMode);
             d.dtpDate.SetDateTime(ADate);
             return d.SaveTaskFile(AFile);
         },
         [](TBackupForm &F, const QString &AFile) {
             TRestoreDialog d(F);
             d.FormCreate();
             d.Init(QString());
             d.LoadTaskFile(AFile);
             return d.dtpDate.DateTime();
         }},
        {"vfj", "Verify", 11, 3, "Source=/srv/backup\r\nDestDir=/srv/target\r\nTimeCount=3\r\n",
         [](TBackupForm &F, const QString &AFile, int AMode, TDateTime ADate) {
             TVerifyDialog d(F);
             d.FormCreate();
             d.Init(QString());
             d.cbSource.SetText(QStringLiteral("/srv/backup"));
             d.cbDest.SetText(QStringLiteral("/srv/target"));
             d.SetAgeMode(AMode, true);
             d.dpDate.SetDateTime(ADate);
             return d.SaveToFile(AFile);
         },
         [](TBackupForm &F, const QString &AFile) {
             TVerifyDialog d(F);
             d.FormCreate();
             d.Init(QString());
             d.LoadFromFile(AFile);
             return d.dpDate.DateTime();
         }},
    };
}

class TaskDatesInLocalesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LocaleInForce(), QString());
        SetFormatSettings(TFormatSettings::FromSystemLocale());
        SetDefaultSettings(VlSettings);
        ProgDirIniName.clear();
        Dir = qEnvironmentVariable(kDirVar);
    }

    // A task file as a user or an earlier version may have written it.
    static void WriteTask(const QString &AFile, const TTaskKind &AKind, int AMode, const char *ADate)
    {
        QByteArray text = QByteArray("[") + AKind.Section + "]\r\n" + AKind.Keys + "Mode=" + QByteArray::number(AMode) + "\r\n";
        if (ADate)
            text += QByteArray("Date=") + ADate + "\r\n";
        WriteBytes(AFile, text);
    }

    TBackupForm Form;
    TMessageRecorder Messages;
    QString Dir;
};

} // namespace

// In the child: each window saves its task here; an earlier version's
// file holds the date in this locale's short form.
TEST_F(TaskDatesInLocalesTest, DISABLED_WriteInThisLocale)
{
    const QString name = qEnvironmentVariable(kNameVar);
    for (const TTaskKind &kind : TaskKinds()) {
        SCOPED_TRACE(kind.Ext);
        const QString ext = QLatin1Char('.') + QLatin1String(kind.Ext);
        EXPECT_TRUE(kind.Save(Form, Dir + QStringLiteral("/saved-") + name + ext, kind.DateMode, kDate));
        WriteTask(Dir + QStringLiteral("/earlier-") + name + ext, kind, kind.DateMode,
                  RegionalDateText(kDate).toUtf8().constData());
    }
}

// In the child: every file the other locales left loads with its date;
// then the table of stored forms, for each kind.
TEST_F(TaskDatesInLocalesTest, DISABLED_ReadInThisLocale)
{
    const bool us = qEnvironmentVariable("LANG").startsWith(QStringLiteral("en_US"));
    for (const TTaskKind &kind : TaskKinds()) {
        SCOPED_TRACE(kind.Ext);
        const QStringList files =
            QDir(Dir).entryList({QStringLiteral("*.") + QLatin1String(kind.Ext)}, QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), qsizetype(2 * kTestLocales.size()));
        for (const QString &file : files) {
            SCOPED_TRACE(file.toStdString());
            try {
                EXPECT_EQ(kind.Load(Form, Dir + QLatin1Char('/') + file), kDate);
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
            }
        }

        const QString section = QLatin1String(kind.Section);
        const struct {
            const char *Label;
            bool DateMode;
            const char *Date; // nullptr: no key
            TDateTime Expected; // -1: the file is refused
        } cases[] = {
            {"program's form", true, "2026-12-13", kDate},
            {"German", true, "13.12.26", kDate},
            {"American", true, "12/13/26", kDate},
            {"C locale", true, "13 Dec 2026", kDate},
            {"LANG unset", true, "2026/12/13", kDate},
            {"a day that another locale reads otherwise", true, "1/2/26", us ? EncodeDate(2026, 1, 2) : -1},
            {"no date", true, "someday", -1},
            {"impossible date", true, "31.02.2026", -1},
            {"empty", true, "", -1},
            {"missing", true, nullptr, -1},
            {"a date the age choice does not use", false, "someday", Today()},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Label);
            const QString file = Dir + QStringLiteral("/table.") + QLatin1String(kind.Ext);
            WriteTask(file, kind, c.DateMode ? kind.DateMode : kind.CountMode, c.Date);
            try {
                const TDateTime date = kind.Load(Form, file);
                EXPECT_EQ(date, c.Expected);
            } catch (const Exception &e) {
                EXPECT_EQ(c.Expected, -1) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Invalid task configuration: [") + section
                                                   + QStringLiteral("] Date=\"") + QString::fromUtf8(c.Date)))
                    << e.Message().toStdString();
            }
            QFile::remove(file);
        }
    }
}

TEST(TaskDatesInLocales, EveryLocaleLoadsWhatEveryLocaleSaved)
{
    const QString dir = MakeTempDir(QStringLiteral("taskdates"));
    for (size_t i = 0; i < kTestLocales.size(); ++i)
        RunTestInLocale("TaskDatesInLocalesTest.DISABLED_WriteInThisLocale", kTestLocales[i],
                        {{QLatin1String(kDirVar), dir}, {QLatin1String(kNameVar), QString::number(i)}});
    for (const char *lang : kTestLocales)
        RunTestInLocale("TaskDatesInLocalesTest.DISABLED_ReadInThisLocale", lang, {{QLatin1String(kDirVar), dir}});
}
