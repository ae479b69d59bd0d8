// Moving a profile's folder through the window's logic with scripted
// answers: where the data ends up, what Thunderbird's lists then say, and
// every refusal leaving profile and lists as they were.
#include "MorvaneProfileFixture.h"

#include "core/ProgramEnv.h"

#include <sys/stat.h>

namespace vl::test {
namespace {

using namespace Qt::StringLiterals;

class MorvaneMove : public MorvaneProfileTest {
protected:
    void SetUp() override
    {
        MorvaneProfileTest::SetUp();
        Documents = DocumentsDirectory();
        ASSERT_FALSE(Documents.isEmpty());
        ASSERT_TRUE(QDir().mkpath(Documents));
        Before = ReadTree(ProfileDir);
        Messages.Answer = mrYes;
    }

    // Moves the profile into ATarget (the folder dialog's answer).
    void Move(const QString &ATarget)
    {
        Dialogs.Dirs = {ATarget};
        F.MoveClick();
    }

    // The profile has moved to ANewDir and Thunderbird's lists say so.
    void ExpectMovedTo(const QString &ANewDir, const QString &AIniPath)
    {
        EXPECT_EQ(ReadTree(ANewDir), Before);
        EXPECT_EQ(F.MailDir, ANewDir);
        // The old folder is there again, empty.
        EXPECT_TRUE(QFileInfo(ProfileDir).isDir());
        EXPECT_TRUE(ReadTree(ProfileDir).empty());
        const QString profiles = F.TbProf, installs = TbApp + u"installs.ini"_s;
        EXPECT_EQ(IniValue(profiles, u"Profile0"_s, u"Path"_s), AIniPath);
        EXPECT_EQ(IniValue(profiles, u"Install4F96D1932A9F858E"_s, u"Default"_s), AIniPath);
        EXPECT_EQ(IniValue(installs, u"4F96D1932A9F858E"_s, u"Default"_s), AIniPath);
        // The rest stays.
        EXPECT_EQ(IniValue(profiles, u"Profile1"_s, u"Path"_s), u"efgh.work"_s);
        EXPECT_EQ(IniValue(profiles, u"Profile0"_s, u"Name"_s), u"default-release"_s);
        EXPECT_EQ(IniValue(profiles, u"General"_s, u"StartWithLastProfile"_s), u"1"_s);
        EXPECT_EQ(IniValue(installs, u"4F96D1932A9F858E"_s, u"Locked"_s), u"1"_s);
        EXPECT_TRUE(Messages.Texts.contains(u"Mail data successfully moved to:\r\n\""_s + ANewDir + u"\""_s))
            << Messages.Texts.join(u'\n').toStdString();
    }

    // Nothing moved and nothing rewritten.
    void ExpectUnchanged()
    {
        EXPECT_EQ(ReadTree(ProfileDir), Before);
        EXPECT_EQ(F.MailDir, ProfileDir);
        EXPECT_EQ(ReadBytes(F.TbProf), ProfilesIni());
        EXPECT_EQ(ReadBytes(TbApp + u"installs.ini"_s), InstallsIni());
    }

