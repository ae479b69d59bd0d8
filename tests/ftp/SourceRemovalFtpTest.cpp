// Removing a source entry of an FTP task together with its backups on a
// real server: the entry's tree goes and the others stay; a password that
// does not get in removes the entry only; a typed password serves the
// open task and never reaches the task file.
#include "backup/editor/BackupForm.h"
#include "backup/model/FtpSettings.h"
#include "common/MessageRecorder.h"
#include "common/PasswordAnswers.h"
#include "common/TestUtils.h"
#include "core/PasswordService.h"
#include "core/Settings.h"
#include "ftp/FtpPeers.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

// The paths begin with a slash and have no trailing one, because the helpers append them directly
// to "/backups". All three share the parent /srv/data, so deleting one tree has neighbours it
// could wrongly take along.
const QStringList kSources{u"/srv/data/docs"_s, u"/srv/data/music"_s, u"/srv/data/pics"_s};

class SourceRemovalFtpTest : public ::testing::Test {
protected:
    // Returning early ends only SetUp, the test body still runs. Each test therefore checks Peer
    // itself before it touches the server.
    void SetUp() override
    {
        Peer = StartProftpd();
        if (!Peer)
            return;
        VlSettings.OtherSettings.MaxWaitTime = 0;
        F.InitNewTask();
        F.BuFtp = true;
        TFtpParams &p = F.FtpPar;
        p.Host = Peer->Host;
        p.Port = Peer->Port;
        p.Username = Peer->User;
        p.Password = Peer->Password;
        p.Directory = u"backups"_s;
        p.ConnTimeout = 5000;
        p.ResponseTimeOut = 10000;
        p.CaseMode = TTextChange::tcNone;
        // With this mode the tests expect the whole source path below the FTP directory:
        // /srv/data/music is kept in backups/srv/data/music.
        F.DestMode = 1;
        for (const QString &s : kSources) {
            TExtensionList list(F.NewPeriod, TSubDirMode::sdmNormal);
            list.SPath = s;
            list.VPath = s;
            F.SelectedDirBox.Add(s, std::move(list));
        }
        // Answers yes to each confirmation and records the folder asked about, which is relative
        // to the login folder, unlike the path in the final message.
        F.OnConfirmDelDir = [this](QPoint, const QString &, const QString &ADir) {
            Asked << ADir;
            return mrYes;
        };
        for (const QString &s : kSources) {
            // Creating "sub" creates the parents too, so a.txt has its folder. Two files on two
            // levels show that a deletion goes down the tree.
            ASSERT_TRUE(QDir().mkpath(Peer->Root + u"/backups"_s + s + u"/sub"_s));
            WriteBytes(Peer->Root + u"/backups"_s + s + u"/a.txt"_s, "a");
            WriteBytes(Peer->Root + u"/backups"_s + s + u"/sub/b.txt"_s, "b");
        }
    }
    // The index is looked up anew for each call since later entries move up: once docs is gone,
    // music has index 0 instead of 1.
    void Remove(const QString &ASource)
    {
        F.SelectedDirBox.SetItemIndex(Sources().indexOf(ASource));
        F.RemBtn.Click();
    }
    QStringList Sources() const
    {
        QStringList paths;
        for (int i = 0; i < F.SelectedDirBox.Count(); ++i)
            paths << F.SelectedDirBox.Objects(i).SPath;
        return paths;
    }
    // Looks only at the deepest file, so a tree that has lost its "sub" no longer counts as backed
    // up.
    bool BackedUp(const QString &ASource) const
    {
        return QFileInfo::exists(Peer->Root + u"/backups"_s + ASource + u"/sub/b.txt"_s);
    }
    // The count covers a.txt and sub/b.txt; the folder "sub" is not part of it.
    QString Deleted(const QString &ASource) const
    {
        return u"Directory was deleted: \"%1/backups%2\"\r\n2 files deleted"_s.arg(Peer->LoginDir, ASource);
    }
    // Title and text are joined by "|". Host and user are literals that must match the peer's
    // account; only the port is filled in.
    QString Question() const
    {
        return u"FTP connection|Connection to FTP server: 127.0.0.1:%1\r\nfor user: velkor\r\nrequires a password!"_s
            .arg(Peer->Port);
    }

