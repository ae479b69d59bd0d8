/*
 * Feeds command lines into a TShortcutDialog, works its controls as a user would, and compares the
 * command line that comes back out. Setup fills the controls from a group list and a command line,
 * and CommandLine or GetStarterOptions turns them into text again; several tests pass that text to
 * a second Setup to prove the round trip. The later tests cover the checks behind OK and Execute,
 * which needs a view installed through SetShortcutDialogView. That view is not part of the dialog
 * object, so the fixture removes it after each test.
 */
#include "schedule/ShortcutDialog.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "schedule/CommandLines.h"
#include "ui/InputDialogs.h"

#include <gtest/gtest.h>

using namespace vl;

namespace {

// Comma text in which only the name with a space is quoted. It gives rows 0 Daily, 1 My Files and
// 2 Weekly, and the tests select by these row numbers.
const QString kGroups = QStringLiteral("Daily,\"My Files\",Weekly");

class ShortcutDialogTest : public ::testing::Test {
protected:
    // A view installed by a test can hold references to that test's local variables, so it must
    // not outlive the test. ExecuteWithoutViewReturnsFalseAndChangesNothing also relies on no view
    // being left behind.
    void TearDown() override { SetShortcutDialogView(nullptr); }

    // The dialog as Execute prepares it.
    void Open(const QString &CmdLine, const QString &Groups = kGroups, bool ShowLock = true)
    {
        D.Setup(QStringLiteral("Create Desktop shortcut"), QStringLiteral("Name of shortcut:"), ShowLock, Groups,
                QStringLiteral("Nightly"), CmdLine, QString());
    }
    QList<int> Selected() const { return D.lbGroups.SelectedRows(); }

    TShortcutDialog D;
};

} // namespace

TEST_F(ShortcutDialogTest, GroupsWithShutdownAndTerminate)
{
    Open(QString());
    D.lbGroups.SetSelected(0, true);
    D.lbGroups.SetSelected(1, true);
    // The action has to come first: Terminate refuses a click while no action that allows it is
    // chosen.
    ASSERT_TRUE(D.cbAction.UserSelect(kStarterShutdown));
    ASSERT_TRUE(D.cbTerminate.UserClick());
    const QString written = D.CommandLine();
    EXPECT_EQ(written, QStringLiteral("Daily \"My Files\" /force /end:shutdown /term"));

    Open(written);
    EXPECT_EQ(Selected(), (QList<int>{0, 1}));
    EXPECT_EQ(D.cbAction.ItemIndex(), kStarterShutdown);
    EXPECT_TRUE(D.cbTerminate.Checked());
    EXPECT_TRUE(D.cbTerminate.Enabled());
    EXPECT_EQ(D.CommandLine(), written);
}

TEST_F(ShortcutDialogTest, EachActionWithTerminateChecked)
{
    const struct {
        int Action;
        const char *Options;
    } cases[] = {
        {kStarterNone, "/force /erractions:3"},
        {kStarterPrompt, "/force /prompt /erractions:3"},
        // Standby and hibernate keep the choice as well.
        {kStarterStandby, "/force /suspend:standby /term /erractions:3"},
        {kStarterHibernate, "/force /suspend:hibernate /term /erractions:3"},
        {kStarterLogoff, "/force /end:logoff /term /erractions:3"},
        {kStarterShutdown, "/force /end:shutdown /term /erractions:3"},
        {kStarterRestart, "/force /end:restart /term /erractions:3"},
    };
    for (const auto &c : cases) {
        Open(QStringLiteral("Weekly /erractions:3"));
        // SetChecked ticks the box directly, although it is disabled while the action is still
        // none. The UserSelect that follows decides whether /term is written: for none and prompt
        // it has to be missing.
        D.cbTerminate.SetChecked(true);
        D.cbAction.UserSelect(c.Action);
        EXPECT_EQ(D.CommandLine(), QStringLiteral("Weekly ") + QLatin1String(c.Options)) << c.Action;
        // And back.
        Open(D.CommandLine());
        EXPECT_EQ(D.cbAction.ItemIndex(), c.Action);
        // Relies on the numeric order of the action constants, with none and prompt below
        // kStarterStandby.
        EXPECT_EQ(D.cbTerminate.Checked(), c.Action >= kStarterStandby) << c.Action;
    }
}

