// The window's part in Thunderbird's profiles: reading, choosing, checking
// the current profile again and writing its new folder back, with scripted
// boxes and a scripted selection dialog.
#include "mailprofile/MvMain.h"

#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "platform/FileNames.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vl::MvMain {
namespace {

using test::PutFile;
using test::ReadBytes;

// Drives TMainForm's profile handling against a profiles.ini in a temporary folder and checks the
// form's fields, the file and the messages that come out. Each test lays down a tree with Tree,
// lets the form read it and then sets MailProfile or MailDir where the step under test needs them.
// Order matters: ReadProfiles fills ProfileList, and ShowProfile derives the folder, the edit
// fields and the task names from MailProfile. Messages end up in Msgs, and the selection dialog is
// answered by a callback that the fixture removes after each test.
QString S(const char *AUtf8)
{
    return QString::fromUtf8(AUtf8);
}

class MvProfilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        F.TbApp = TbApp;
        F.TbProf = TbApp + QStringLiteral("profiles.ini");
        F.JobDir = Root + QStringLiteral("/jobs/");
    }
    // The callback lives outside the fixture and captures a test's locals by reference, so one
    // left in place could be called by a later test with dangling references.
    void TearDown() override { SetSelectProfileDialogView(nullptr); }

    // profiles.ini with the given text and the folders it names.
    void Tree(const QByteArray &AIni, const QStringList &AFolders)
    {
        PutFile(F.TbProf, AIni);
        for (const QString &folder : AFolders)
            QDir().mkpath(TbApp + folder);
    }

    QString Root = test::MakeTempDir(QStringLiteral("mvp"));
    QString TbApp = Root + QStringLiteral("/.thunderbird/");
    test::TMessageRecorder Msgs;
    TMainForm F;
};

// Neither entry has a Default flag, so the name default-release makes index 1 the default, while
// work sits at index 0.
const QByteArray kTwo = "[Profile0]\nName=work\nPath=w\n\n[Profile1]\nName=default-release\nPath=d\n";

TEST_F(MvProfilesTest, ReadProfilesSetsTheFoundFlagAndEncoding)
{
    F.TbApp.clear();
    EXPECT_FALSE(F.ReadProfiles());
    EXPECT_FALSE(F.ProfFound);

    F.TbApp = TbApp;
    EXPECT_FALSE(F.ReadProfiles()); // no profiles.ini
    EXPECT_FALSE(F.ProfFound);

    // The lone byte FC is ü in Windows-1252 but not valid UTF-8, so this one name settles the
    // encoding.
    Tree("[Profile0]\nName=M\xFCller\nPath=m\n", {S("m")});
    EXPECT_TRUE(F.ReadProfiles());
    EXPECT_TRUE(F.ProfFound);
    EXPECT_EQ(F.TbEnc, TTbEncoding::teWindows1252);
    EXPECT_EQ(F.ProfileList.Name(0), S("M\xC3\xBCller"));
    EXPECT_TRUE(Msgs.Texts.isEmpty());
}

TEST_F(MvProfilesTest, SelectProfile)
{
    // No profiles: nothing to choose and nothing shown.
    QString profile = S("x");
    EXPECT_FALSE(F.SelectProfile(profile));
    EXPECT_TRUE(Msgs.Texts.isEmpty());

    // One profile is taken with a note, whatever name was asked for.
    Tree("[Profile0]\nName=solo\nPath=s\n", {S("s")});
    ASSERT_TRUE(F.ReadProfiles());
    int shown = 0;
    SetSelectProfileDialogView([&](TSelectProfileDialog &) { ++shown; });
    // The note shows the display name, since a list's default is presented as "Default user",
    // while the parameter receives the stored name solo.
    for (const QString &start : {QString(), S("stale")}) {
        profile = start;
        Msgs.Texts.clear();
        EXPECT_TRUE(F.SelectProfile(profile));
        EXPECT_EQ(profile, S("solo"));
        EXPECT_EQ(Msgs.Texts, QStringList{S("Single Thunderbird profile \"Default user\" found!")});
    }
    EXPECT_EQ(shown, 0);

    // Several: the dialog decides.
    Tree(kTwo, {S("w"), S("d")});
    ASSERT_TRUE(F.ReadProfiles());
    struct TCase {
        const char *Name;
        QString Start;
        int Pick; // -1: Cancel
        bool Result;
        QString Profile;
        int Preselected;
    };
    // WORK finds index 0 regardless of case, an empty start falls back to the default at index 1,
    // and Cancel leaves the caller's name as it was.
    const TCase cases[] = {
        {"OK", S("WORK"), 1, true, S("default-release"), 0},
        {"empty start: the default preselected", QString(), 0, true, S("work"), 1},
        {"Cancel", S("work"), -1, false, S("work"), 0},
    };
    Msgs.Texts.clear();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // -2 is neither a list index nor the usual -1 for no selection, so a dialog that does not
        // open shows up as a mismatch.
        int preselected = -2;
        SetSelectProfileDialogView([&](TSelectProfileDialog &d) {
            // Read before UserSelect, which moves the selection.
            preselected = d.lbProfiles.ItemIndex();
            if (c.Pick < 0) {
                d.CancelBtn.Click();
                return;
            }
            d.lbProfiles.UserSelect(c.Pick);
            d.OKBtn.Click();
        });
        profile = c.Start;
        EXPECT_EQ(F.SelectProfile(profile), c.Result);
        EXPECT_EQ(profile, c.Profile);
        EXPECT_EQ(preselected, c.Preselected);
    }
    EXPECT_TRUE(Msgs.Texts.isEmpty());
}

