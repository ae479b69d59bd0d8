/*
 * Drives the FTP dialog and its proxy dialog without a screen and checks what OK, Cancel and the
 * single controls do. A test either fills a TFtpDialog with Setup() and works its controls
 * directly, or runs it through Execute(), EditFtpSettings() or the task window; the run then
 * reaches the registered TScriptedFtpViews, whose script plays the user. Afterwards the record,
 * message boxes, focus and stored histories are compared. The helpers swap process-wide state
 * (views, settings file names, time zone) and put it back in their destructors, so they must live
 * as long as the dialogs they serve.
 */
#include "backup/editor/BackupDialogHooks.h"
#include "backup/editor/BackupDialogViews.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/model/FtpSettings.h"
#include "platform/LocalTime.h"
#include "core/IniFile.h"
#include "core/PasswordService.h"
#include "core/Settings.h"
#include "common/MessageRecorder.h"
#include "common/NewPassword.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

using namespace vl;
using namespace Qt::StringLiterals;

namespace {

// Runs a test's script on the FTP and proxy dialogs instead of showing
// them; without a script a dialog ends unanswered.
class TScriptedFtpViews : public THeadlessBackupDialogViews {
public:
    // Registration is global, and the destructor clears it instead of bringing back an earlier
    // one. Keep one instance at a time: the end of a nested one would leave the outer one
    // unregistered.
    TScriptedFtpViews() { SetBackupDialogViews(this); }
    ~TScriptedFtpViews() override { SetBackupDialogViews(nullptr); }

    // Called while the dialog runs, so whatever a script captures by reference must still exist
    // then.
    std::function<void(TFtpDialog &)> OnFtp;
    std::function<void(TFtpProxyDialog &)> OnProxy;
    int ProxyRuns = 0;