TEST_F(ShortcutDialogTest, StandbyWithTerminateReadsBackWithTerminate)
{
    Open(QStringLiteral("Daily /force /suspend:standby /term"));
    EXPECT_EQ(D.cbAction.ItemIndex(), kStarterStandby);
    EXPECT_TRUE(D.cbTerminate.Checked());
    EXPECT_TRUE(D.cbTerminate.Enabled());
    EXPECT_EQ(D.CommandLine(), QStringLiteral("Daily /force /suspend:standby /term"));
}

TEST_F(ShortcutDialogTest, ReaderKeepsTerminateForEveryActionTheFormClearsItForNoneAndPrompt)
{
    for (const char *action : {"", "/prompt", "/suspend:hibernate", "/end:restart"}) {
        Open(QString());
        // Calls the reader alone, with /term placed before the action, so a result that depended
        // on the order of the switches would show. The box stays ticked even with no action at
        // all.
        SetStarterOptions(D, QStringLiteral("Daily /term ") + QLatin1String(action));
        EXPECT_TRUE(D.cbTerminate.Checked()) << action;
    }
    // The same pair of switches through Setup also meets the form's own rule, which unticks and
    // disables the box for prompt.
    Open(QStringLiteral("Daily /prompt /term"));
    EXPECT_FALSE(D.cbTerminate.Checked());
    EXPECT_FALSE(D.cbTerminate.Enabled());
}

TEST_F(ShortcutDialogTest, ActionChoiceEnablesAndClearsTerminate)
{
    Open(QStringLiteral("Daily"));
    EXPECT_FALSE(D.cbTerminate.Enabled());
    EXPECT_FALSE(D.cbTerminate.UserClick());
    D.cbAction.UserSelect(kStarterHibernate);
    EXPECT_TRUE(D.cbTerminate.Enabled());
    EXPECT_TRUE(D.cbTerminate.UserClick());
    D.cbAction.UserSelect(kStarterLogoff);
    EXPECT_TRUE(D.cbTerminate.Checked());
    D.cbAction.UserSelect(kStarterPrompt);
    EXPECT_FALSE(D.cbTerminate.Enabled());
    EXPECT_FALSE(D.cbTerminate.Checked());
    // Choosing prompt has dropped the tick for good: a later action that allows Terminate enables
    // the box but does not bring the old choice back.
    D.cbAction.UserSelect(kStarterStandby);
    EXPECT_TRUE(D.cbTerminate.Enabled());
    EXPECT_FALSE(D.cbTerminate.Checked());
}

TEST_F(ShortcutDialogTest, SettingsPathComesFirstAfterForce)
{
    // Mixes both switch marks, - and /, with the short form /f at the end. Written back, /force
    // comes first, the path second, and the quotes enclose the whole switch instead of only its
    // value. FIniPath itself holds no quotes.
    Open(QStringLiteral("Daily -logmode:1 /ini:\"/home/eva/My Settings/VlStarter.ini\" /f"));
    EXPECT_EQ(D.FIniPath, QStringLiteral("/home/eva/My Settings/VlStarter.ini"));
    EXPECT_TRUE(D.cbWriteLog.Checked());
    EXPECT_EQ(GetStarterOptions(D), QStringLiteral("/force \"/ini:/home/eva/My Settings/VlStarter.ini\" /logmode:1"));
}

