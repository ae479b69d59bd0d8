// The FTP directory browser: folders read level by level on a real server,
// climbing to "/", a folder that cannot be entered, the password asked when
// the settings have none, and a server whose certificate is not trusted
// never getting the password. The FTP settings dialog's directory button
// browsing with the settings as edited (proxy, certificate check, the
// chosen folder taken over). The URL of the root line without a server.
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/editor/FtpDirDialog.h"
#include "backup/model/FtpSettings.h"
#include "common/FakeFtpFolders.h"
#include "common/MessageRecorder.h"
#include "common/PasswordAnswers.h"
#include "common/TcpListener.h"
#include "common/TestUtils.h"
#include "core/PasswordService.h"
#include "core/ProgramEnv.h"
#include "ftp/FtpPeers.h"

#include <QDir>
#include <QMap>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace vl::test {
namespace {

// Drives the browser from inside its modal run.
class TDirViews : public THeadlessBackupDialogViews {
public:
    TDirViews() { SetBackupDialogViews(this); }
    ~TDirViews() override { SetBackupDialogViews(nullptr); }
    TDirViews(const TDirViews &) = delete;
    TDirViews &operator=(const TDirViews &) = delete;

    void ExecuteFtpDir(TFtpDirDialog &ADialog) override
    {
        ++Runs;
        if (Action)
            Action(ADialog);
    }
    std::function<void(TFtpDirDialog &)> Action;
    int Runs = 0;
};

QStringList ChildTexts(const TDirNode *ANode)
{
    QStringList texts;
    for (int i = 0; i < ANode->Count(); ++i)
        texts << ANode->Item(i)->Text();
    return texts;
}

TDirNode *Child(const TDirNode *ANode, const QString &AText)
{
    for (int i = 0; i < ANode->Count(); ++i)
        if (ANode->Item(i)->Text() == AText)
            return ANode->Item(i);
    return nullptr;
}

// Every folder read so far has exactly its one empty child.
bool ExpandableOnly(const TDirNode *ANode)
{
    for (int i = 0; i < ANode->Count(); ++i) {
        const TDirNode *n = ANode->Item(i);
        if (n->Count() != 1 || !n->Item(0)->IsDummy())
            return false;
    }
    return true;
}

// The box of a failed connection with its cause in parentheses after the
// words; empty when no such box was shown.
QString FailureBox(const QStringList &ATexts)
{
    const QString head = QStringLiteral("Connection to FTP server failed (");
    for (const QString &t : ATexts)
        if (t.startsWith(head) && t.endsWith(QLatin1Char(')')) && t.size() > head.size() + 1)
            return t;
    return QString();
}

class FtpDirDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SavedProgramPath = ProgramPath;
        // No client certificate files beside the program.
        ProgramPath = MakeTempDir(u"prog"_s) + u'/';
    }
    void TearDown() override { ProgramPath = SavedProgramPath; }

    static TFtpParams Params(const TFtpPeer &APeer)
    {
        TFtpParams p;
        p.Host = APeer.Host;
        p.Port = APeer.Port;
        p.Username = APeer.User;
        p.Password = APeer.Password;
        p.Directory = u"backups"_s;
        p.ConnTimeout = 5000;
        p.ResponseTimeOut = 10000;
        return p;
    }
    static int PassCount(const TFtpPeer &APeer) { return int(ReadBytes(APeer.LogFile).count("PASS")); }

    QString SavedProgramPath;
    TMessageRecorder Messages;
    TDirViews Views;
};

