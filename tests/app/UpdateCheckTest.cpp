#include "app/UpdateCheck.h"

#include "common/OwnerLoop.h"
#include "common/SlowHttpServer.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/IniFile.h"
#include "platform/Thread.h"

#include <QElapsedTimer>

#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

int Day(int AYear, int AMonth, int ADay)
{
    return int(DaysFromCivil(AYear, AMonth, ADay));
}

TEST(UpdateCheckTest, VersionOlderComparesDottedNumbers)
{
    struct Case {
        QString V1, V2;
        int Level;
        bool Older;
    } cases[] = {
        {u"6.3.27.0"_s, u"6.3.28"_s, 4, true},
        {u"6.3.27.0"_s, u"6.3.27"_s, 4, false},
        {u"6.3.28"_s, u"6.3.28.0"_s, 4, false},
        {u"6.3.28.0"_s, u"6.3.28"_s, 4, false},
        {u"6.3.28"_s, u"6.3.27.9"_s, 4, false},
        {u"6.3.9"_s, u"6.3.10"_s, 4, true},
        {u"6.3"_s, u"6.3.0.1"_s, 4, true},
        // Parts beyond the level do not count.
        {u"6.3.27.1"_s, u"6.3.27.5"_s, 3, false},
        // A part that is no number counts 0.
        {u"6.x.1"_s, u"6.0.2"_s, 4, true},
        {u""_s, u"0.0.0.1"_s, 4, true},
        {u"7"_s, u"6.99.99.99"_s, 4, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VersionOlder(c.V1, c.V2, c.Level), c.Older)
            << c.V1.toStdString() << " < " << c.V2.toStdString() << " level " << c.Level;
}

TEST(UpdateCheckTest, WeeklyCheckIsDueOnTheUpdateWeekday)
{
    // 2026-12-09 and 2026-12-16 are Wednesdays (UpdateDay 3).
    struct Case {
        int LastCheck, Today;
        int UpdateDay;
        bool Due;
        int NewLastCheck;
    } cases[] = {
        // Seven days after a Wednesday check, on a Wednesday.
        {Day(2026, 12, 9), Day(2026, 12, 16), 3, true, Day(2026, 12, 16)},
        // Seven days after a Tuesday check, on a Tuesday: 8 days are needed.
        {Day(2026, 12, 8), Day(2026, 12, 15), 3, false, 0},
        // Eight days on another weekday: the last check is the Wednesday
        // before.
        {Day(2026, 12, 9), Day(2026, 12, 17), 3, true, Day(2026, 12, 16)},
        {Day(2026, 12, 1), Day(2026, 12, 15), 3, true, Day(2026, 12, 9)},
        // Six days on the weekday are not enough.
        {Day(2026, 12, 10), Day(2026, 12, 16), 3, false, 0},
        // Sunday is 7.
        {Day(2026, 12, 13), Day(2026, 12, 20), 7, true, Day(2026, 12, 20)},
        {Day(2026, 12, 14), Day(2026, 12, 20), 7, false, 0},
    };
    for (const Case &c : cases) {
        const TUpdateDue due = UpdateCheckDue(c.Today, c.UpdateDay, c.LastCheck);
        EXPECT_EQ(due.Due, c.Due) << FormatDateTime(u"yyyy-mm-dd"_s, c.Today).toStdString();
        if (c.Due) {
            EXPECT_EQ(due.NewLastCheck, c.NewLastCheck) << FormatDateTime(u"yyyy-mm-dd"_s, c.Today).toStdString();
        }
    }
}

TEST(UpdateCheckTest, RefusedVersionIsNotOfferedAgainByTheWeeklyCheck)
{
    const QString program = u"6.3.27.0"_s;
    struct Case {
        QString LastChecked, Server;
        bool Offered;
    } cases[] = {
        {u""_s, u"6.3.28"_s, true},
        // "No" to 6.3.28: silent until a newer one.
        {u"6.3.28"_s, u"6.3.28"_s, false},
        {u"6.3.28"_s, u"6.3.29"_s, true},
        // A refused version older than the program's no longer counts.
        {u"6.3.20"_s, u"6.3.28"_s, true},
    };
    for (const Case &c : cases) {
        const QString compared = AutoCheckVersion(program, c.LastChecked);
        EXPECT_EQ(VersionOlder(compared, c.Server, kUpdateLevel), c.Offered) << c.LastChecked.toStdString();
    }
}

TEST(UpdateCheckTest, ServerFilesAreReadInBothLocationForms)
{
    EXPECT_EQ(CleanServerText(u"6.3.28\r\n\tnotes\r\n"_s), u"6.3.28|notes|"_s);
    const QString folder = u"https://velkor.org/velkor/download/"_s;
    struct Case {
        QString Reply;
        bool Ok;
        QString Url, Name;
    } cases[] = {
        {u"vl-setup-6.3.28.run\r\n"_s, true, folder + u"vl-setup-6.3.28.run"_s, u"vl-setup-6.3.28.run"_s},
        {u"https://mirror.test/files/|vl-setup-6.3.28.run"_s, true, u"https://mirror.test/files/vl-setup-6.3.28.run"_s,
         u"vl-setup-6.3.28.run"_s},
        {u"https://mirror.test/files/\r\nvl-setup-6.3.28.run\r\n"_s, true,
         u"https://mirror.test/files/vl-setup-6.3.28.run"_s, u"vl-setup-6.3.28.run"_s},
        // Only the last element of a path becomes the file name.
        {u"../../.config/autostart/vl-setup-6.3.28.run\r\n"_s, true,
         folder + u"../../.config/autostart/vl-setup-6.3.28.run"_s, u"vl-setup-6.3.28.run"_s},
        {u"https://mirror.test/files/|sub\\..\\vl-setup.run"_s, true, u"https://mirror.test/files/sub\\..\\vl-setup.run"_s,
         u"vl-setup.run"_s},
        // No name left.
        {u"\r\n"_s, false, folder, u""_s},
        {u"..\r\n"_s, false, u""_s, u""_s},
        {u"https://mirror.test/files/|."_s, false, u""_s, u""_s},
        {u"https://mirror.test/files/|setup/"_s, false, u""_s, u""_s},
        // A check over https does not go on over plain http.
        {u"http://mirror.test/files/|vl-setup-6.3.28.run"_s, false, u""_s, u"vl-setup-6.3.28.run"_s},
    };
    for (const Case &c : cases) {
        QString url, name, error;
        EXPECT_EQ(ParseLocation(c.Reply, folder, url, name, error), c.Ok) << c.Reply.toStdString();
        EXPECT_EQ(name, c.Name) << c.Reply.toStdString();
        // A refusal says why.
        EXPECT_EQ(error.isEmpty(), c.Ok) << c.Reply.toStdString();
        if (c.Ok) {
            EXPECT_EQ(url, c.Url) << c.Reply.toStdString();
        }
    }
}

class UpdateSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = test::MakeTempDir(u"upd"_s);
        Cfg = Dir + u"/Velkor.cfg"_s;
    }
    QString Stored(const QString &ASection, const QString &AKey) const
    {
        return TMemIniFile(Cfg).ReadString(ASection, AKey, u"<none>"_s);
    }
    QString Dir, Cfg;
};