    QString Documents;
    TTree Before;
};

TEST_F(MorvaneMove, WithinTheFileSystem)
{
    // Targets below the home, or below the Thunderbird folder (then
    // registered relative to it).
    struct TCase {
        const char *Name;
        QString Below;
        bool Exists;
        bool Relative;
    };
    const TCase cases[] = {
        {"new folder", u"/Mail/abcd"_s, false, false},
        {"empty folder", u"/Empty place"_s, true, false},
        {"below the Thunderbird folder", u"/.thunderbird/moved.default"_s, false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        const QString target = Home + c.Below;
        if (c.Exists) {
            ASSERT_TRUE(QDir().mkpath(target));
        }
        Move(target + QLatin1Char('/'));
        ExpectMovedTo(target, c.Relative ? target.mid(TbApp.size()) : target);
        EXPECT_EQ(IniValue(F.TbProf, u"Profile0"_s, u"IsRelative"_s), c.Relative ? u"1"_s : u"0"_s);
        ASSERT_FALSE(Dialogs.DirAsked.empty());
        EXPECT_EQ(Dialogs.DirAsked.back().Title, u"Select new mail folder"_s);
        EXPECT_EQ(WithoutSlash(Dialogs.DirAsked.back().Home), WithoutSlash(TbApp));
        EXPECT_EQ(WithoutSlash(Dialogs.DirAsked.back().Start), Documents + u"/Mail"_s);
    }
}

TEST_F(MorvaneMove, AcrossFileSystems)
{
    struct stat home {}, shm {};
    if (::stat(QFile::encodeName(Home).constData(), &home) != 0 || ::stat("/dev/shm", &shm) != 0
        || home.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to move to";
    const QString base = u"/dev/shm/vl-move-"_s + QString::number(::getpid());
    ASSERT_TRUE(QDir().mkpath(base));
    const QString target = base + u"/profile"_s;
    Move(target);
    ExpectMovedTo(target, target);
    QDir(base).removeRecursively();
}

TEST_F(MorvaneMove, Refusals)
{
    // The chosen folder and the error, each relative to a fresh home.
    struct TCase {
        const char *Name;
        std::function<QString()> Target; // read after the home is made
        const char *Error;
    };
    const TCase cases[] = {
        {"not empty", [this] { return Home + u"/Full"_s; },
         "The selected directory \"%1\" is not empty!"},
        {"same folder", [this] { return ProfileDir + u"/"_s; },
         "The source directory is the same as the destination directory:\r\n%2"},
        {"inside the profile", [this] { return ProfileDir + u"/Mail"_s; },
         "The selected directory \"%1\" lies inside the mail profile!"},
        {"parent of the profile", [this] { return TbApp; },
         "The selected directory \"%1\" is not empty!"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        const QString full = Home + u"/Full"_s;
        ASSERT_TRUE(QDir().mkpath(full));
        WriteBytes(full + u"/other.txt"_s, "someone's file");
        const QString target = c.Target();
        Move(target);
        const QString error = QString::fromUtf8(c.Error).replace(u"%1"_s, WithoutSlash(target)).replace(u"%2"_s, ProfileDir);
        EXPECT_TRUE(Messages.Texts.contains(error)) << Messages.Texts.join(u'\n').toStdString();
        ExpectUnchanged();
        EXPECT_EQ(ReadBytes(full + u"/other.txt"_s), "someone's file");
    }
}

TEST_F(MorvaneMove, RefusedWhileThunderbirdHoldsTheProfile)
{
    for (const bool byLock : {true, false}) {
        SCOPED_TRACE(byLock ? "locked" : "named");
        if (!byLock) {
            TearDown();
            SetUp();
        }
        auto holder = byLock ? TProfileHolder::Locking(ProfileDir) : TProfileHolder::Named(ProcessName);
        ASSERT_TRUE(holder->Ready);
        Before = ReadTree(ProfileDir);
        Dialogs.Choices = {{0, false}};
        Move(Home + u"/Mail/abcd"_s);
        ASSERT_EQ(Dialogs.Asked.size(), 1u);
        EXPECT_EQ(Dialogs.Asked[0].Caption,
                  u"Please close the running Thunderbird application\r\nand then click \"Continue\" to move mail data!"_s);
        EXPECT_TRUE(Messages.Texts.contains(u"Thunderbird is still running - cannot move mail data!"_s));
        EXPECT_TRUE(Dialogs.DirAsked.empty());
        ExpectUnchanged();
    }
}

TEST_F(MorvaneMove, QuestionAnsweredNo)
{
    Messages.Answer = mrNo;
    Move(Home + u"/Mail/abcd"_s);
    EXPECT_TRUE(Dialogs.DirAsked.empty());
    ExpectUnchanged();
}

TEST_F(MorvaneMove, CancelRemovesOnlyAProposalMadeForIt)
{
    const QString proposal = Documents + u"/Mail"_s;
    struct TCase {
        const char *Name;
        bool Existed;
    };
    for (const TCase c : {TCase{"made for the dialog", false}, TCase{"there before", true}}) {
        SCOPED_TRACE(c.Name);
        QDir(proposal).removeRecursively();
        if (c.Existed) {
            ASSERT_TRUE(QDir().mkpath(proposal));
        }
        Dialogs.DirAsked.clear();
        Move(QString());
        ASSERT_EQ(Dialogs.DirAsked.size(), 1u);
        EXPECT_EQ(WithoutSlash(Dialogs.DirAsked[0].Start), proposal);
        EXPECT_EQ(QFileInfo(proposal).isDir(), c.Existed);
        ExpectUnchanged();
    }
}

TEST_F(MorvaneMove, UnusedProposalGoesWhenAnotherFolderIsChosen)
{
    const QString proposal = Documents + u"/Mail"_s;
    ASSERT_FALSE(QFileInfo::exists(proposal));
    Move(Home + u"/Elsewhere"_s);
    ExpectMovedTo(Home + u"/Elsewhere"_s, Home + u"/Elsewhere"_s);
    EXPECT_FALSE(QFileInfo::exists(proposal));
}

} // namespace
} // namespace vl::test