TEST_F(FtpDirDialogTest, FoldersLevelByLevelUpToTheTop)
{
    VL_START_PEER(peer, StartProftpd());
    for (const QString &d : {u"office/2025"_s, u"office/daily"_s, u"laptop"_s, u"gone"_s})
        ASSERT_TRUE(QDir().mkpath(peer->Root + u"/backups/"_s + d));
    const TFtpParams par = Params(*peer);
    const QString base = peer->Root + u"/backups"_s;
    QString firstElement = peer->Root.section(u'/', 1, 1);

    Views.Action = [&](TFtpDirDialog &d) {
        EXPECT_EQ(d.Root(), base);
        EXPECT_EQ(d.edBaseDir.Text(), u"ftp://127.0.0.1:%1/backups"_s.arg(peer->Port));
        TDirNode *root = d.tvSubDirs.Root();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->Text(), base);
        EXPECT_TRUE(root->Expanded());
        EXPECT_EQ(ChildTexts(root), (QStringList{u"gone"_s, u"laptop"_s, u"office"_s}));
        EXPECT_TRUE(ExpandableOnly(root));
        EXPECT_EQ(d.edSubDir.Text(), base);

        // The next level is read as the node opens.
        TDirNode *office = Child(root, u"office"_s);
        ASSERT_TRUE(d.tvSubDirs.UserExpand(office));
        EXPECT_EQ(ChildTexts(office), (QStringList{u"2025"_s, u"daily"_s}));
        EXPECT_TRUE(ExpandableOnly(office));
        EXPECT_EQ(d.Source()->CurrentDir(), base);
        ASSERT_TRUE(d.tvSubDirs.UserSelect(Child(office, u"daily"_s)));
        EXPECT_EQ(d.edSubDir.Text(), base + u"/office/daily"_s);

        // A folder gone since it was listed cannot be entered: it ends
        // without children, the rest of the tree stays, the client is back.
        ASSERT_TRUE(QDir(base + u"/gone"_s).removeRecursively());
        TDirNode *gone = Child(root, u"gone"_s);
        d.tvSubDirs.UserExpand(gone);
        EXPECT_EQ(gone->Count(), 0);
        EXPECT_EQ(ChildTexts(office), (QStringList{u"2025"_s, u"daily"_s}));
        EXPECT_EQ(d.Source()->CurrentDir(), base);
        EXPECT_EQ(d.edSubDir.Text(), base + u"/office/daily"_s);

        // One level up: the login folder is the root, in the URL form of
        // the settings.
        d.btnDirUp.Click();
        EXPECT_EQ(d.Root(), peer->Root);
        EXPECT_EQ(d.edBaseDir.Text(), u"ftp://127.0.0.1:%1%2"_s.arg(peer->Port).arg(peer->Root));
        EXPECT_EQ(d.tvSubDirs.Root()->Text(), peer->Root);
        EXPECT_TRUE(ChildTexts(d.tvSubDirs.Root()).contains(u"backups"_s));

        for (int i = 0; i < 20 && d.Root() != u"/"_s; ++i)
            d.btnDirUp.Click();
        ASSERT_EQ(d.Root(), u"/"_s);
        d.btnDirUp.Click();
        EXPECT_EQ(d.Root(), u"/"_s);
        EXPECT_EQ(d.edBaseDir.Text(), u"ftp://127.0.0.1:%1/"_s.arg(peer->Port));
        TDirNode *top = Child(d.tvSubDirs.Root(), firstElement);
        ASSERT_NE(top, nullptr);
        ASSERT_TRUE(d.tvSubDirs.UserSelect(top));
        EXPECT_EQ(d.edSubDir.Text(), u'/' + firstElement);
        d.btnOk.Click();
    };
    QString sub = u"unchanged"_s;
    EXPECT_TRUE(SelectFtpSubDirectory(par, sub));
    EXPECT_EQ(Views.Runs, 1);
    EXPECT_EQ(sub, u'/' + firstElement);
    EXPECT_TRUE(Messages.Texts.isEmpty()) << Messages.Texts.join(u'\n').toStdString();

    // Cancel keeps the caller's text.
    Views.Action = [](TFtpDirDialog &d) { d.btnCancel.Click(); };
    EXPECT_FALSE(SelectFtpSubDirectory(par, sub));
    EXPECT_EQ(sub, u'/' + firstElement);
}

