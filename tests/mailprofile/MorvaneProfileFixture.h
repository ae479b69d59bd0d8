// What the restore and move tests share: a home of their own with a
// Thunderbird folder of two profiles, Morvane's window logic pointed at
// it, scripted answers for the choice, message and directory dialogs, and
// helper processes that hold a profile.
#pragma once

#include "common/MessageRecorder.h"
#include "common/ForkedHelper.h"
#include "common/TestUtils.h"
#include "mailprofile/MvMain.h"
#include "platform/Processes.h"
#include "ui/ChoiceDialogs.h"
#include "ui/DirDialogViews.h"
#include "ui/DirectoryDialog.h"
#include "ui/ListDialogViews.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace vl::test {

// Files of a folder by relative path: their content ("<dir>" for a
// folder) when written, their size and digest when read back, so that a
// difference stays readable.
using TTree = std::map<QString, QByteArray>;

inline TTree ReadTree(const QString &ADir)
{
    TTree tree;
    QDirIterator it(ADir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(ADir).relativeFilePath(path);
        tree[rel] = it.fileInfo().isDir()
            ? QByteArray("<dir>")
            : QByteArray::number(it.fileInfo().size()) + ' '
                + QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Md5).toHex();
    }
    return tree;
}

inline void WriteTree(const QString &ADir, const TTree &ATree)
{
    for (const auto &[rel, data] : ATree) {
        const QString path = ADir + QLatin1Char('/') + rel;
        if (data == "<dir>") {
            QDir().mkpath(path);
            continue;
        }
        QDir().mkpath(QFileInfo(path).path());
        WriteBytes(path, data);
    }
}

inline QString WithoutSlash(QString APath)
{
    while (APath.size() > 1 && APath.endsWith(QLatin1Char('/')))
        APath.chop(1);
    return APath;
}

// The choice dialogs and directory dialogs answer from scripts and record
// what they were asked.
class TScriptedDialogs : public THeadlessListDialogViews, public IDirDialogViews {
public:
    struct TChoice {
        int Button = -1; // -1: Cancel
        bool Checked = true;
    };
    struct TAsked {
        QString Title, Caption, Option;
        bool OptionPreset = false;
        int Focus = -1;
    };
    struct TDirAsked {
        QString Title, Start, Home;
    };

    TScriptedDialogs()
    {
        SetListDialogViews(this);
        SetDirDialogViews(this);
    }
    ~TScriptedDialogs() override
    {
        SetListDialogViews(nullptr);
        SetDirDialogViews(nullptr);
        FreeShellDirDialog();
    }
    TScriptedDialogs(const TScriptedDialogs &) = delete;
    TScriptedDialogs &operator=(const TScriptedDialogs &) = delete;

    void ExecuteSelectDialog(TSelectDialog &D) override
    {
        Asked.push_back({D.Form.Caption(), D.stCaption.Caption(), D.cbOption.Caption(), D.cbOption.Checked(),
                         D.FocusButton()});
        if (OnChoice)
            OnChoice();
        if (Choices.empty())
            return;
        const TChoice c = Choices.front();
        Choices.pop_front();
        D.cbOption.SetChecked(c.Checked);
        if (c.Button >= 0)
            D.Buttons[size_t(c.Button)]->UserClick();
        else
            D.CancelBtn().UserClick();
    }
    void ExecuteShellDirDialog(TShellDirDialog &D) override
    {
        DirAsked.push_back({D.Form.Caption(), D.cbxSelectedDir.Text(), D.DefaultDir()});
        if (OnDir)
            OnDir();
        if (Dirs.empty() || Dirs.front().isEmpty()) {
            if (!Dirs.empty())
                Dirs.pop_front();
            D.btbCancel.UserClick();
            return;
        }
        // The dialog takes existing folders only; a user makes a new one
        // with its "new folder" button first.
        const QString chosen = Dirs.front();
        QDir().mkpath(chosen);
        D.cbxSelectedDir.UserEdit(chosen);
        Dirs.pop_front();
        D.btbOK.UserClick();
        if (AfterDir)
            AfterDir(chosen);
    }
    void ExecuteShowFiles(TShowFilesDialog &) override {}

    std::deque<TChoice> Choices;
    std::deque<QString> Dirs; // "" cancels
    std::vector<TAsked> Asked;
    std::vector<TDirAsked> DirAsked;
    std::function<void()> OnChoice; // runs as a choice dialog opens
    std::function<void()> OnDir;    // runs as a folder dialog opens
    // Runs after a folder was chosen, e.g. to take the folder away again as
    // another program might before the caller goes on.
    std::function<void(const QString &)> AfterDir;
};

// A forked helper that holds a profile: it locks ".parentlock" or only
// renames itself, and runs until destroyed.
class TProfileHolder : public test::TForkedHelper {
public:
    using TForkedHelper::TForkedHelper;
    static std::unique_ptr<TProfileHolder> Locking(const QString &AProfileDir)
    {
        const QByteArray path = QFile::encodeName(AProfileDir + QStringLiteral("/.parentlock"));
        return std::make_unique<TProfileHolder>([path] {
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            return fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
        });
    }
    static std::unique_ptr<TProfileHolder> Named(const QString &AName)
    {
        const QByteArray name = AName.toUtf8();
        return std::make_unique<TProfileHolder>([name] { return ::prctl(PR_SET_NAME, name.constData(), 0, 0, 0) == 0; });
    }
};