TEST_F(MvProfilesTest, RefreshProfileAndShowProfile)
{
    // Nothing found.
    EXPECT_FALSE(F.RefreshProfile());
    ASSERT_EQ(Msgs.Texts.size(), 1);
    EXPECT_TRUE(Msgs.Texts[0].endsWith(S("No Thunderbird profiles found!"))) << Msgs.Texts[0].toStdString();

    Tree(kTwo, {S("w"), S("d")});
    ASSERT_TRUE(F.ReadProfiles());
    F.MailProfile = S("work");
    F.ShowProfile();
    EXPECT_EQ(F.MailDir, TbApp + S("w"));
    EXPECT_EQ(F.edProfile.Text(), S("work"));
    EXPECT_EQ(F.edMailDir.Text(), S("<Thunderbird>/w"));
    EXPECT_EQ(F.BuTaskName, F.TaskFileName(S("work")));
    // Both names differ in their last three characters alone: buj becomes rsj.
    EXPECT_EQ(F.ReTaskName, F.BuTaskName.left(F.BuTaskName.size() - 3) + S("rsj"));
    EXPECT_TRUE(F.BuTaskName.endsWith(S(".buj"))) << F.BuTaskName.toStdString();

    // Thunderbird moved the profile meanwhile: the window follows.
    Tree("[Profile0]\nName=work\nIsRelative=0\nPath=" + EncodeFileName(Root) + "/moved\n", {});
    QDir().mkpath(Root + S("/moved"));
    Msgs.Texts.clear();
    // RefreshProfile reads the file by itself, as no ReadProfiles call precedes it here. The one
    // remaining profile is now the default, hence "Default user" in edProfile where work stood
    // before.
    EXPECT_TRUE(F.RefreshProfile());
    EXPECT_EQ(F.MailDir, Root + S("/moved"));
    EXPECT_EQ(F.edMailDir.Text(), Root + S("/moved"));
    EXPECT_EQ(F.edProfile.Text(), S("Default user"));
    EXPECT_TRUE(Msgs.Texts.isEmpty());

    // The profile is gone.
    Tree("[Profile0]\nName=other\nPath=d\n", {});
    EXPECT_FALSE(F.RefreshProfile());
    ASSERT_EQ(Msgs.Texts.size(), 1);
    EXPECT_TRUE(Msgs.Texts[0].endsWith(S("Profile \"Default user\" not found!"))) << Msgs.Texts[0].toStdString();
    // A failed refresh keeps the last known folder.
    EXPECT_EQ(F.MailDir, Root + S("/moved"));
}

TEST_F(MvProfilesTest, UpdateProfilesIniReportsWhatFailed)
{
    Tree("[Profile0]\nName=work\nPath=w\n\n[InstallQ]\nDefault=w\n", {S("w")});
    ASSERT_TRUE(F.ReadProfiles());
    F.MailProfile = S("work");
    F.ShowProfile();

    // MailDir holds the new folder while the list still has w, the old value that the Path and
    // Default lines are matched against.
    F.MailDir = TbApp + S("Mail/work");
    EXPECT_TRUE(F.UpdateProfilesIni());
    EXPECT_EQ(ReadBytes(F.TbProf), QByteArray("[Profile0]\nName=work\nPath=Mail/work\n\n[InstallQ]\nDefault=Mail/work\n"));
    EXPECT_EQ(F.edMailDir.Text(), S("<Thunderbird>/Mail/work"));
    EXPECT_TRUE(Msgs.Texts.isEmpty());

    // A file that may not be replaced: reported with its name and reason,
    // the field shows where the data lies now.
    ASSERT_EQ(::chmod(EncodeFileName(F.TbProf).constData(), 0444), 0);
    F.MailDir = Root + S("/far");
    EXPECT_FALSE(F.UpdateProfilesIni());
    ASSERT_EQ(Msgs.Texts.size(), 1);
    EXPECT_TRUE(Msgs.Texts[0].contains(S("\"") + F.TbProf + S("\""))) << Msgs.Texts[0].toStdString();
    // A text ending in a colon would mean that the reason after it is empty.
    EXPECT_FALSE(Msgs.Texts[0].trimmed().endsWith(S(":"))) << Msgs.Texts[0].toStdString();
    EXPECT_EQ(F.edMailDir.Text(), Root + S("/far"));
    EXPECT_EQ(ReadBytes(F.TbProf), QByteArray("[Profile0]\nName=work\nPath=Mail/work\n\n[InstallQ]\nDefault=Mail/work\n"));

    // No current profile in the list.
    F.MailProfile = S("gone");
    Msgs.Texts.clear();
    EXPECT_FALSE(F.UpdateProfilesIni());
    ASSERT_EQ(Msgs.Texts.size(), 1);
    EXPECT_TRUE(Msgs.Texts[0].endsWith(S("Profile \"gone\" not found!")));
}

} // namespace
} // namespace vl::MvMain

