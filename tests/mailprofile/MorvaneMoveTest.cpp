// Moving a profile's folder through the window's logic with scripted
// answers: where the data ends up, what Thunderbird's lists then say, and
// every refusal leaving profile and lists as they were.
#include "MorvaneProfileFixture.h"

#include "core/ProgramEnv.h"
#include "engine/WinExecute.h"
#include "platform/SysErrors.h"

#include <sys/stat.h>

#include <algorithm>

namespace vl::test {
namespace {

using namespace Qt::StringLiterals;

// A second file system to move to, or empty when the machine has none.
QString OtherFileSystemBase(const QString &AHome)
{
    // Different device numbers mean that a rename cannot reach the target, so a move there has to
    // copy and delete. The result is also empty when /dev/shm is missing or not writable.
    struct stat home {}, shm {};
    if (::stat(QFile::encodeName(AHome).constData(), &home) != 0 || ::stat("/dev/shm", &shm) != 0
        || home.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        return QString();
    // The process id keeps test processes running side by side apart. The folder is not made here:
    // callers create it and remove it again, since it lies outside the temporary home.
    return u"/dev/shm/vl-move-"_s + QString::number(::getpid());
}

// Tests script the answers, call Move and then compare with Before, the tree read in SetUp. A test
// that changes the profile itself must read Before again or add the new entry, or the comparison
// fails for the wrong reason.
class MorvaneMove : public MorvaneProfileTest {
protected:
    // Tests with several cases call TearDown and SetUp by hand to get a fresh home, so whatever a
    // case may change has to be set again here. The base goes first because it writes the profile
    // that Before is read from.
    void SetUp() override
    {
        MorvaneProfileTest::SetUp();
        Documents = DocumentsDirectory();
        ASSERT_FALSE(Documents.isEmpty());
        ASSERT_TRUE(QDir().mkpath(Documents));
        Before = ReadTree(ProfileDir);
        // The base sets mrOk; a move asks a question that needs a Yes before the folder dialog
        // opens.
        Messages.Answer = mrYes;
    }

    // Moves the profile into ATarget (the folder dialog's answer).
    void Move(const QString &ATarget)
    {
        // Replaces the script with a single answer; an empty string cancels. The scripted dialog
        // creates the folder before choosing it, so the target exists when the move goes on unless
        // AfterDir takes it away.
        Dialogs.Dirs = {ATarget};
        F.MoveClick();
    }

    // The profile has moved to ANewDir and Thunderbird's lists say so.
    void ExpectMovedTo(const QString &ANewDir, const QString &AIniPath)
    {
        // Trees are keyed by relative path and hold size and digest, so they compare equal
        // wherever the folder lies.
        EXPECT_EQ(ReadTree(ANewDir), Before);
        EXPECT_EQ(F.MailDir, ANewDir);
        // The old folder is there again, empty.
        EXPECT_TRUE(QFileInfo(ProfileDir).isDir());
        // An empty tree alone would not prove this, as ReadTree returns the same for a missing
        // folder.
        EXPECT_TRUE(ReadTree(ProfileDir).empty());
        const QString profiles = F.TbProf, installs = TbApp + u"installs.ini"_s;
        // The location is stored in three places, and they must agree: the profile's own section,
        // the install section of the same file, and installs.ini.
        EXPECT_EQ(IniValue(profiles, u"Profile0"_s, u"Path"_s), AIniPath);
        EXPECT_EQ(IniValue(profiles, u"Install4F96D1932A9F858E"_s, u"Default"_s), AIniPath);
        EXPECT_EQ(IniValue(installs, u"4F96D1932A9F858E"_s, u"Default"_s), AIniPath);
        // The rest stays.
        EXPECT_EQ(IniValue(profiles, u"Profile1"_s, u"Path"_s), u"efgh.work"_s);
        EXPECT_EQ(IniValue(profiles, u"Profile0"_s, u"Name"_s), u"default-release"_s);
        EXPECT_EQ(IniValue(profiles, u"General"_s, u"StartWithLastProfile"_s), u"1"_s);
        EXPECT_EQ(IniValue(installs, u"4F96D1932A9F858E"_s, u"Locked"_s), u"1"_s);
        // This matches a whole message, not a part of one, so the wording and line ends must be
        // exact.
        EXPECT_TRUE(Messages.Texts.contains(u"Mail data successfully moved to:\r\n\""_s + ANewDir + u"\""_s))
            << Messages.Texts.join(u'\n').toStdString();
    }

    // Nothing moved and nothing rewritten.
    void ExpectUnchanged()
    {
        EXPECT_EQ(ReadTree(ProfileDir), Before);
        EXPECT_EQ(F.MailDir, ProfileDir);
        // Compared byte by byte, so even a rewrite with the same values would show. This holds
        // while a test leaves the lists as SetUp wrote them.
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
        // True leaves the folder standing for the move; false has it removed after the dialog.
        bool Exists;
        // True expects a path without the Thunderbird folder in front and IsRelative=1; false
        // expects the full path and IsRelative=0.
        bool Relative;
    };
    const TCase cases[] = {
        {"new folder", u"/Mail/abcd"_s, false, false},
        {"empty folder", u"/Empty place"_s, true, false},
        {"below the Thunderbird folder", u"/.thunderbird/moved.default"_s, false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The first case uses the home GoogleTest has already set up; later ones need a new one
        // because the profile has moved away.
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        const QString target = Home + c.Below;
        if (c.Exists) {
            ASSERT_TRUE(QDir().mkpath(target));
        } else {
            // Gone again once chosen, as after another program removed it:
            // Morvane makes it itself.
            Dialogs.AfterDir = [](const QString &ADir) { ASSERT_TRUE(QDir().rmdir(ADir)); };
        }
        // The answer ends in a slash, while the expected MailDir and list entries do not: the move
        // has to strip it.
        Move(target + QLatin1Char('/'));
        // TbApp ends in a slash, so cutting its length from "<home>/.thunderbird/moved.default"
        // leaves "moved.default".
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
    const QString base = OtherFileSystemBase(Home);
    if (base.isEmpty())
        GTEST_SKIP() << "no second file system to move to";
    ASSERT_TRUE(QDir().mkpath(base));
    const QString target = base + u"/profile"_s;
    Move(target);
    ExpectMovedTo(target, target);
    // ExpectMovedTo makes non-fatal checks, so this cleanup is reached even when one of them
    // fails.
    QDir(base).removeRecursively();
}

TEST_F(MorvaneMove, CopiedButOldFolderNotRemovable)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root removes anything";
    const QString base = OtherFileSystemBase(Home);
    if (base.isEmpty())
        GTEST_SKIP() << "no second file system to move to";
    ASSERT_TRUE(QDir().mkpath(base));
    // A subfolder whose file cannot be deleted: the copy succeeds, the
    // removal of the old tree stops there.
    const QString locked = ProfileDir + u"/locked"_s;
    ASSERT_TRUE(QDir().mkpath(locked));
    WriteBytes(locked + u"/kept.msf"_s, "index");
    // Mode 0500 lets the copy list and read the folder but forbids deleting entries in it. The
    // file has to be written before this.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
    // Gives the permissions back on leaving the test, also through a failed assertion, so that the
    // folders can be deleted afterwards.
    struct TUnlock {
        QStringList Dirs;
        ~TUnlock()
        {
            for (const QString &d : Dirs)
                ::chmod(QFile::encodeName(d).constData(), 0700);
        }
    };
    const QString target = base + u"/profile"_s;
    // The copy is listed too, as it may have taken over mode 0500. If it was never made, chmod
    // just fails without effect.
    TUnlock unlock{{locked, target + u"/locked"_s}};
    // The tree from SetUp lacks the locked folder and its file.
    Before = ReadTree(ProfileDir);

    Move(target);
    EXPECT_EQ(ReadTree(target), Before);
    EXPECT_EQ(F.MailDir, target);
    // The copy is complete, so the lists must point to it even though the old folder is still
    // partly there.
    EXPECT_EQ(IniValue(F.TbProf, u"Profile0"_s, u"Path"_s), target);
    EXPECT_EQ(IniValue(F.TbProf, u"Profile0"_s, u"IsRelative"_s), u"0"_s);
    EXPECT_EQ(IniValue(TbApp + u"installs.ini"_s, u"4F96D1932A9F858E"_s, u"Default"_s), target);
    const QString error = u"Mail data was copied to \""_s + target + u"\",\r\nbut the old folder \""_s + ProfileDir
        + u"\" could not be removed completely:\r\n"_s + SystemErrorMessage(ERROR_ACCESS_DENIED);
    EXPECT_TRUE(Messages.Texts.contains(error)) << Messages.Texts.join(u'\n').toStdString();
    EXPECT_FALSE(Messages.Texts.join(u'\n').contains(u"successfully"_s));
    // The old folder keeps what could not go (how much of the rest went
    // depends on the order of removal); nothing new was made there.
    const TTree left = ReadTree(ProfileDir);
    EXPECT_EQ(left.count(u"locked/kept.msf"_s), 1u);
    for (const auto &[name, data] : left) {
        EXPECT_EQ(Before.count(name), 1u) << name.toStdString();
    }
    // The profile can be moved on from its new place.
    ::chmod(QFile::encodeName(target + u"/locked"_s).constData(), 0700);
    Messages.Texts.clear();
    // This run starts from the new place and crosses the file systems the other way. The copied
    // folder was unlocked above so that its source can be deleted this time.
    Move(Home + u"/Back"_s);
    EXPECT_EQ(F.MailDir, Home + u"/Back"_s);
    EXPECT_EQ(ReadTree(Home + u"/Back"_s), Before);
    QDir(base).removeRecursively();
}

TEST_F(MorvaneMove, FailedMoveLeavesTheProfile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    // An empty folder in a folder that may not be changed: it cannot make
    // way for the profile.
    const QString parent = Home + u"/Fixed"_s, target = parent + u"/Mail"_s;
    ASSERT_TRUE(QDir().mkpath(target));
    // The target must exist before its parent is closed, or neither the test nor the dialog could
    // make it.
    ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), 0500), 0);
    Move(target);
    ::chmod(QFile::encodeName(parent).constData(), 0700);
    // The reason follows (the kernel may find the folder taken or the
    // parent closed first).
    const QString error = u"Error moving mail data from \""_s + ProfileDir + u"\"\r\nto \""_s + target + u"\"\r\n"_s;
    // The system's reason varies, so the message is found by its fixed beginning; being longer
    // than that shows that a reason was given.
    const auto shown = std::find_if(Messages.Texts.begin(), Messages.Texts.end(),
                                    [&](const QString &AText) { return AText.startsWith(error); });
    ASSERT_NE(shown, Messages.Texts.end()) << Messages.Texts.join(u'\n').toStdString();
    EXPECT_GT(shown->size(), error.size());
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_TRUE(ReadTree(target).empty());
    ExpectUnchanged();
}

TEST_F(MorvaneMove, ProfileListNotWritableAfterTheMove)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere";
    // The profile lies outside Thunderbird's folder, which then may not be
    // changed: the move works, the lists cannot follow.
    const QString outside = Home + u"/Outside/abcd"_s;
    ASSERT_TRUE(QDir().mkpath(Home + u"/Outside"_s));
    // F.MailDir still names the old folder, yet the message expected below names the outside one:
    // the test relies on the move finding the profile through profiles.ini.
    ASSERT_TRUE(QDir().rename(ProfileDir, outside));
    QByteArray ini = ProfilesIni();
    // The pattern spans two lines and so hits Profile0 alone; the install sections keep their old
    // Default.
    ini.replace("IsRelative=1\nPath=abcd.default-release", "IsRelative=0\nPath=" + QFile::encodeName(outside));
    WriteBytes(F.TbProf, ini);
    // ExpectUnchanged cannot be used here, as it compares with the original list.
    const QByteArray iniBefore = ReadBytes(F.TbProf);
    // Mode 0500 bars creating, renaming and deleting entries in the folder, but not writing into a
    // file already there. A list update that wrote profiles.ini in place would therefore succeed
    // and break this test.
    ASSERT_EQ(::chmod(QFile::encodeName(TbApp).constData(), 0500), 0);
    const QString target = Home + u"/New"_s;
    Move(target);
    ::chmod(QFile::encodeName(TbApp).constData(), 0700);
    EXPECT_EQ(ReadTree(target), Before);
    EXPECT_EQ(F.MailDir, target);
    const QString error = u"Mail data was moved from \""_s + outside + u"\"\r\nto \""_s + target
        + u"\",\r\nbut Thunderbird's profile list could not be updated: the profile now lies in \""_s + target + u"\"."_s;
    EXPECT_TRUE(Messages.Texts.contains(error)) << Messages.Texts.join(u'\n').toStdString();
    EXPECT_FALSE(Messages.Texts.join(u'\n').contains(u"successfully"_s));
    // No empty folder where Thunderbird still looks.
    EXPECT_FALSE(QFileInfo::exists(outside));
    EXPECT_EQ(ReadBytes(F.TbProf), iniBefore);
}

