#include "app/Autostart.h"

#include "common/TestUtils.h"
#include "core/ShellUtils.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace Qt::StringLiterals;

// The entry's state in the autostart folder after one update.
TEST(Autostart, EntryIsWrittenDeletedOrLeftAlone)
{
    enum Before { None, Current, OtherProgram, Garbage };
    struct Case {
        const char *Name;
        bool Disabled, AutoActive, KeepRunning;
        Before Existing;
        TAutostartAction Action;
        // Expected arguments of the entry afterwards; empty: no entry;
        // "-": the file as it was before.
        QString Args;
    } cases[] = {
        {"active schedules", false, true, false, None, TAutostartAction::aaWritten, u"/auto"_s},
        {"background only", false, false, true, None, TAutostartAction::aaWritten, u"/auto /stay"_s},
        {"nothing to start", false, false, false, Current, TAutostartAction::aaDeleted, QString()},
        {"disabled, nothing active", true, false, false, Current, TAutostartAction::aaNothing, u"-"_s},
        {"disabled, active", true, true, false, Garbage, TAutostartAction::aaNothing, u"-"_s},
        {"other program", false, true, false, OtherProgram, TAutostartAction::aaWritten, u"/auto"_s},
        {"unreadable entry", false, true, false, Garbage, TAutostartAction::aaWritten, u"/auto"_s},
        // The same program named in other letter case.
        {"up to date", false, true, false, Current, TAutostartAction::aaKept, u"-"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString dir = test::MakeTempDir(u"autostart"_s) + u"/autostart"_s;
        const QString exe = test::MakeTempDir(u"prog"_s) + u"/Velkor"_s;
        const QString link = AutostartLinkName(dir, exe);
        EXPECT_EQ(link, dir + u"/Velkor.desktop"_s);
        if (c.Existing != None)
            QDir().mkpath(dir);
        switch (c.Existing) {
        case None: break;
        case Current: ASSERT_EQ(CreateShellLink(link, exe.toUpper(), exe, u"/auto"_s, dir, u"old"_s, 0, false), S_OK); break;
        case OtherProgram: ASSERT_EQ(CreateShellLink(link, u"/usr/bin/true"_s, QString(), u"/auto"_s, dir, u"old"_s, 0, false), S_OK); break;
        case Garbage: test::PutFile(link, "not a desktop entry\n"); break;
        }
        const QByteArray before = QFileInfo::exists(link) ? test::ReadBytes(link) : QByteArray();

        TAutostartRequest r;
        r.Disabled = c.Disabled;
        r.StartupDir = dir;
        r.Executable = exe;
        r.AutoActive = c.AutoActive;
        r.KeepRunning = c.KeepRunning;
        r.Description = u"Velkor test"_s;
        r.WorkDir = dir;
        EXPECT_EQ(UpdateAutostartLink(r), c.Action);

        if (c.Args.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(link));
        } else if (c.Args == u"-"_s) {
            EXPECT_EQ(test::ReadBytes(link), before);
        } else {
            QString target, args, workDir, description;
            bool runAs = true;
            ASSERT_EQ(ReadShellLinkEx(link, target, args, workDir, description, runAs), S_OK);
            EXPECT_EQ(target, exe);
            EXPECT_EQ(args, c.Args);
            EXPECT_EQ(description, u"Velkor test"_s);
            EXPECT_FALSE(runAs);
        }
    }
}

// A different wish to run as administrator renews an entry that is
// otherwise current; only an administrator with a snapshot task wants it.
TEST(Autostart, RunAsAdministratorFollowsSnapshotTasks)
{
    const QString dir = test::MakeTempDir(u"autostart"_s);
    const QString vss = dir + u"/Snap.buj"_s, plain = dir + u"/Plain.buj"_s;
    test::WriteBytes(vss, "[Global]\nUseVss=1\n");
    test::WriteBytes(plain, "[Global]\nUseVss=0\n");
    TAutoTaskArray entries;
    entries[0].TaskPath = plain;
    entries[0].BuProcess = TAutoStart::asLogon;
    entries[1].TaskPath = vss;
    entries[1].BuProcess = TAutoStart::asNone;
    EXPECT_FALSE(AutostartNeedsAdmin(true, entries)); // the snapshot entry is inactive
    entries[1].BuProcess = TAutoStart::asLogoff;
    EXPECT_TRUE(AutostartNeedsAdmin(true, entries));
    EXPECT_FALSE(AutostartNeedsAdmin(false, entries));

    TAutostartRequest r;
    r.StartupDir = dir + u"/autostart"_s;
    r.Executable = dir + u"/Velkor"_s;
    r.AutoActive = true;
    ASSERT_EQ(UpdateAutostartLink(r), TAutostartAction::aaWritten);
    r.RunAsAdmin = true;
    EXPECT_EQ(UpdateAutostartLink(r), TAutostartAction::aaWritten);
    QString target, args, workDir, description;
    bool runAs = false;
    ASSERT_EQ(ReadShellLinkEx(AutostartLinkName(r.StartupDir, r.Executable), target, args, workDir, description, runAs),
              S_OK);
    EXPECT_TRUE(runAs);
    EXPECT_EQ(UpdateAutostartLink(r), TAutostartAction::aaKept);
}

} // namespace
} // namespace vl