TEST_F(ShortcutDialogTest, SwitchValues)
{
    // Each row gives the options read, the options written back, and whether the lock option is
    // offered. A log mode of 0 writes no switch, while 2 or a word is written as 1; an /erractions
    // value that is no number is dropped. Shortened words work, so /end:sh gives shutdown, and
    // unknown values or switches leave no trace. The last row shows the fixed order of writing:
    // lockscreen is read before logmode but written after it.
    const struct {
        const char *Text;
        const char *Options;
        bool ShowLock;
    } cases[] = {
        {"/logmode:0", "/force", true},
        {"/logmode:x", "/force /logmode:1", true},
        {"/logmode:2", "/force /logmode:1", true},
        {"/erractions:12", "/force /erractions:12", true},
        {"/erractions:x", "/force", true},
        {"/lockscreen", "/force /lockscreen", true},
        {"/lockscreen", "/force", false}, // not offered: dropped
        {"/p", "/force /prompt", true},
        {"/end:sh", "/force /end:shutdown", true},
        {"/end:poweroff /term", "/force /end:shutdown /term", true},
        {"/end:l", "/force /end:logoff", true},
        {"/suspend:h", "/force /suspend:hibernate", true},
        {"/end:nothing /suspend:x", "/force", true},
        {"/force /noaction /unknown:1", "/force", true},
        {"-lockscreen -logmode:1 -prompt -erractions:1", "/force /logmode:1 /lockscreen /prompt /erractions:1", true},
    };
    for (const auto &c : cases) {
        Open(QLatin1String(c.Text), kGroups, c.ShowLock);
        EXPECT_EQ(GetStarterOptions(D), QLatin1String(c.Options)) << c.Text;
    }
}

TEST_F(ShortcutDialogTest, UnknownGroupsAreDroppedAndNamesFoundWithoutCase)
{
    Open(QStringLiteral("Gone weekly \"my files\" Daily /force"));
    EXPECT_EQ(Selected(), (QList<int>{0, 1, 2}));
    // List order and the list's spelling.
    EXPECT_EQ(D.CommandLine(), QStringLiteral("Daily \"My Files\" Weekly /force"));
    Open(QStringLiteral("Gone /force"));
    EXPECT_TRUE(Selected().isEmpty());
}

TEST_F(ShortcutDialogTest, AwkwardGroupNamesAndPathsRoundTrip)
{
    const QStringList names = {QStringLiteral("My Files"), QStringLiteral("a,b"), QStringLiteral("say \"hi\""),
                               QStringLiteral("$HOME"), QStringLiteral("plain")};
    const QString path = QStringLiteral("/home/eva/My \"Set,tings\" $X/v.ini");
    Open(QuotedValueSwitch(QStringLiteral("ini"), path), ItemsToCommaText(names));
    // Guards the indexes below: a list that split a,b at its comma would have six rows instead of
    // five.
    ASSERT_EQ(D.lbGroups.Count(), names.size());
    for (int i = 0; i < names.size(); ++i)
        D.lbGroups.SetSelected(i, true);
    const QString written = D.CommandLine();
    // Compares the arguments after splitting, not the quoted text, so the test does not depend on
    // which style of quoting is used.
    const QStringList expected = names + QStringList{QStringLiteral("/force"), QStringLiteral("/ini:") + path};
    EXPECT_EQ(SplitCommandLine(written), expected);

    Open(written, ItemsToCommaText(names));
    EXPECT_EQ(Selected().size(), names.size());
    EXPECT_EQ(D.FIniPath, path);
    EXPECT_EQ(D.CommandLine(), written);
}

TEST_F(ShortcutDialogTest, SetupResetsEveryControl)
{
    Open(QStringLiteral("Daily /ini:/x.ini /logmode:1 /lockscreen /end:restart /term /erractions:4"));
    Open(QString());
    EXPECT_TRUE(Selected().isEmpty());
    EXPECT_EQ(D.cbAction.ItemIndex(), kStarterNone);
    EXPECT_FALSE(D.cbTerminate.Checked());
    EXPECT_FALSE(D.cbWriteLog.Checked());
    EXPECT_FALSE(D.cbLockScreen.Checked());
    EXPECT_TRUE(D.FIniPath.isEmpty());
    EXPECT_EQ(D.FActErr, 0);
    EXPECT_EQ(D.CommandLine(), QStringLiteral("/force"));
    EXPECT_EQ(D.laName.Caption(), QStringLiteral("Name of shortcut:"));
    EXPECT_EQ(D.edName.Text(), QStringLiteral("Nightly"));
    EXPECT_EQ(D.OKBtn.Caption(), QStringLiteral("OK"));
}