// A profile's files: binary mail, a name with a blank and an umlaut, a
// nested folder, an empty file.
inline TTree SampleProfile()
{
    QByteArray mbox;
    for (int i = 0; i < 3000; ++i)
        mbox += "From - Mon\r\nSubject: " + QByteArray::number(i) + "\r\n\r\nbody \x01\xff\x80 " + QByteArray::number(i * 7) + "\n";
    return {
        {QStringLiteral("prefs.js"), QByteArray("user_pref(\"mail.server.server1.name\", \"Local Folders\");\n")},
        {QStringLiteral("Mail/Local Folders/Inbox"), mbox},
        {QStringLiteral("Mail/Local Folders/Inbox.msf"), QByteArray("// <!-- <mdb:mork:z v=\"1.4\"/> -->\n")},
        {QStringLiteral("ImapMail/imap.example.org/Gesendete Entwürfe"), QByteArray(2048, '\x5a')},
        {QStringLiteral("abook.sqlite"), QByteArray("SQLite format 3\0\x10\x00", 19) + QByteArray(4000, '\0')},
        {QStringLiteral("empty.txt"), QByteArray()},
    };
}

class MorvaneProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Messages.Texts.clear();
        Messages.Answer = mrOk;
        Dialogs.Choices.clear();
        Dialogs.Dirs.clear();
        Dialogs.Asked.clear();
        Dialogs.DirAsked.clear();
        Dialogs.OnChoice = nullptr;
        Dialogs.OnDir = nullptr;
        Dialogs.AfterDir = nullptr;
        Home = MakeTempDir(QStringLiteral("home"));
        Env.Set("HOME", Home);
        Env.Set("XDG_CONFIG_HOME", Home + QStringLiteral("/.config"));
        Env.Set("XDG_DATA_HOME", Home + QStringLiteral("/.local/share"));
        // The machine's own mail client must not disturb the tests, nor
        // one that another test starts.
        ProcessName = QStringLiteral("vltb") + QString::number(::getpid() % 1000000);
        SetThunderbirdProcessNames({ProcessName});
        TbApp = Home + QStringLiteral("/.thunderbird/");
        ProfileDir = TbApp + QStringLiteral("abcd.default-release");
        OtherDir = TbApp + QStringLiteral("efgh.work");
        WriteTree(ProfileDir, SampleProfile());
        WriteTree(OtherDir, {{QStringLiteral("prefs.js"), QByteArray("// work\n")}});
        WriteBytes(TbApp + QStringLiteral("profiles.ini"), ProfilesIni());
        WriteBytes(TbApp + QStringLiteral("installs.ini"), InstallsIni());
        JobDir = MakeTempDir(QStringLiteral("jobs")) + QLatin1Char('/');

        F.TbApp = TbApp;
        F.TbProf = TbApp + QStringLiteral("profiles.ini");
        F.JobDir = JobDir;
        F.MailProfile = QStringLiteral("default-release");
        F.MailDir = ProfileDir;
        F.BuTaskName = JobDir + QStringLiteral("mv-default-release.buj");
        F.ReTaskName = JobDir + QStringLiteral("mv-default-release.rsj");
        F.DriveId = QStringLiteral("Drv?");
        F.BackupCount = 1;
        // Restore and move run from the shown window: errors read as there.
        F.Visible = true;
    }
    void TearDown() override { SetThunderbirdProcessNames({}); }

    static QByteArray ProfilesIni()
    {
        return "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
               "[Profile1]\nName=work\nIsRelative=1\nPath=efgh.work\n\n"
               "[Profile0]\nName=default-release\nIsRelative=1\nPath=abcd.default-release\nDefault=1\n\n"
               "[Install4F96D1932A9F858E]\nDefault=abcd.default-release\nLocked=1\n";
    }
    static QByteArray InstallsIni() { return "[4F96D1932A9F858E]\nDefault=abcd.default-release\nLocked=1\n"; }

    // The value of a key in one section of a Thunderbird ini file.
    static QString IniValue(const QString &AFile, const QString &ASection, const QString &AKey)
    {
        QString section;
        for (const QString &raw : QString::fromUtf8(ReadBytes(AFile)).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.startsWith(QLatin1Char('[')))
                section = line.mid(1, line.indexOf(QLatin1Char(']')) - 1);
            else if (section == ASection && line.startsWith(AKey + QLatin1Char('=')))
                return line.mid(AKey.size() + 1);
        }
        return QString();
    }

    // A stand-in for the main program that notes that it ran and ends with
    // ACode.
    QString MarkerProgram(int ACode)
    {
        Marker = MakeTempDir(QStringLiteral("marker")) + QStringLiteral("/ran");
        const QString script = QFileInfo(Marker).path() + QStringLiteral("/fake-main");
        WriteBytes(script, "#!/bin/sh\necho \"$@\" > '" + QFile::encodeName(Marker) + "'\nexit " + QByteArray::number(ACode) + "\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return script;
    }
    bool MainProgramRan() const { return QFileInfo::exists(Marker); }

    TScopedEnv Env;
    TMessageRecorder Messages;
    TScriptedDialogs Dialogs;
    QString Home, TbApp, ProfileDir, OtherDir, JobDir, ProcessName, Marker;
    MvMain::TMainForm F;
};

} // namespace vl::test