    // Members are destroyed in reverse order, so the server and both recorders outlive the form F.
    std::unique_ptr<TFtpPeer> Peer;
    TMessageRecorder Messages;
    TPasswordAnswers Passwords;
    TBackupForm F;
    QStringList Asked;
};

} // namespace

TEST_F(SourceRemovalFtpTest, DeletesTheEntrysTreeOnly)
{
    if (!Peer)
        return;
    Remove(kSources[1]);
    EXPECT_EQ(Asked, QStringList{u"backups/srv/data/music"_s});
    EXPECT_EQ(Messages.Texts, QStringList{Deleted(kSources[1])});
    EXPECT_FALSE(QFileInfo::exists(Peer->Root + u"/backups"_s + kSources[1]));
    EXPECT_TRUE(BackedUp(kSources[0]));
    EXPECT_TRUE(BackedUp(kSources[2]));
    EXPECT_EQ(Sources(), (QStringList{kSources[0], kSources[2]}));
    // SetUp stored the right password in the settings, so nothing has to be asked.
    EXPECT_TRUE(Passwords.Questions.isEmpty());
}

// A password that does not get in, or none at all: the failure is said,
// the entry goes, its backups stay, and nothing typed is kept.
TEST_F(SourceRemovalFtpTest, PasswordThatDoesNotGetIn)
{
    if (!Peer)
        return;
    struct TCase {
        const char *Name;
        TModalResult Answer;
    };
    const TCase cases[] = {{"wrong password", mrOk}, {"question cancelled", mrCancel}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Without a stored password the removal has to ask.
        F.FtpPar.Password.clear();
        Passwords.Answer = c.Answer;
        Passwords.Typed = u"not the password"_s;
        Passwords.Questions.clear();
        Messages.Texts.clear();
        // Each pass uses up one entry: docs in the first, music in the second.
        const QString source = Sources().first();

        Remove(source);

        EXPECT_EQ(Passwords.Questions, QStringList{Question()});
        EXPECT_EQ(Messages.Texts, QStringList{u"Connection to FTP server failed"_s});
        EXPECT_FALSE(Sources().contains(source));
        EXPECT_TRUE(BackedUp(source));
        EXPECT_TRUE(F.FtpSessionPwd.isEmpty());
    }
}

// A typed password serves the next removal of the open task without a
// question, is never saved, and is forgotten when a task is loaded.
TEST_F(SourceRemovalFtpTest, TypedPasswordStaysWithTheOpenTask)
{
    if (!Peer)
        return;
    F.FtpPar.Password.clear();
    Passwords.Answer = mrOk;
    Passwords.Typed = QString::fromLatin1(Peer->Password);

    Remove(kSources[0]);
    Remove(kSources[1]);
    EXPECT_EQ(Messages.Texts, (QStringList{Deleted(kSources[0]), Deleted(kSources[1])}));
    // One question for two removals: the second one reuses the typed password.
    EXPECT_EQ(Passwords.Questions, QStringList{Question()});
    EXPECT_TRUE(F.FtpPar.Password.isEmpty());

    const QString file = MakeTempDir(u"task"_s) + u"/ftp.buj"_s;
    ASSERT_TRUE(F.SaveTask(file));
    TFtpParams stored;
    LoadFtpParamsFromFile(file, stored);
    // The host shows that the file was really read; otherwise the empty password below could be
    // just the default.
    EXPECT_EQ(stored.Host, Peer->Host);
    EXPECT_TRUE(stored.Password.isEmpty());

    // Emptied first, so that the entry found after loading comes from the file.
    F.ClearDirList();
    ASSERT_TRUE(F.LoadTask(file, true, TInteraction::iaNone));
    ASSERT_EQ(Sources(), QStringList{kSources[2]});
    Messages.Texts.clear();
    Remove(kSources[2]);
    // The list was not cleared in between: one question from before saving, one from after
    // loading.
    EXPECT_EQ(Passwords.Questions, (QStringList{Question(), Question()}));
    EXPECT_EQ(Messages.Texts, QStringList{Deleted(kSources[2])});
}

} // namespace vl::test
