/*
 * Checks what one update does to the program's entry in the autostart folder. Each case prepares
 * the folder with an entry of some kind, or none, runs UpdateAutostartLink once and compares both
 * the reported action and the file left behind. An entry that should stay is compared byte by
 * byte, and a written one is read back field by field.
 */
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
    // The kinds of existing entry. Each one but Current and None differs from a good entry in some
    // point that must lead to a rewrite when there is something to start.
    enum Before { None, Current, OtherCase, RunAsAdmin, OtherProgram, Garbage, FileIcon };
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
        {"up to date", false, true, false, Current, TAutostartAction::aaKept, u"-"_s},
        // File names differ in letter case: another program.
        {"name in other letter case", false, true, false, OtherCase, TAutostartAction::aaWritten, u"/auto"_s},
        // An elevated start at logon would have no display.
        {"entry asks for administrator", false, true, false, RunAsAdmin, TAutostartAction::aaWritten, u"/auto"_s},
        // The launcher shows the installed icon, not the program file.
        {"entry shows the program file", false, true, false, FileIcon, TAutostartAction::aaWritten, u"/auto"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // The "autostart" folder below the temporary one doesn't exist yet. With None it isn't
        // made here either, so the update has to create it.
        const QString dir = test::MakeTempDir(u"autostart"_s) + u"/autostart"_s;
        const QString exe = test::MakeTempDir(u"prog"_s) + u"/Velkor"_s;
        const QString link = AutostartLinkName(dir, exe);
        EXPECT_EQ(link, dir + u"/Velkor.desktop"_s);
        if (c.Existing != None)
            QDir().mkpath(dir);
        switch (c.Existing) {
        case None: break;
        // The entry has the description "old" while the request says "Velkor test". The "up to
        // date" case still expects aaKept, so a different description alone is no reason to write.
        case Current: ASSERT_EQ(CreateShellLink(link, exe, u"velkor"_s, u"/auto"_s, dir, u"old"_s, 0, false), S_OK); break;
        case FileIcon: ASSERT_EQ(CreateShellLink(link, exe, exe, u"/auto"_s, dir, u"old"_s, 0, false), S_OK); break;
        case OtherCase: ASSERT_EQ(CreateShellLink(link, exe.toUpper(), exe, u"/auto"_s, dir, u"old"_s, 0, false), S_OK); break;
        case RunAsAdmin: ASSERT_EQ(CreateShellLink(link, exe, exe, u"/auto"_s, dir, u"old"_s, 0, true), S_OK); break;
        case OtherProgram: ASSERT_EQ(CreateShellLink(link, u"/usr/bin/true"_s, QString(), u"/auto"_s, dir, u"old"_s, 0, false), S_OK); break;
        case Garbage: test::PutFile(link, "not a desktop entry\n"); break;
        }
        // Taken before the update, for the "-" cases, where even a rewrite with the same meaning
        // would count as a change.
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
            QString target, args, workDir, description, icon;
            // Starts as true, so the check below fails if reading the entry doesn't set it.
            bool runAs = true;
            ASSERT_EQ(ReadShellLinkEx(link, target, args, workDir, description, runAs, &icon), S_OK);
            if (c.Action == TAutostartAction::aaWritten) {
                EXPECT_EQ(icon, u"velkor"_s);
            }
            EXPECT_EQ(target, exe);
            EXPECT_EQ(args, c.Args);
            // The new description proves that the file was written anew, as the prepared entries
            // say "old".
            EXPECT_EQ(description, u"Velkor test"_s);
            EXPECT_FALSE(runAs);
        }
    }
}

} // namespace
} // namespace vl