TEST_F(MorvaneMove, Refusals)
{
    // The chosen folder and the error, each relative to a fresh home.
    struct TCase {
        const char *Name;
        // A function, because Home and ProfileDir change with each SetUp; a string built with the
        // table would name the first home.
        std::function<QString()> Target; // read after the home is made
        // %1 stands for the chosen folder without its final slash, %2 for the profile folder.
        const char *Error;
    };
    // The profile and its Mail folder are not empty either, so the checks for "same" and "inside"
    // must come before the one for "not empty".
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
        // Made for all cases, so that the last check also shows a bystander's file untouched when
        // another folder was chosen.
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
        // The lock must belong to another process, since a process's own fcntl locks never
        // conflict with each other. The named helper leaves no lock file, so it can be noticed by
        // its process name alone.
        auto holder = byLock ? TProfileHolder::Locking(ProfileDir) : TProfileHolder::Named(ProcessName);
        ASSERT_TRUE(holder->Ready);
        // Read after the helper started, because locking creates ".parentlock" in the profile.
        Before = ReadTree(ProfileDir);
        // Presses button 0 once while the helper still runs; the move must then give up without
        // asking again or opening the folder dialog.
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

TEST_F(MorvaneMove, RefusedWhenThunderbirdStartsWhileTheFolderIsChosen)
{
    // The chosen folder was made in the dialog (and stays), or vanished
    // before the move so Morvane made it (and takes it away again).
    struct TCase {
        const char *Name;
        bool ByLock;
        bool MadeByUser;
    };
    const TCase cases[] = {{"locked, folder made in the dialog", true, true},
                           {"named, folder made for the move", false, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        if (&c != &cases[0]) {
            TearDown();
            SetUp();
        }
        // Declared outside the callback so that the helper keeps running through the move and the
        // checks.
        std::unique_ptr<TProfileHolder> holder;
        // Starting the helper as the dialog opens gets past the first check, so a second one after
        // the choice has to notice it.
        Dialogs.OnDir = [&] {
            holder = c.ByLock ? TProfileHolder::Locking(ProfileDir) : TProfileHolder::Named(ProcessName);
        };
        if (!c.MadeByUser)
            Dialogs.AfterDir = [](const QString &ADir) { QDir().rmdir(ADir); };
        const QString target = Home + u"/Mail/abcd"_s;
        Move(target);
        ASSERT_TRUE(holder && holder->Ready);
        EXPECT_TRUE(Dialogs.Asked.empty()) << "Thunderbird was not running before";
        EXPECT_TRUE(Messages.Texts.contains(u"Thunderbird is still running - cannot move mail data!"_s))
            << Messages.Texts.join(u'\n').toStdString();
        EXPECT_FALSE(Messages.Texts.join(u'\n').contains(u"successfully"_s));
        // Adds just the lock file's entry. Reading the whole tree again at this point would hide
        // any change the move had made.
        if (c.ByLock)
            Before[u".parentlock"_s] = ReadTree(ProfileDir)[u".parentlock"_s];
        ExpectUnchanged();
        // A folder the user made stays, one made for the move goes.
        EXPECT_EQ(QFileInfo(target).isDir(), c.MadeByUser);
        if (c.MadeByUser) {
            EXPECT_TRUE(ReadTree(target).empty());
        }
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
    // No fresh home is needed, as a cancelled move changes nothing; the proposal and the dialog
    // record are reset by hand instead.
    for (const TCase c : {TCase{"made for the dialog", false}, TCase{"there before", true}}) {
        SCOPED_TRACE(c.Name);
        QDir(proposal).removeRecursively();
        if (c.Existed) {
            ASSERT_TRUE(QDir().mkpath(proposal));
        }
        Dialogs.DirAsked.clear();
        bool shown = false;
        // Looks while the dialog is open, as afterwards the folder may be gone again.
        Dialogs.OnDir = [&] { shown = QFileInfo(proposal).isDir(); };
        Move(QString());
        ASSERT_EQ(Dialogs.DirAsked.size(), 1u);
        EXPECT_EQ(WithoutSlash(Dialogs.DirAsked[0].Start), proposal);
        EXPECT_TRUE(shown) << "the proposed folder is there while the dialog shows it";
        EXPECT_EQ(QFileInfo(proposal).isDir(), c.Existed);
        ExpectUnchanged();
    }
}

TEST_F(MorvaneMove, UnusedProposalGoesWhenAnotherFolderIsChosen)
{
    const QString proposal = Documents + u"/Mail"_s;
    // The proposal must be missing at first, or its absence at the end would not show that the
    // move removed it.
    ASSERT_FALSE(QFileInfo::exists(proposal));
    Move(Home + u"/Elsewhere"_s);
    ExpectMovedTo(Home + u"/Elsewhere"_s, Home + u"/Elsewhere"_s);
    EXPECT_FALSE(QFileInfo::exists(proposal));
}

} // namespace
} // namespace vl::test