TEST_F(UpdateSettingsTest, RoundTripKeepsOtherKeysAndEnciphersTheProxyPassword)
{
    test::WriteBytes(Cfg, "[Language]\r\nLangID=de\r\n[Config]\r\nDarkMode=0\r\n");
    TVlStartSettings start;
    start.CheckUpdates = false;
    start.ProxySettings = {true, u"proxy.test"_s, u"anna"_s, u"s3cret-Pw"_s, 3128};
    TUpdateSettings upd;
    upd.DownloadDir = Dir + u"/setup/"_s;
    upd.LastCheckedVersion = u"6.3.28"_s;
    upd.DeleteOlder = false;
    upd.CheckHash = 1;
    ASSERT_TRUE(SaveUpdateSettings(Cfg, start));
    ASSERT_TRUE(SaveUpdateVersion(Cfg, upd));
    ASSERT_TRUE(SaveUpdateDay(Cfg, 5));
    ASSERT_TRUE(SaveUpdateCheck(Cfg, Day(2026, 12, 9)));

    const QByteArray bytes = test::ReadBytes(Cfg);
    EXPECT_FALSE(bytes.contains("s3cret")) << bytes.constData();
    EXPECT_NE(Stored(u"Proxy"_s, u"Password"_s), u"<none>"_s);
    EXPECT_EQ(Stored(u"Config"_s, u"DarkMode"_s), u"0"_s);
    EXPECT_EQ(Stored(u"Language"_s, u"LangID"_s), u"de"_s);
    EXPECT_EQ(Stored(u"Updates"_s, u"LastCheck"_s), u"46365 ; 2026-12-09"_s);
    EXPECT_EQ(Stored(u"Updates"_s, u"WeekDay"_s), u"5"_s);
    // Nothing half-written is left beside it.
    EXPECT_EQ(QDir(Dir).entryList(QDir::Files), QStringList{u"Velkor.cfg"_s});

    TVlStartSettings start2;
    TUpdateSettings upd2;
    ASSERT_TRUE(ReadUpdateSettings(Cfg, upd2, start2, Day(2026, 12, 13)));
    EXPECT_FALSE(start2.CheckUpdates);
    EXPECT_TRUE(start2.ProxySettings.UseProxy);
    EXPECT_EQ(start2.ProxySettings.Server, u"proxy.test"_s);
    EXPECT_EQ(start2.ProxySettings.Username, u"anna"_s);
    EXPECT_EQ(start2.ProxySettings.Password, u"s3cret-Pw"_s);
    EXPECT_EQ(start2.ProxySettings.Port, 3128);
    EXPECT_EQ(upd2.DownloadDir, upd.DownloadDir);
    EXPECT_EQ(upd2.LastCheckedVersion, u"6.3.28"_s);
    EXPECT_FALSE(upd2.DeleteOlder);
    EXPECT_EQ(upd2.CheckHash, 1);
    EXPECT_EQ(upd2.UpdateDay, 5);
    EXPECT_EQ(upd2.LastUpdateCheck, Day(2026, 12, 9));
}