TEST_F(ShortcutDialogTest, SettingsPathLabelIsShortenedInTheMiddle)
{
    D.SettingsFolder = QStringLiteral("/home/eva/.config/Velkor6/");
    Open(QString());
    EXPECT_EQ(D.SettingsPathText(100), QStringLiteral("/home/eva/.config/Velkor6/"));

    Open(QStringLiteral("/ini:/home/eva/.config/Velkor6/VlStarter.ini"));
    EXPECT_EQ(D.SettingsPathText(100), QStringLiteral("/home/eva/.config/Velkor6/VlStarter.ini"));
    // The full path has 39 characters. Keeping /home/eva/, the dots and the file name makes 27,
    // while keeping .config/ too would make 35 and exceed the limit of 30.
    const QString shortened = D.SettingsPathText(30);
    EXPECT_LE(shortened.size(), 30);
    EXPECT_EQ(shortened, QStringLiteral("/home/eva/.../VlStarter.ini"));

    D.IniPathChars = 30;
    D.UpdateIniPathLabel();
    EXPECT_EQ(D.laIniPath.Caption(), shortened);
    EXPECT_EQ(D.laIniPath.Hint(), D.FIniPath);
}

TEST_F(ShortcutDialogTest, DefaultSettingsFolderIsTheProgramsOne)
{
    TShortcutDialog dialog;
    EXPECT_EQ(dialog.SettingsFolder, qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Velkor6/"));
}

TEST_F(ShortcutDialogTest, OkIsRefusedUntilGroupAndNameAreValid)
{
    test::TMessageRecorder messages;
    TControlState *focused = nullptr;
    D.OnFocusControl = [&](TControlState &c) { focused = &c; };
    // A name of blanks counts as empty, and a name is only demanded while its field is shown, so
    // the empty name passes when NameShown is false. Commas, spaces and $ are allowed.
    const struct {
        bool Select;
        const char *Name;
        bool NameShown;
        const char *Message; // empty: accepted
        TControlState *Focus;
    } cases[] = {
        {false, "Nightly", true, "Please select at least one backup group!", &D.lbGroups},
        {true, "", true, "Please specify a name for this task!", &D.edName},
        {true, "   ", true, "Please specify a name for this task!", &D.edName},
        {true, "a:b", true, "\"a:b\" contains invalid characters (* ? < > : \" / \\ |)!", &D.edName},
        {true, "x/y", true, "\"x/y\" contains invalid characters (* ? < > : \" / \\ |)!", &D.edName},
        {true, "", false, "", nullptr},
        {true, "Night run, $1", true, "", nullptr},
    };
    for (const auto &c : cases) {
        Open(QString());
        if (c.Select)
            D.lbGroups.SetSelected(2, true);
        D.edName.SetText(QString::fromUtf8(c.Name));
        D.edName.SetVisible(c.NameShown);
        messages.Texts.clear();
        focused = nullptr;
        // Clears the result of the row before: an mrOk left from an accepted row would let the
        // next accepted row pass even if its click did nothing.
        D.CloseModal(mrNone);
        D.OKBtn.Click();
        if (*c.Message) {
            EXPECT_EQ(messages.Texts, QStringList{QString::fromUtf8(c.Message)}) << c.Name;
            EXPECT_EQ(D.ModalResult(), mrNone) << c.Name;
            EXPECT_EQ(focused, c.Focus) << c.Name;
        } else {
            EXPECT_TRUE(messages.Texts.isEmpty()) << c.Name;
            EXPECT_EQ(D.ModalResult(), mrOk) << c.Name;
        }
    }
}

TEST_F(ShortcutDialogTest, ExecuteWithoutViewReturnsFalseAndChangesNothing)
{
    QString name = QStringLiteral("Nightly");
    QString cmd = QStringLiteral("Daily /force /prompt");
    EXPECT_FALSE(D.Execute(QStringLiteral("Title"), QStringLiteral("Name of task:"), false, kGroups, name, cmd,
                           QStringLiteral("Next")));
    EXPECT_EQ(name, QStringLiteral("Nightly"));
    EXPECT_EQ(cmd, QStringLiteral("Daily /force /prompt"));
}

TEST_F(ShortcutDialogTest, ExecuteThroughTheView)
{
    int shown = 0;
    QString title, okCaption;
    bool lockShown = true;
    bool accept = true;
    // Execute calls this function where a window would be shown. It works on captured locals, so
    // one view serves both runs and accept decides which button ends it.
    SetShortcutDialogView([&](TShortcutDialog &d) {
        ++shown;
        title = d.Form.Caption();
        okCaption = d.OKBtn.Caption();
        lockShown = d.cbLockScreen.Visible();
        // What a user does: another group, another name, hibernate.
        d.lbGroups.UserSelect({0, 2}, 2);
        d.edName.UserEdit(QStringLiteral("Evening"));
        d.cbAction.UserSelect(kStarterHibernate);
        d.cbTerminate.UserClick();
        (accept ? d.OKBtn : d.CancelBtn).Click();
    });
    QString name = QStringLiteral("Nightly");
    QString cmd = QStringLiteral("\"My Files\" /force /ini:/x.ini /erractions:2");
    ASSERT_TRUE(D.Execute(QStringLiteral("Create Scheduled Task"), QStringLiteral("Name of task:"), false,
                          kGroups, name, cmd, QStringLiteral("Next")));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(title, QStringLiteral("Create Scheduled Task"));
    EXPECT_EQ(okCaption, QStringLiteral("Next"));
    EXPECT_FALSE(lockShown);
    EXPECT_EQ(name, QStringLiteral("Evening"));
    // Rows 0 and 2 replace the old selection of My Files. The settings path and the error count
    // have passed through, although the view did not touch them.
    EXPECT_EQ(cmd, QStringLiteral("Daily Weekly /force /ini:/x.ini /suspend:hibernate /term /erractions:2"));

    // A later run starts from its own arguments; Cancel changes nothing.
    accept = false;
    const QString before = cmd;
    EXPECT_FALSE(D.Execute(QStringLiteral("Edit"), QStringLiteral("Name of task:"), true, kGroups, name, cmd,
                           QString()));
    EXPECT_EQ(okCaption, QStringLiteral("OK"));
    EXPECT_TRUE(lockShown);
    EXPECT_EQ(name, QStringLiteral("Evening"));
    EXPECT_EQ(cmd, before);
}

TEST_F(ShortcutDialogTest, TerminateHintSaysWhenWaylandAloneCannotListPrograms)
{
    const struct {
        const char *Display;
        const char *Wayland;
        bool Hint;
    } cases[] = {
        {nullptr, "wayland-velkor-test", true},
        // A DISPLAY that no server answers: a socket path that does not exist.
        {"/nonexistent/x11-socket:0", "wayland-velkor-test", true},
        {nullptr, nullptr, false},
    };
    for (const auto &c : cases) {
        // D was built before these variables change, so the hint must follow the environment as it
        // is when the dialog is set up.
        test::TScopedEnv env{{"DISPLAY", c.Display}, {"WAYLAND_DISPLAY", c.Wayland}};
        Open(QStringLiteral("Daily /end:shutdown"));
        EXPECT_EQ(D.cbTerminate.Hint().contains(QStringLiteral("Wayland")), c.Hint)
            << (c.Display ? c.Display : "-") << " " << (c.Wayland ? c.Wayland : "-") << ": "
            << D.cbTerminate.Hint().toStdString();
    }
}