    // Without a script this returns at once and no button has been pressed, which the callers see
    // as Cancel.
    void ExecuteFtp(TFtpDialog &D) override
    {
        if (OnFtp)
            OnFtp(D);
    }
    void ExecuteFtpProxy(TFtpProxyDialog &D) override
    {
        // Counted before the script is looked at, so that an unanswered run counts too.
        ++ProxyRuns;
        if (OnProxy)
            OnProxy(D);
    }
};

// Points the program settings file in use at a temporary file.
class TSettingsFile {
public:
    // Both old names are saved in the initializer list, before the body overwrites the globals.
    TSettingsFile() : FOld(IniFileName), FOldProg(ProgDirIniName)
    {
        IniFileName = FDir.filePath(u"Velkor.ini"_s);
        // The folder prog is not created. This path serves to show that nothing is written beside
        // the program.
        ProgDirIniName = FDir.filePath(u"prog/Velkor.ini"_s);
    }
    // The body runs before the members are destroyed, so the globals no longer point into the
    // temporary directory when FDir removes it.
    ~TSettingsFile()
    {
        IniFileName = FOld;
        ProgDirIniName = FOldProg;
    }
    // Opens the file anew on each call and so sees what is stored, not what a dialog still holds.
    // Reading starts at History0 and ends at the first missing number; entries after a gap would
    // not be found.
    QStringList History(const char *ASection) const
    {
        TMemIniFile ini(IniFileName);
        QStringList entries;
        for (int i = 0; ini.ValueExists(QLatin1String(ASection), u"History"_s + QString::number(i)); ++i)
            entries << ini.ReadString(QLatin1String(ASection), u"History"_s + QString::number(i), QString());
        return entries;
    }
    // Writes from History0 upwards and removes nothing. A shorter list written over a longer one
    // would leave the old tail, which History() would then return as well, so call it once for a
    // section.
    void SetHistory(const char *ASection, const QStringList &AEntries)
    {
        TMemIniFile ini(IniFileName);
        for (int i = 0; i < AEntries.size(); ++i)
            ini.WriteString(QLatin1String(ASection), u"History"_s + QString::number(i), AEntries[i]);
        ini.UpdateFile();
    }

private:
    QTemporaryDir FDir;
    QString FOld;
    QString FOldProg;
};

// Counts the writes of one file (closed after writing, or renamed onto it)
// from construction to Count().
class TFileWrites {
public:
    // Keeps the bare file name because inotify reports names relative to the watched directory.
    // The directory is watched, not the file, since a watch on the file would stay with the old
    // inode when a new file is renamed onto it, and the file need not exist yet. The directory
    // itself must exist.
    explicit TFileWrites(const QString &AFile) : FName(QFileInfo(AFile).fileName().toLocal8Bit())
    {
        // Non-blocking, so that the read loop in Count() ends when the queue is empty instead of
        // waiting for the next event.
        FFd = inotify_init1(IN_NONBLOCK);
        if (FFd < 0
            || inotify_add_watch(FFd, QFileInfo(AFile).absolutePath().toLocal8Bit().constData(),
                                 IN_CLOSE_WRITE | IN_MOVED_TO)
                   < 0)
            ADD_FAILURE() << "no inotify watch";
    }
    // Closing the descriptor also removes its watch.
    ~TFileWrites() { close(FFd); }
    // A copy would close the same descriptor a second time.
    TFileWrites(const TFileWrites &) = delete;
    TFileWrites &operator=(const TFileWrites &) = delete;
    // Empties the event queue and adds to FCount, so a second call returns the total since
    // construction, not the writes since the first call.
    int Count()
    {
        // Events are read in place through a cast, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = read(FFd, buf, sizeof buf)) > 0;)
            for (char *p = buf; p < buf + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                // An event without a name has len 0, and its name must not be read. Names are
                // padded with zero bytes, so they are compared as C strings and not by len.
                if (e->len > 0 && FName == e->name)
                    ++FCount;
                // Events vary in size: the header is followed by len bytes, padding included.
                // Stepping by the header size alone would land inside a name.
                p += sizeof(inotify_event) + e->len;
            }
        return FCount;
    }

private:
    QByteArray FName;
    int FFd = -1;
    int FCount = 0;
};

// Runs the test in a fixed time zone (5 h 30 min east of UTC, no summer
// time) and restores the machine's afterwards.
class TKolkataTime {
public:
    TKolkataTime()
    {
        // Copied into FOld before setenv(), which may invalidate the pointer that getenv()
        // returned.
        if (const char *tz = getenv("TZ"))
            FOld = tz;
        // Tells a TZ that was set but empty from one that was not set. FOld is empty in both
        // cases, yet the destructor must restore them differently.
        FHadTz = getenv("TZ") != nullptr;
        setenv("TZ", "Asia/Kolkata", 1);
        // Changing the variable is not enough: tzset() makes the C library read it again.
        // LocalZoneChanged() follows once the new zone is in force, and the destructor keeps the
        // same order.
        tzset();
        LocalZoneChanged();
    }
    ~TKolkataTime()
    {
        if (FHadTz)
            setenv("TZ", FOld.constData(), 1);
        else
            unsetenv("TZ");
        tzset();
        LocalZoneChanged();
    }
    TKolkataTime(const TKolkataTime &) = delete;
    TKolkataTime &operator=(const TKolkataTime &) = delete;

private:
    QByteArray FOld;
    bool FHadTz = false;
};

// Every field of a record, so a mismatch names the field.
QStringList Fields(const TFtpParams &P)
{
    // The record comparisons go through this list, so a field added to TFtpParams must be added
    // here or its changes go unnoticed. Passwords appear as hex because their bytes need not be
    // printable.
    return {u"Caption="_s + P.Caption, u"Host="_s + P.Host, u"Username="_s + P.Username,
            u"Directory="_s + P.Directory, u"InvalidChars="_s + P.InvalidChars, u"Fingerprint="_s + P.Fingerprint,
            u"Password="_s + QString::fromLatin1(P.Password.toHex()), u"Port="_s + QString::number(P.Port),
            u"SecureMode="_s + QString::number(P.SecureMode), u"TimeOffset="_s + QString::number(P.TimeOffset),
            u"ConnTimeout="_s + QString::number(P.ConnTimeout),
            u"ConnAttempts="_s + QString::number(P.ConnAttempts),
            u"ResponseTimeOut="_s + QString::number(P.ResponseTimeOut),
            u"CertVerify="_s + QString::number(P.CertVerify), u"KeepAlive="_s + QString::number(P.KeepAlive),
            u"KeepAliveCmd="_s + QString::number(P.KeepAliveCmd),
            u"UseTimeOffset="_s + QString::number(P.UseTimeOffset), u"Quotes="_s + QString::number(P.Quotes),
            u"Passive="_s + QString::number(P.Passive), u"UseHost="_s + QString::number(P.UseHost),
            u"WriteLog="_s + QString::number(P.WriteLog), u"ForceUtf8="_s + QString::number(P.ForceUtf8),
            u"UseIPv6="_s + QString::number(P.UseIPv6), u"UseExts="_s + QString::number(P.UseExts),
            u"UseOpts="_s + QString::number(P.UseOpts), u"CaseMode="_s + QString::number(int(P.CaseMode)),
            u"Proxy.Server="_s + P.Proxy.Server, u"Proxy.Username="_s + P.Proxy.Username,
            u"Proxy.Password="_s + QString::fromLatin1(P.Proxy.Password.toHex()),
            u"Proxy.Port="_s + QString::number(P.Proxy.Port),
            u"Proxy.Mode="_s + QString::number(int(P.Proxy.Mode))};
}

// A record with no field at its default, and values the dialog shows
// rounded (1.5 s, 5 h 30 min) or clamped (a 0 connection time-out).
TFtpParams SampleParams()
{
    TFtpParams p;
    p.Caption = u"Offsite"_s;
    p.Host = u"ftp.example.org"_s;
    p.Username = u"backup"_s;
    p.Directory = u"/daily"_s;
    p.InvalidChars = u"#%"_s;
    p.Fingerprint = u"AA:BB:CC"_s;
    p.Password = "s3cret";
    p.Port = 2121;
    p.SecureMode = 1;
    // In minutes, while the dialog edits whole hours. An untouched 330 must come back as 330 and
    // not as 300.
    p.TimeOffset = 330;
    // In milliseconds, like the response time-out, while the dialog takes seconds from 1 to 600.
    // The 0 lies outside that range and must still survive an OK that did not touch it.
    p.ConnTimeout = 0;
    p.ConnAttempts = 3;
    p.ResponseTimeOut = 1500;
    p.CertVerify = 2;
    p.KeepAlive = 1;
    p.KeepAliveCmd = 2;
    // These switches start on and Passive starts off, so a single click always gives a visible
    // change: the cases below expect false for the former and true for Passive.
    p.UseTimeOffset = true;
    p.Quotes = true;
    p.Passive = false;
    p.UseHost = true;
    p.WriteLog = true;
    p.ForceUtf8 = true;
    p.UseIPv6 = true;
    p.UseExts = true;
    p.UseOpts = true;
    p.CaseMode = TTextChange::tcLower;
    p.Proxy.Server = u"proxy.lan"_s;
    p.Proxy.Username = u"fw"_s;
    p.Proxy.Password = "pw";
    p.Proxy.Port = 8021;
    p.Proxy.Mode = TIdFtpProxyType::fpcmOpen;
    return p;
}

void ClickOk(TFtpDialog &D)
{
    D.OKBtn.UserClick();
}

} // namespace