TEST_F(UpdateSettingsTest, StoredValuesAndTheirFallbacks)
{
    const int today = Day(2026, 12, 16);
    struct Case {
        QByteArray Updates;
        int CheckHash, UpdateDay, LastCheck;
        bool DeleteOlder;
        QString BaseUrl;
    } cases[] = {
        // Nothing stored: SHA-256, no weekday, the last check yesterday.
        {"", 2, 0, today - 1, true, BuiltInUpdateBaseUrl()},
        // The older key when the new one is missing.
        {"UseMd5Checksum=1\r\n", 1, 0, today - 1, true, BuiltInUpdateBaseUrl()},
        {"UseMd5Checksum=0\r\nUseHashCheck=2\r\n", 2, 0, today - 1, true, BuiltInUpdateBaseUrl()},
        {"UseHashCheck=0\r\nUseMd5Checksum=1\r\n", 0, 0, today - 1, true, BuiltInUpdateBaseUrl()},
        // A value outside 0..2 never turns the verification off.
        {"UseHashCheck=7\r\n", 2, 0, today - 1, true, BuiltInUpdateBaseUrl()},
        {"UseHashCheck=-1\r\nUseMd5Checksum=0\r\n", 2, 0, today - 1, true, BuiltInUpdateBaseUrl()},
        {"UseMd5Checksum=3\r\n", 2, 0, today - 1, true, BuiltInUpdateBaseUrl()},
        // A weekday above 7 is none; a last check below day 1 is yesterday.
        {"WeekDay=9\r\nLastCheck=0 ; 1899-12-30\r\nDeleteOlderVersion=0\r\n", 2, 0, today - 1, false,
         BuiltInUpdateBaseUrl()},
        {"WeekDay=4\r\nLastCheck=46300 ; 2026-10-05\r\nBaseUrl=http://127.0.0.1:8000/dl\r\n", 2, 4, 46300, true,
         u"http://127.0.0.1:8000/dl/"_s},
    };
    for (const Case &c : cases) {
        test::WriteBytes(Cfg, "[Config]\r\nDarkMode=1\r\n[Updates]\r\n" + c.Updates);
        TVlStartSettings start;
        TUpdateSettings upd;
        ASSERT_TRUE(ReadUpdateSettings(Cfg, upd, start, today)) << c.Updates.constData();
        EXPECT_EQ(upd.CheckHash, c.CheckHash) << c.Updates.constData();
        EXPECT_EQ(upd.UpdateDay, c.UpdateDay) << c.Updates.constData();
        EXPECT_EQ(upd.LastUpdateCheck, c.LastCheck) << c.Updates.constData();
        EXPECT_EQ(upd.DeleteOlder, c.DeleteOlder) << c.Updates.constData();
        EXPECT_EQ(upd.UpdateBaseUrl(), c.BaseUrl) << c.Updates.constData();
        // A missing last check is written back in its stored form.
        EXPECT_EQ(LastCheckDay(Stored(u"Updates"_s, u"LastCheck"_s)), c.LastCheck) << c.Updates.constData();
        EXPECT_EQ(Stored(u"Config"_s, u"DarkMode"_s), u"1"_s);
    }
}