// Settings without a password: it is asked once for this connection (an
// empty answer goes to the server as it stands); a cancelled question is a
// failed connection that never reaches the server.
TEST_F(FtpDirDialogTest, PasswordAskedWhenTheSettingsHaveNone)
{
    VL_START_PEER(peer, StartProftpd());
    ASSERT_TRUE(QDir().mkpath(peer->Root + u"/backups/office"_s));
    TFtpParams par = Params(*peer);
    par.Password.clear();
    const QString question =
        u"FTP connection|Connection to FTP server: 127.0.0.1:%1\r\nfor user: velkor\r\nrequires a password!"_s.arg(
            peer->Port);
    const struct {
        const char *Name;
        TModalResult Answer;
        QString Typed;
        bool Connects;
        bool PassSent;
        QString Cause; // a part of the cause the box names
    } cases[] = {{"password typed", mrOk, QString::fromLatin1(peer->Password), true, true, QString()},
                 {"empty password typed", mrOk, QString(), false, true, u"530"_s},
                 {"question cancelled", mrCancel, QString(), false, false, u"No password was given"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TPasswordAnswers passwords;
        passwords.Answer = c.Answer;
        passwords.Typed = c.Typed;
        Messages.Texts.clear();
        Views.Runs = 0;
        QStringList seen;
        Views.Action = [&](TFtpDirDialog &d) {
            seen = ChildTexts(d.tvSubDirs.Root());
            d.btnOk.Click();
        };
        const int before = PassCount(*peer);
        QString sub;
        EXPECT_EQ(SelectFtpSubDirectory(par, sub), c.Connects);
        EXPECT_EQ(passwords.Questions, QStringList{question});
        EXPECT_EQ(Views.Runs, c.Connects ? 1 : 0);
        EXPECT_EQ(PassCount(*peer) > before, c.PassSent);
        if (c.Connects) {
            EXPECT_EQ(seen, QStringList{u"office"_s});
            EXPECT_EQ(sub, peer->Root + u"/backups"_s);
            EXPECT_TRUE(Messages.Texts.isEmpty());
        } else {
            EXPECT_EQ(Messages.Texts.size(), 1) << Messages.Texts.join(u'|').toStdString();
            EXPECT_TRUE(FailureBox(Messages.Texts).contains(c.Cause)) << Messages.Texts.join(u'|').toStdString();
        }
    }
}

// With "Verify server certificate" the certificate is judged before the
// login: a fingerprint that differs, or No to the question, ends the
// connection and the server never sees PASS. Yes lets it through (which
// shows that the server's log does record PASS).
TEST_F(FtpDirDialogTest, UntrustedCertificateNeverGetsThePassword)
{
    VL_START_PEER(peer, StartProftpd(TPeerTls::Explicit));
    ASSERT_TRUE(QDir().mkpath(peer->Root + u"/backups"_s));
    const struct {
        const char *Name;
        int32_t CertVerify;
        QString Fingerprint;
        TModalResult Answer; // to the certificate question
        bool Connects;
    } cases[] = {
        {"fingerprint differs", 2, u"00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"_s, mrYes, false},
        {"question answered No", 1, QString(), mrNo, false},
        {"question answered Yes", 1, QString(), mrYes, true},
        {"fingerprint matches", 2, FtpCerts().ServerFingerprint, mrNo, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TFtpParams par = Params(*peer);
        par.SecureMode = 1;
        par.CertVerify = c.CertVerify;
        par.Fingerprint = c.Fingerprint;
        Messages.Answer = c.Answer;
        Messages.Texts.clear();
        Views.Runs = 0;
        Views.Action = [](TFtpDirDialog &d) { d.btnOk.Click(); };
        const int before = PassCount(*peer);
        QString sub;
        EXPECT_EQ(SelectFtpSubDirectory(par, sub), c.Connects);
        EXPECT_EQ(Views.Runs, c.Connects ? 1 : 0);
        EXPECT_EQ(PassCount(*peer) > before, c.Connects) << ReadBytes(peer->LogFile).constData();
        const bool asked = !Messages.Texts.isEmpty() &&
                           Messages.Texts.first().contains(u"Please confirm that you trust this certificate"_s);
        EXPECT_EQ(asked, c.CertVerify == 1);
        EXPECT_EQ(!FailureBox(Messages.Texts).isEmpty(), !c.Connects) << Messages.Texts.join(u'|').toStdString();
    }
}

// The settings dialog's directory button connects with the dialog's
// settings as edited: a fingerprint typed there that does not match ends
// the connection before the login; the right one lets the user pick a
// folder, which goes into the directory box.
TEST_F(FtpDirDialogTest, DirectoryButtonBrowsesWithTheSettingsAsEdited)
{
    VL_START_PEER(peer, StartProftpd(TPeerTls::Explicit));
    ASSERT_TRUE(QDir().mkpath(peer->Root + u"/backups/office"_s));
    const struct {
        const char *Name;
        QString Fingerprint;
        bool Connects;
    } cases[] = {
        {"fingerprint typed wrong", u"00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff"_s, false},
        {"fingerprint typed right", FtpCerts().ServerFingerprint, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Messages.Texts.clear();
        Views.Runs = 0;
        Views.Action = [](TFtpDirDialog &d) {
            ASSERT_TRUE(d.tvSubDirs.UserSelect(Child(d.tvSubDirs.Root(), u"office"_s)));
            d.btnOk.Click();
        };
        // Loaded plain and unchecked: only the edits ask for TLS and the
        // fingerprint.
        TFtpDialog dialog;
        dialog.Setup(Params(*peer), true, kFtpPageGeneral);
        dialog.cbSecure.UserSelect(1);
        dialog.cbVerify.UserClick();
        dialog.rbFingerprint.UserClick();
        dialog.edFingerprint.UserEdit(c.Fingerprint);
        const int before = PassCount(*peer);
        dialog.btnDir.UserClick();
        EXPECT_EQ(Views.Runs, c.Connects ? 1 : 0);
        EXPECT_EQ(PassCount(*peer) > before, c.Connects) << ReadBytes(peer->LogFile).constData();
        EXPECT_EQ(!FailureBox(Messages.Texts).isEmpty(), !c.Connects) << Messages.Texts.join(u'|').toStdString();
        EXPECT_EQ(dialog.cbDir.Text(), c.Connects ? peer->Root + u"/backups/office"_s : u"backups"_s);
    }
}

// A proxy set in the dialog is where the browser connects: a proxy that
// never answers means no connection, and the server never hears of it.
TEST_F(FtpDirDialogTest, DirectoryButtonConnectsThroughTheProxy)
{
    VL_START_PEER(peer, StartProftpd());
    ASSERT_TRUE(QDir().mkpath(peer->Root + u"/backups/office"_s));
    TListener proxy;
    TFtpParams par = Params(*peer);
    par.ConnTimeout = 2000;
    par.ResponseTimeOut = 2000;
    par.Proxy.Mode = TIdFtpProxyType::fpcmUserSite;
    par.Proxy.Server = u"127.0.0.1"_s;
    par.Proxy.Port = proxy.Port;
    par.Proxy.Username = u"fw"_s;
    par.Proxy.Password = "fw pass";
    TFtpDialog dialog;
    dialog.Setup(par, true, kFtpPageGeneral);
    Views.Action = [](TFtpDirDialog &d) { d.btnOk.Click(); };
    const int before = PassCount(*peer);
    dialog.btnDir.UserClick();
    EXPECT_TRUE(proxy.SomeoneConnected());
    EXPECT_EQ(Views.Runs, 0);
    EXPECT_EQ(PassCount(*peer), before) << ReadBytes(peer->LogFile).constData();
    EXPECT_FALSE(FailureBox(Messages.Texts).isEmpty()) << Messages.Texts.join(u'|').toStdString();
    EXPECT_EQ(dialog.cbDir.Text(), u"backups"_s);
}

// The root line after "One directory up" has the form of the opening one:
// ftps for secure modes, brackets around an IPv6 host.
TEST(FtpDirDialogLogic, RootLineAfterUpKeepsTheUrlForm)
{
    const struct {
        const char *Name;
        QString Host;
        int32_t Port;
        int32_t SecureMode;
        bool IPv6;
        QString Opening;
        QString AfterUp;
    } cases[] = {
        {"plain", u"ftp.example.org"_s, 21, 0, false, u"ftp://ftp.example.org:21/data/backups"_s,
         u"ftp://ftp.example.org:21/data"_s},
        {"explicit TLS", u"ftp.example.org"_s, 2121, 1, false, u"ftps://ftp.example.org:2121/data/backups"_s,
         u"ftps://ftp.example.org:2121/data"_s},
        {"implicit TLS over IPv6", u"fd00::7"_s, 990, 3, true, u"ftps://[fd00::7]:990/data/backups"_s,
         u"ftps://[fd00::7]:990/data"_s},
        {"plain IPv6", u"::1"_s, 21, 0, true, u"ftp://[::1]:21/data/backups"_s, u"ftp://[::1]:21/data"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeFtpFolders folders;
        folders.Folders = {
            {u"/data/backups"_s, {u"b"_s, u"a"_s}}, {u"/data"_s, {u"backups"_s}}, {u"/"_s, {u"data"_s}}};
        folders.Current = u"/data/backups"_s;
        TFtpParams par;
        par.Host = c.Host;
        par.Port = c.Port;
        par.SecureMode = c.SecureMode;
        par.UseIPv6 = c.IPv6;
        par.Directory = u"data/backups"_s;
        TFtpDirDialog d;
        d.Prepare(&folders, par);
        ASSERT_TRUE(d.FillTree());
        EXPECT_EQ(d.edBaseDir.Text(), c.Opening);
        // Sorted as the tree shows them.
        EXPECT_EQ(ChildTexts(d.tvSubDirs.Root()), (QStringList{u"a"_s, u"b"_s}));
        d.btnDirUp.Click();
        EXPECT_EQ(d.Root(), u"/data"_s);
        EXPECT_EQ(d.edBaseDir.Text(), c.AfterUp);
        EXPECT_EQ(ChildTexts(d.tvSubDirs.Root()), QStringList{u"backups"_s});
        // A parent that cannot be entered changes nothing.
        folders.Folders.remove(u"/"_s);
        d.btnDirUp.Click();
        EXPECT_EQ(d.Root(), u"/data"_s);
        EXPECT_EQ(d.edBaseDir.Text(), c.AfterUp);
        EXPECT_EQ(d.tvSubDirs.Root()->Text(), u"/data"_s);
    }
}

TEST(FtpDirDialogLogic, ParentAndNodePaths)
{
    const struct {
        QString Dir;
        QString Parent;
    } parents[] = {
        {u"/backup/2025"_s, u"/backup"_s}, {u"/backup/2025/"_s, u"/backup"_s}, {u"/backup"_s, u"/"_s},
        {u"/"_s, u"/"_s},                  {u"backup"_s, u"/"_s},              {u"a\\b"_s, u"a"_s},
    };
    for (const auto &p : parents)
        EXPECT_EQ(FtpParentDir(p.Dir), p.Parent) << p.Dir.toStdString();

    TFakeFtpFolders folders;
    folders.Folders = {{u"/backup"_s, {u"2025"_s}}, {u"/backup/2025"_s, {u"daily"_s}}, {u"/"_s, {u"backup"_s}}};
    folders.Current = u"/backup"_s;
    TFtpDirDialog d;
    d.Prepare(&folders, TFtpParams{});
    ASSERT_TRUE(d.FillTree());
    TDirNode *year = Child(d.tvSubDirs.Root(), u"2025"_s);
    ASSERT_TRUE(d.tvSubDirs.UserExpand(year));
    TDirNode *daily = Child(year, u"daily"_s);
    ASSERT_NE(daily, nullptr);
    EXPECT_EQ(daily->Level(), 2);
    EXPECT_EQ(d.NodePath(daily), u"/backup/2025/daily"_s);
    EXPECT_EQ(d.NodePath(nullptr), QString());
    EXPECT_EQ(folders.Current, u"/backup"_s);
    // Below "/" no doubled slash.
    d.btnDirUp.Click();
    EXPECT_EQ(d.NodePath(Child(d.tvSubDirs.Root(), u"backup"_s)), u"/backup"_s);
}

} // namespace
} // namespace vl::test