TEST(FtpDialog, SecurityModeAndPortRules)
{
    // StartMode and the index given to UserSelect() are the same number: 0 none, 1 explicit, 2
    // required, 3 implicit.
    struct TCase {
        const char *Name;
        int StartMode;
        QString StartPort;
        std::function<void(TFtpDialog &)> Act;
        QString Port;
        bool CertButton;
    };
    // Changing to none or implicit sets the port to 21 or 990 even over a typed one, while
    // explicit and required leave it. Selecting the mode already shown does nothing, so 4990
    // survives. A port of 0 becomes 21 at once. The certificate button is enabled in all modes but
    // none.
    const TCase cases[] = {
        {"explicit keeps a typed port", 0, u"2121"_s, [](TFtpDialog &D) { D.cbSecure.UserSelect(1); }, u"2121"_s,
         true},
        {"required keeps it too", 0, u"2121"_s, [](TFtpDialog &D) { D.cbSecure.UserSelect(2); }, u"2121"_s, true},
        {"None sets 21", 1, u"2121"_s, [](TFtpDialog &D) { D.cbSecure.UserSelect(0); }, u"21"_s, false},
        {"implicit sets 990", 0, u"21"_s, [](TFtpDialog &D) { D.cbSecure.UserSelect(3); }, u"990"_s, true},
        {"same mode changes nothing", 3, u"4990"_s, [](TFtpDialog &D) { D.cbSecure.UserSelect(3); }, u"4990"_s,
         true},
        {"0 turns into 21", 1, u"2121"_s, [](TFtpDialog &D) { D.edtPort.UserEdit(u"0"_s); }, u"21"_s, true},
        {"other ports stay as typed", 0, u"21"_s, [](TFtpDialog &D) { D.edtPort.UserEdit(u"10"_s); }, u"10"_s,
         false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TFtpDialog d;
        TFtpParams p;
        p.SecureMode = c.StartMode;
        p.Port = c.StartPort.toInt();
        // The start values are loaded before the act, so the rules apply to a user's change. No
        // view is needed, since the dialog is not run.
        d.Setup(p, true, kFtpPageGeneral);
        c.Act(d);
        EXPECT_EQ(d.edtPort.Text(), c.Port);
        EXPECT_EQ(d.btnCert.Enabled(), c.CertButton);
    }
}

TEST(FtpDialog, EveryFieldGoesThroughOk)
{
    // Answers the request for a new password with the text in Typed. The é makes the expected
    // bytes depend on the conversion by PasswordToAnsi().
    test::TNewPassword passwords;
    passwords.Typed = u"n\u00e9u"_s;
    struct TCase {
        const char *Name;
        bool Backup;
        // Act works the dialog and Expect makes the same change to a copy of the sample. All other
        // fields must stay equal, so a side effect of an edit fails the case as well.
        std::function<void(TFtpDialog &)> Act;
        std::function<void(TFtpParams &)> Expect;
    };
    // Edits are converted on the way back: -3 hours is stored as -180 minutes, 30 seconds as 30000
    // ms. CertVerify is 0 for no check, 1 for asking and 2 for a fingerprint. Security mode 2 must
    // keep port 2121, and switching the proxy off clears its mode but keeps server, user, password
    // and port. A case change belongs to backup tasks, so with Backup false the sample's tcLower
    // is dropped even when nothing was touched.
    const TCase cases[] = {
        // Untouched: everything back as it came, also the values shown
        // rounded or clamped and the two the dialog does not show.
        {"unchanged", true, [](TFtpDialog &) {}, [](TFtpParams &) {}},
        {"host", true, [](TFtpDialog &D) { D.cbServer.UserEdit(u"ftp2.example.org"_s); },
         [](TFtpParams &P) { P.Host = u"ftp2.example.org"_s; }},
        {"port", true, [](TFtpDialog &D) { D.edtPort.UserEdit(u"2222"_s); }, [](TFtpParams &P) { P.Port = 2222; }},
        {"user", true, [](TFtpDialog &D) { D.cbUser.UserEdit(u"other"_s); },
         [](TFtpParams &P) { P.Username = u"other"_s; }},
        {"password", true, [](TFtpDialog &D) { D.btnPassword.UserClick(); },
         [](TFtpParams &P) { P.Password = PasswordToAnsi(u"n\u00e9u"_s); }},
        {"directory with backslashes", true, [](TFtpDialog &D) { D.cbDir.UserEdit(u"\\a\\b"_s); },
         [](TFtpParams &P) { P.Directory = u"/a/b"_s; }},
        // Only the host loses its blanks: names on the server may have them.
        {"host trimmed", true, [](TFtpDialog &D) { D.cbServer.UserEdit(u" ftp2.example.org "_s); },
         [](TFtpParams &P) { P.Host = u"ftp2.example.org"_s; }},
        {"user keeps its blanks", true, [](TFtpDialog &D) { D.cbUser.UserEdit(u" other "_s); },
         [](TFtpParams &P) { P.Username = u" other "_s; }},
        {"directory keeps its blanks", true, [](TFtpDialog &D) { D.cbDir.UserEdit(u" /a b\\c "_s); },
         [](TFtpParams &P) { P.Directory = u" /a b/c "_s; }},
        {"security mode", true, [](TFtpDialog &D) { D.cbSecure.UserSelect(2); },
         [](TFtpParams &P) { P.SecureMode = 2; }},
        {"passive", true, [](TFtpDialog &D) { D.cbPassive.UserClick(); }, [](TFtpParams &P) { P.Passive = true; }},
        {"utf8", true, [](TFtpDialog &D) { D.cbUtf8.UserClick(); }, [](TFtpParams &P) { P.ForceUtf8 = false; }},
        {"ipv6", true, [](TFtpDialog &D) { D.cbIPv6.UserClick(); }, [](TFtpParams &P) { P.UseIPv6 = false; }},
        {"opts", true, [](TFtpDialog &D) { D.cbOpts.UserClick(); }, [](TFtpParams &P) { P.UseOpts = false; }},
        {"exts", true, [](TFtpDialog &D) { D.cbExts.UserClick(); }, [](TFtpParams &P) { P.UseExts = false; }},
        {"host command", true, [](TFtpDialog &D) { D.cbHost.UserClick(); },
         [](TFtpParams &P) { P.UseHost = false; }},
        {"write log", true, [](TFtpDialog &D) { D.cbWriteLog.UserClick(); },
         [](TFtpParams &P) { P.WriteLog = false; }},
        {"time offset off", true, [](TFtpDialog &D) { D.cbTimeOffset.UserClick(); },
         [](TFtpParams &P) { P.UseTimeOffset = false; }},
        {"time offset hours", true, [](TFtpDialog &D) { D.edOffset.UserEdit(u"-3"_s); },
         [](TFtpParams &P) { P.TimeOffset = -180; }},
        {"connection time-out", true, [](TFtpDialog &D) { D.edConnTimeout.UserEdit(u"30"_s); },
         [](TFtpParams &P) { P.ConnTimeout = 30000; }},
        {"response time-out", true, [](TFtpDialog &D) { D.edRespTimeout.UserEdit(u"90"_s); },
         [](TFtpParams &P) { P.ResponseTimeOut = 90000; }},
        {"attempts", true, [](TFtpDialog &D) { D.edAttempts.UserEdit(u"7"_s); },
         [](TFtpParams &P) { P.ConnAttempts = 7; }},
        {"keep alive", true, [](TFtpDialog &D) { D.cbKeepAlive.UserClick(); },
         [](TFtpParams &P) { P.KeepAlive = 0; }},
        {"upper case clears lower", true, [](TFtpDialog &D) { D.cbUpper.UserClick(); },
         [](TFtpParams &P) { P.CaseMode = TTextChange::tcUpper; }},
        {"no case change", true, [](TFtpDialog &D) { D.cbLower.UserClick(); },
         [](TFtpParams &P) { P.CaseMode = TTextChange::tcNone; }},
        {"not a backup task: no case change", false, [](TFtpDialog &) {},
         [](TFtpParams &P) { P.CaseMode = TTextChange::tcNone; }},
        {"invalid chars", true, [](TFtpDialog &D) { D.edInvalidChars.UserEdit(u"&"_s); },
         [](TFtpParams &P) { P.InvalidChars = u"&"_s; }},
        {"quotes", true, [](TFtpDialog &D) { D.cbQuotes.UserClick(); }, [](TFtpParams &P) { P.Quotes = false; }},
        {"proxy off keeps its settings", true, [](TFtpDialog &D) { D.cbProxy.UserClick(); },
         [](TFtpParams &P) { P.Proxy.Mode = TIdFtpProxyType::fpcmNone; }},
        {"certificate asked", true, [](TFtpDialog &D) { D.rbInteractive.UserClick(); },
         [](TFtpParams &P) { P.CertVerify = 1; }},
        {"certificate not verified", true, [](TFtpDialog &D) { D.cbVerify.UserClick(); },
         [](TFtpParams &P) { P.CertVerify = 0; }},
        {"fingerprint", true, [](TFtpDialog &D) { D.edFingerprint.UserEdit(u"11:22"_s); },
         [](TFtpParams &P) { P.Fingerprint = u"11:22"_s; }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        test::TMessageRecorder boxes;
        TScriptedFtpViews views;
        // Capturing the case by reference works because Execute() runs the script within this pass
        // of the loop.
        views.OnFtp = [&c](TFtpDialog &D) {
            c.Act(D);
            ClickOk(D);
        };
        TFtpParams par = SampleParams();
        TFtpParams expected = SampleParams();
        c.Expect(expected);
        TFtpDialog d;
        EXPECT_TRUE(d.Execute(par, c.Backup, kFtpPageGeneral));
        EXPECT_EQ(Fields(par), Fields(expected));
        // No case may raise a message box, since a refused OK reports itself through one.
        EXPECT_TRUE(boxes.Texts.isEmpty()) << boxes.Texts.join(u'|').toStdString();
    }
}

TEST(FtpDialog, OkRefusesMissingOrInvalidEntries)
{
    struct TCase {
        const char *Name;
        std::function<void(TFtpDialog &)> Act;
        QString Message;
        // Yields the control that should get the focus. The cases spell out the reference return
        // type because a lambda would otherwise return a copy, whose address could never equal the
        // focused control's.
        std::function<TControlState &(TFtpDialog &)> Focus;
        int Page; // the page of the control
    };
    // The lone blank counts as no server because the host is trimmed. The time-out limits in the
    // message are seconds, so 601 is the first value too large.
    const TCase cases[] = {
        {"no server", [](TFtpDialog &D) { D.cbServer.UserEdit(u" "_s); }, u"Please specify an FTP server!"_s,
         [](TFtpDialog &D) -> TControlState & { return D.cbServer; }, kFtpPageGeneral},
        {"no user", [](TFtpDialog &D) { D.cbUser.UserEdit(QString()); }, u"Please specify a user name!"_s,
         [](TFtpDialog &D) -> TControlState & { return D.cbUser; }, kFtpPageGeneral},
        {"port past 65535", [](TFtpDialog &D) { D.edtPort.UserEdit(u"70000"_s); },
         u"Invalid port number (70000)"_s, [](TFtpDialog &D) -> TControlState & { return D.edtPort; },
         kFtpPageGeneral},
        {"time-out out of range", [](TFtpDialog &D) { D.edConnTimeout.UserEdit(u"601"_s); },
         u"Range check error (1 .. 600)"_s,
         [](TFtpDialog &D) -> TControlState & { return D.edConnTimeout; }, kFtpPageAdvanced},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        test::TMessageRecorder boxes;
        TScriptedFtpViews views;
        TControlState *focused = nullptr;
        // Starts at a value the test does not accept, so a script that never ran would fail the
        // check for mrNone.
        TModalResult afterOk = mrOk;
        views.OnFtp = [&](TFtpDialog &D) {
            D.OnFocusControl = [&focused](TControlState &AControl) { focused = &AControl; };
            // None of the controls concerned is on the certificate page, so the page check below
            // proves that the refusal itself changed the page.
            D.pcPages.SetActivePage(kFtpPageCertificate);
            c.Act(D);
            ClickOk(D);
            // Read before the Cancel click, which sets a result of its own. Cancel then ends the
            // run with the record untouched.
            afterOk = D.ModalResult();
            D.CancelBtn.UserClick();
        };
        TFtpParams par = SampleParams();
        TFtpDialog d;
        EXPECT_FALSE(d.Execute(par, true, kFtpPageGeneral));
        EXPECT_EQ(afterOk, mrNone); // the dialog stayed open
        EXPECT_EQ(boxes.Texts, QStringList{c.Message});
        // Compares addresses: the focused control must be the very one in this dialog.
        EXPECT_EQ(focused, &c.Focus(d));
        EXPECT_EQ(d.pcPages.ActivePage(), c.Page);
        EXPECT_EQ(Fields(par), Fields(SampleParams()));
    }
}

TEST(FtpDialog, CancelLeavesRecordAndHistories)
{
    // Must come before SetHistory(), which writes to whatever file IniFileName names at that
    // moment.
    TSettingsFile settings;
    settings.SetHistory(kFtpServerSection, {u"old.example.org"_s});
    TScriptedFtpViews views;
    // Edits fields on several pages first, so that a value stored too early would show. The sample
    // has a proxy, so this click switches it off and opens no proxy dialog.
    views.OnFtp = [](TFtpDialog &D) {
        D.cbServer.UserEdit(u"new.example.org"_s);
        D.cbProxy.UserClick();
        D.cbVerify.UserClick();
        D.CancelBtn.UserClick();
    };
    TFtpParams par = SampleParams();
    EXPECT_FALSE(EditFtpSettings(par, true, kFtpPageGeneral));
    EXPECT_EQ(Fields(par), Fields(SampleParams()));
    EXPECT_EQ(settings.History(kFtpServerSection), QStringList{u"old.example.org"_s});
    // Unanswered (no view) counts as Cancel too.
    views.OnFtp = nullptr;
    EXPECT_FALSE(EditFtpSettings(par, true, kFtpPageGeneral));
    EXPECT_EQ(Fields(par), Fields(SampleParams()));
}

TEST(FtpDialog, HistoriesComeFromAndGoToTheSettingsFileInUse)
{
    TSettingsFile settings;
    // Fills the server history to its limit, so that the new server has to push out the oldest
    // entry.
    QStringList servers;
    for (int i = 0; i < kFtpHistoryCount; ++i)
        servers << u"s%1.example.org"_s.arg(i);
    settings.SetHistory(kFtpServerSection, servers);
    settings.SetHistory(kFtpUserSection, {u"alice"_s, u"bob"_s});
    settings.SetHistory(kFtpDirSection, {u"/old"_s});

    TScriptedFtpViews views;
    QString shownServer, shownUser;
    QStringList dirItems;
    views.OnFtp = [&](TFtpDialog &D) {
        // Empty texts show the first entries of their histories.
        shownServer = D.cbServer.Text();
        shownUser = D.cbUser.Text();
        dirItems = D.cbDir.Items();
        D.cbServer.UserEdit(u"new.example.org"_s);
        // Picks bob, who is already in the list, to show that a used entry moves to the front and
        // is not added twice.
        D.cbUser.UserSelect(1);
        D.cbDir.UserEdit(u"/fresh"_s);
        ClickOk(D);
    };
    // An empty record: with a host or user name in it, the dialog would have no reason to show the
    // first history entries.
    TFtpParams par;
    // Created after the histories are set up, so their writes are not counted, and before the
    // dialog runs, so that its write is.
    TFileWrites writes(IniFileName);
    ASSERT_TRUE(EditFtpSettings(par, true, kFtpPageGeneral));
    // All three histories in one write of the file.
    EXPECT_EQ(writes.Count(), 1);
    EXPECT_EQ(shownServer, u"s0.example.org"_s);
    EXPECT_EQ(shownUser, u"alice"_s);
    EXPECT_EQ(dirItems, QStringList{u"/old"_s});
    EXPECT_EQ(par.Host, u"new.example.org"_s);
    EXPECT_EQ(par.Username, u"bob"_s);

    // The new server followed by all old ones but the last. The list keeps its length of
    // kFtpHistoryCount.
    QStringList expectedServers = servers.mid(0, kFtpHistoryCount - 1);
    expectedServers.prepend(u"new.example.org"_s);
    EXPECT_EQ(settings.History(kFtpServerSection), expectedServers);
    // The extra parentheses are needed because the macro would take the comma inside the braces as
    // the start of another argument.
    EXPECT_EQ(settings.History(kFtpUserSection), (QStringList{u"bob"_s, u"alice"_s}));
    EXPECT_EQ(settings.History(kFtpDirSection), (QStringList{u"/fresh"_s, u"/old"_s}));
    // Not beside the program.
    EXPECT_FALSE(QFile::exists(ProgDirIniName));
}

TEST(FtpDialog, ProxyBoxOpensTheProxyDialog)
{
    // No proxy script yet, so the first proxy dialog ends unanswered.
    TScriptedFtpViews views;
    TFtpDialog d;
    TFtpParams p;
    d.Setup(p, true, kFtpPageGeneral);
    EXPECT_EQ(views.ProxyRuns, 0); // setting the box in code opens nothing
    EXPECT_FALSE(d.btnProxy.Enabled());

    // Cancelled without a proxy: the box goes off again.
    d.cbProxy.UserClick();
    EXPECT_EQ(views.ProxyRuns, 1);
    EXPECT_FALSE(d.cbProxy.Checked());

    views.OnProxy = [](TFtpProxyDialog &D) {
        D.edProxy.UserEdit(u"gate"_s);
        D.edtPort.UserEdit(u"3128"_s);
        D.OKBtn.UserClick();
    };
    d.cbProxy.UserClick();
    EXPECT_TRUE(d.cbProxy.Checked());
    EXPECT_TRUE(d.btnProxy.Enabled());
    EXPECT_EQ(d.edProxyInfo.Text(), u"gate:3128"_s);
    // The method was not touched, so OK stored the first one offered, which has the number 1.
    EXPECT_EQ(int(d.CurrentParams().Proxy.Mode), 1);

    // Item 4 is method 5, because the list starts at 0 and the value 0 of the type means no proxy.
    views.OnProxy = [](TFtpProxyDialog &D) {
        D.rgMethod.UserSelect(4);
        D.OKBtn.UserClick();
    };
    // The button opens the dialog again without switching the box. The server is not typed this
    // time, so gate must come from the settings already held.
    d.btnProxy.UserClick();
    EXPECT_EQ(d.CurrentParams().Proxy.Mode, TIdFtpProxyType::fpcmTransparent);
    EXPECT_EQ(d.CurrentParams().Proxy.Server, u"gate"_s);
}

TEST(FtpDialog, PagesCertificateAndOffsetControls)
{
    TKolkataTime kolkata;
    TFtpDialog d;
    TFtpParams p;
    p.TimeOffset = -180;
    // Opened for a task that is not a backup, and on the advanced page. The first hides the
    // placeholder button and the case boxes, the second disables the way to the general page.
    d.Setup(p, false, kFtpPageAdvanced);
    EXPECT_EQ(d.pcPages.ActivePage(), kFtpPageAdvanced);
    EXPECT_FALSE(d.btnGeneral.Enabled()); // only when opened on the general page
    EXPECT_TRUE(d.btnCertGeneral.Enabled()); // the certificate page's always leads back
    EXPECT_FALSE(d.btnPlaceholder.Visible());
    EXPECT_FALSE(d.cbUpper.Visible());

    // Verification off: nothing of it can be chosen.
    EXPECT_FALSE(d.rbInteractive.Enabled());
    EXPECT_FALSE(d.edFingerprint.Enabled());
    d.cbVerify.UserClick();
    EXPECT_TRUE(d.rbFingerprint.Enabled());
    // Turning verification on is not enough for pasting; the fingerprint method must be chosen as
    // well.
    EXPECT_FALSE(d.btnPaste.Enabled());
    d.rbFingerprint.UserClick();
    EXPECT_TRUE(d.btnPaste.Enabled());
    d.edFingerprint.UserEdit(u"old"_s);
    // Replaces the clipboard for this dialog, so the test does not depend on what the machine's
    // clipboard holds. The pasted text loses its surrounding blanks and line break and replaces
    // the old entry completely.
    d.ClipboardText = [] { return u" 12:34:AB \n"_s; };
    d.btnPaste.UserClick();
    EXPECT_EQ(d.edFingerprint.Text(), u"12:34:AB"_s);

    // Ticking the offset proposes the local time zone's offset in whole
    // hours in place of the record's.
    EXPECT_FALSE(d.edOffset.Enabled());
    // The record's -180 minutes are shown as hours although the offset is switched off.
    EXPECT_EQ(d.edOffset.Value(), -3);
    d.cbTimeOffset.UserClick();
    EXPECT_TRUE(d.edOffset.Enabled());
    // The zone is 330 minutes ahead, and the half hour is dropped.
    EXPECT_EQ(d.edOffset.Value(), 5);
}

// The browser is not opened without server and user name, nor with a port
// it could not use: the boxes of OK, the port focused.
TEST(FtpDialog, DirectoryButtonNeedsServerUserAndPort)
{
    struct TCase {
        const char *Name;
        QString User;
        // A text and not a number, so that a case can enter something that is no number at all.
        QString Port;
        QString Message;
        bool PortFocused;
    };
    const TCase cases[] = {
        {"no user", QString(), u"21"_s, u"Please specify FTP server and username"_s, false},
        {"port past 65535", u"backup"_s, u"70000"_s, u"Invalid port number (70000)"_s, true},
        {"port not a number", u"backup"_s, u"x"_s, u"Invalid port number (x)"_s, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        test::TMessageRecorder boxes;
        TFtpDialog d;
        // Stays null when no control is focused, which is what the case without a user expects.
        TControlState *focused = nullptr;
        d.OnFocusControl = [&focused](TControlState &AControl) { focused = &AControl; };
        TFtpParams p;
        p.Host = u"ftp.example.org"_s;
        p.Username = c.User;
        p.Directory = u"/daily"_s;
        d.Setup(p, true, kFtpPageGeneral);
        d.edtPort.UserEdit(c.Port);
        d.btnDir.UserClick();
        EXPECT_EQ(boxes.Texts, QStringList{c.Message});
        EXPECT_EQ(focused, c.PortFocused ? &d.edtPort : nullptr);
        // The directory is as it was, so no browser result was taken over.
        EXPECT_EQ(d.cbDir.Text(), u"/daily"_s);
    }
}

// The task window's FTP button opens the dialog for a backup task on its
// general page and takes over what OK stores.
TEST(FtpDialog, TaskWindowButtonReachesTheDialog)
{
    TSettingsFile settings;
    // The program settings are global and are put back by the last line of the test. Checks in
    // between must be EXPECT and not ASSERT, since a failed ASSERT returns at once and would leave
    // the defaults in place for later tests.
    const TVlSettings saved = VlSettings;
    SetDefaultSettings(VlSettings);
    TScriptedFtpViews views;
    // This and the page start at values the checks below refuse, so a button that opened no dialog
    // would fail the test.
    bool placeholder = false;
    int page = -1;
    views.OnFtp = [&](TFtpDialog &D) {
        placeholder = D.btnPlaceholder.Visible();
        page = D.pcPages.ActivePage();
        D.cbServer.UserEdit(u"ftp.example.org"_s);
        D.cbUser.UserEdit(u"backup"_s);
        D.cbDir.UserEdit(u"/daily"_s);
        ClickOk(D);
    };
    {
        // The form lives in a block of its own, so it is destroyed while the scripted views and
        // the default settings are still in place.
        TBackupForm f;
        f.InitNewTask();
        // Connects the form's buttons to the dialogs. Without it the click below would not reach
        // the script; it is undone before the form goes.
        BindDialogHooks(f);
        // Starts from saved, so that the change to esChanged can be put down to the dialog's OK.
        f.SetEditStatus(TEditStatus::esSaved);
        f.btnFtp.Click();
        EXPECT_TRUE(placeholder);
        EXPECT_EQ(page, kFtpPageGeneral);
        EXPECT_EQ(f.FtpPar.Host, u"ftp.example.org"_s);
        EXPECT_EQ(f.FtpPar.Username, u"backup"_s);
        EXPECT_EQ(f.FtpPar.Directory, u"/daily"_s);
        EXPECT_TRUE(f.BuFtp);
        EXPECT_EQ(f.edtFtp.Text(), FtpDestinationUrl(f.FtpPar));
        EXPECT_EQ(f.EditStatus, TEditStatus::esChanged);
        UnbindDialogHooks(f);
    }
    VlSettings = saved;
}

TEST(FtpProxyDialog, MethodsAndPort)
{
    struct TCase {
        const char *Name;
        TIdFtpProxyType Mode;
        int Item;
    };
    // The six methods offered are the values 1 to 6 of the type, so an item is the value less one:
    // fpcmOpen is 3 and stands at item 2. No proxy and a method not offered both show the first
    // item, and OK then replaces them with method 1.
    const TCase modes[] = {
        {"no proxy: first method", TIdFtpProxyType::fpcmNone, 0},
        {"user@host", TIdFtpProxyType::fpcmUserSite, 0},
        {"open", TIdFtpProxyType::fpcmOpen, 2},
        {"last offered", TIdFtpProxyType::fpcmUserHostFireWallID, 5},
        {"not offered: first method", TIdFtpProxyType::fpcmHttpProxyWithFtp, 0},
    };
    for (const TCase &c : modes) {
        SCOPED_TRACE(c.Name);
        TScriptedFtpViews views;
        // No item has this index, so a script that never ran cannot match an expected item.
        int shown = -2;
        bool showPwd = false;
        views.OnProxy = [&](TFtpProxyDialog &D) {
            shown = D.rgMethod.ItemIndex();
            showPwd = D.cbShowPwd.Visible();
            D.OKBtn.UserClick();
        };
        TFtpProxyParams proxy;
        proxy.Mode = c.Mode;
        // The second argument decides whether the box for showing the password is visible; the
        // port cases below pass false.
        ASSERT_TRUE(EditFtpProxy(proxy, true));
        EXPECT_TRUE(showPwd);
        EXPECT_EQ(shown, c.Item);
        EXPECT_EQ(int(proxy.Mode), c.Item + 1); // OK always stores a method
    }

    struct TPortCase {
        QString Text;
        int Port; // -1: refused
    };
    // Both ends of the range are accepted. A 0 is stored as it is, unlike in the FTP dialog, where
    // it turns into 21.
    const TPortCase ports[] = {{u"0"_s, 0}, {u"65535"_s, 65535}, {u"70000"_s, -1}, {u"x"_s, -1}, {u"-1"_s, -1}};
    for (const TPortCase &c : ports) {
        SCOPED_TRACE(c.Text.toStdString());
        test::TMessageRecorder boxes;
        TScriptedFtpViews views;
        TControlState *focused = nullptr;
        TControlState *portEdit = nullptr;
        bool showPwd = true;
        TModalResult afterOk = mrNone;
        views.OnProxy = [&](TFtpProxyDialog &D) {
            D.OnFocusControl = [&focused](TControlState &AControl) { focused = &AControl; };
            // Kept as an address for the comparison after the run. The dialog may be gone by then,
            // so it must not be used to reach the control.
            portEdit = &D.edtPort;
            showPwd = D.cbShowPwd.Visible();
            D.edProxy.UserEdit(u"gate"_s);
            D.edUser.UserEdit(u"fw"_s);
            D.edProxyPwd.UserEdit(u"p\u00e4ss"_s);
            D.rgMethod.UserSelect(3);
            D.edtPort.UserEdit(c.Text);
            D.OKBtn.UserClick();
            afterOk = D.ModalResult();
            // Cancel is pressed just when OK was refused. After an accepted OK it would overwrite
            // the result, and the values would not be stored.
            if (afterOk == mrNone)
                D.CancelBtn.UserClick();
        };
        TFtpProxyParams proxy;
        // A port that differs from all those typed, so the refused cases can show that the old one
        // stayed.
        proxy.Port = 2121;
        const bool ok = EditFtpProxy(proxy, false);
        EXPECT_FALSE(showPwd);
        if (c.Port < 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(afterOk, mrNone);
            EXPECT_EQ(boxes.Texts, QStringList{u"Invalid port number (%1)"_s.arg(c.Text)});
            EXPECT_EQ(focused, portEdit);
            EXPECT_EQ(proxy.Server, QString()); // Cancel: nothing stored
            EXPECT_EQ(proxy.Port, 2121);
        } else {
            ASSERT_TRUE(ok);
            EXPECT_TRUE(boxes.Texts.isEmpty());
            EXPECT_EQ(proxy.Server, u"gate"_s);
            EXPECT_EQ(proxy.Port, c.Port);
            EXPECT_EQ(proxy.Username, u"fw"_s);
            EXPECT_EQ(proxy.Password, PasswordToAnsi(u"p\u00e4ss"_s));
            // Item 3, picked in the script, is method 4.
            EXPECT_EQ(proxy.Mode, TIdFtpProxyType::fpcmUserPass);
        }
    }
}