TEST_F(UpdateSettingsTest, NoConfigurationFileNothingWritten)
{
    TVlStartSettings start;
    start.CheckUpdates = false;
    TUpdateSettings upd;
    // Earlier downloads go by default.
    EXPECT_TRUE(upd.DeleteOlder);
    upd.CheckHash = 1;
    // A missing file leaves the values as they are.
    EXPECT_FALSE(ReadUpdateSettings(Cfg, upd, start, Day(2026, 12, 16)));
    EXPECT_FALSE(start.CheckUpdates);
    EXPECT_EQ(upd.CheckHash, 1);
    EXPECT_FALSE(QFileInfo::exists(Cfg));
    // An unnamed file is never written.
    EXPECT_FALSE(SaveUpdateSettings(QString(), start));
    EXPECT_FALSE(SaveUpdateVersion(QString(), upd));
    EXPECT_FALSE(SaveUpdateDay(QString(), 3));
    EXPECT_FALSE(SaveUpdateCheck(QString(), 46000));
}

// The check thread against a local server whose files are
// "/dl/vl-setup-63.ver" (a newer version) and "/dl/vl-setup-63.loc".
class UpdateThreadTest : public ::testing::Test {
protected:
    std::shared_ptr<TUpdateThread> MakeThread(TUpdateThread::TTermCheck ATermCheck)
    {
        return std::make_shared<TUpdateThread>(
            Server.BaseUrl + u"dl/"_s, QString::fromLatin1(kUpdateVersionFile), u"6.3.27"_s, THttpProxyParams{},
            THttpSSLParams{}, kUpdateLevel, std::move(ATermCheck), [this](TUpdateThread &) { ++Handled; }, true);
    }

    test::TSlowHttpServer Server{{{"/dl/vl-setup-63.ver", "6.3.99\r\n"}, {"/dl/vl-setup-63.loc", "vl-setup-63-new.run\r\n"}},
                                 0};
    int Handled = 0;
};

TEST_F(UpdateThreadTest, CompletionHandlerRunsWhenTheHoldBackThrows)
{
    auto thread = MakeThread([]() -> bool { throw std::runtime_error("hold-back failed"); });
    thread->Start();
    EXPECT_TRUE(test::OwnerLoopUntil([this] { return Handled > 0; }));
    EXPECT_EQ(Handled, 1);
    // What it found is still there for the handler.
    EXPECT_EQ(thread->UpdateStatus(), TUpdateThread::TUpdateStatus::usAvail);
}

TEST_F(UpdateThreadTest, StopAfterTheAnswerCancelsAndLeavesTheClientUsable)
{
    bool asked = false;
    // Held back until stopped: the answer is in before the stop comes.
    auto thread = MakeThread([&asked] {
        asked = true;
        return false;
    });
    thread->Start();
    ASSERT_TRUE(test::OwnerLoopUntil([&asked] { return asked; }));
    thread->Cancel();
    ASSERT_TRUE(test::OwnerLoopUntil([this] { return Handled > 0; }));
    EXPECT_EQ(thread->UpdateStatus(), TUpdateThread::TUpdateStatus::usCancel);
    // The location file is still read after the stop.
    QString url, name;
    EXPECT_TRUE(thread->GetDownloadInfo(url, name, QString())) << thread->ErrorMsg().toStdString();
    EXPECT_EQ(name, u"vl-setup-63-new.run"_s);
    EXPECT_EQ(url, Server.BaseUrl + u"dl/vl-setup-63-new.run"_s);
}

} // namespace
} // namespace vl
