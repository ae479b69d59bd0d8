// The verify task file, the verify window's own settings in the program
// settings file, the keeping of those settings while a task is loaded, the
// save question and the task-file dialogs.
#include "tasks/VerifyDialog.h"

#include "VerifyTaskWriter.h"
#include "backup/editor/BackupForm.h"
#include "backup/editor/FtpDialogs.h"
#include "backup/model/MailSettings.h"
#include "SaveQuestionCases.h"
#include "UnreadableTaskFiles.h"
#include "common/FileDialogs.h"
#include "common/MessageRecorder.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/FormatSettings.h"
#include "core/IniFile.h"
#include "core/PasswordService.h"
#include "core/ProgramEnv.h"
#include "core/ProgramTexts.h"
#include "core/Settings.h"
#include "engine/PasswordCipher.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>
#include <memory>

using namespace vl;
using namespace vl::test;

namespace {

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

const QString kVerify = QStringLiteral("Verify");

class VerifyTaskFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultSettings(VlSettings);
        VlSettings.OtherSettings.DefDriveId = S("Drv?");
        VlSettings.SecCopySettings.BakPrefix = S("$bak-");
        VlSettings.SecCopySettings.BakSuffix = S(".bak");
        VlSettings.SecCopySettings.SyncPrefix = S("$sync-");
        VlSettings.SecCopySettings.SyncSuffix = S(".sync");
        TFormatSettings fs = TFormatSettings::Invariant();
        fs.ShortDateFormat = S("dd.mm.yyyy");
        fs.DateSeparator = QLatin1Char('.');
        SetFormatSettings(fs);
        ProgramInfo.Version = S("6.0.0");
        Dir = MakeTempDir(S("vtask"));
        TaskFolder = Dir;
        ProgDirIniName.clear();
        Backup = Dir + S("/backup");
        ASSERT_TRUE(QDir().mkpath(Backup));
    }

    std::unique_ptr<TVerifyDialog> NewDialog(const QString &AIniName = QString())
    {
        auto d = std::make_unique<TVerifyDialog>(Form);
        d->FormCreate();
        d->Init(AIniName);
        return d;
    }

    TTaskKindWindow<TVerifyDialog> Kind()
    {
        return {[this](const QString &AIni) { return NewDialog(AIni); },
                [](TVerifyDialog &d, const QString &AFile) { return d.SaveToFile(AFile); },
                [](const TVerifyDialog &d) { return d.VJobName; },
                [](TVerifyDialog &d, const QString &AText) { d.cbSource.SetText(AText); },
                [](const TVerifyDialog &d) { return d.cbSource.Text(); },
                [](TVerifyDialog &d) { return d.OpenTask(); },
                [](TVerifyDialog &d) { d.SetEditStatus(TEditStatus::esChanged); }};
    }

    QString Path(const char *AName) const { return Dir + QLatin1Char('/') + S(AName); }

    QString Write(const char *AName, const char *AText)
    {
        WriteBytes(Path(AName), QByteArray(AText));
        return Path(AName);
    }

    TBackupForm Form;
    TMessageRecorder Messages;
    QString Dir;
    QString Backup; // a folder, so a location in separate files stays as it is
};

TFtpParams SampleFtp()
{
    TFtpParams par;
    ResetFtpParams(par);
    par.Host = S("ftp.example.org");
    par.Port = 2121;
    par.Username = S("ann");
    par.Password = "ftp-secret";
    par.Directory = S("/bk");
    return par;
}

// Every key of a task away from its default: separate files on a server,
// with a fixed password, a mail report and a network account.
void WriteFullTask(TUnicodeIniFile &AIni)
{
    SetVerifyKey(AIni, "VerifyMode", 0);
    SetVerifyKey(AIni, "Directory", QString());
    SetVerifyKey(AIni, "Origin", 0);
    SetVerifyKey(AIni, "Mode", 6);
    SetVerifyKey(AIni, "TimeCount", 42);
    SetVerifyKey(AIni, "Date", S("29.02.2024"));
    SetVerifyKey(AIni, "LogFile", 0x42);
    SetVerifyKey(AIni, "UnCompress", 0);
    SetVerifyKey(AIni, "NoDecrypt", 1);
    SetVerifyKey(AIni, "Password", StoredPasswordText(PasswordToAnsi(S("fixed p\u00e4ssword"))));
    SetVerifyKey(AIni, "BakPrefix", S("old-"));
    SetVerifyKey(AIni, "BakSuffix", S("~%date%"));
    SetVerifyKey(AIni, "SyncPrefix", S("gone-"));
    SetVerifyKey(AIni, "SyncSuffix", S(".del"));
    SetVerifyKey(AIni, "Regular", 1);
    SetVerifyKey(AIni, "FilterMode", 2);
    SetVerifyKey(AIni, "Filter", S("\\.tmp$"));
    SetVerifyKey(AIni, "DriveId", S("Disk?"));
    SetVerifyFtp(AIni, SampleFtp());
    SetVerifyKey(AIni, "SendMail", 2);
    TMailData mail;
    ResetMailData(mail);
    mail.SMTP = S("smtp.example.org");
    mail.Port = 587;
    mail.Username = S("mailer");
    mail.Password = S("mail-secret");
    mail.Recipients = S("ann@example.org");
    SaveMailDataToIni(AIni, S("Mail"), mail);
    AIni.WriteString(S("User"), S("Username"), S("ann"));
    AIni.WriteString(S("User"), S("Password"), StoredPasswordText(PasswordToAnsi(S("net-secret"))));
}

// "dd.mm.yyyy" as the task files now store it, "yyyy-mm-dd".
QString StoredForm(const QString &AShortDate)
{
    return QDate::fromString(AShortDate, QStringLiteral("dd.MM.yyyy")).toString(Qt::ISODate);
}

// The value of a key as the task means it: passwords deciphered (their
// stored text changes with each save).
QString PlainValue(const TMemIniFile &AIni, const QString &ASection, const QString &AKey)
{
    const QString value = AIni.ReadString(ASection, AKey, S("<missing>"));
    if (AKey == S("Password") && !value.isEmpty() && value != S("<missing>"))
        return QString::fromLatin1(PasswordFromStoredText(value).toHex());
    return value;
}

// ---- Task files ----

// A task written by hand loads into the window and is written back with
// the same value for every key of every section.
TEST_F(VerifyTaskFileTest, HandWrittenTaskLoadsIntoWhatItSaves)
{
    struct TCase {
        const char *Name;
        QString Source, Dest;
        TVerifyIniSetup Setup;
    };
    const TCase cases[] = {
        {"separate files on a server", Backup, S("/compare/here"), WriteFullTask},
        {"zip archives per folder", S("/b/root/Drvroot/home/VL-Zip.zip"), S("/home"),
         [](TUnicodeIniFile &ini) {
             SetVerifyKey(ini, "VerifyMode", 1);
             SetVerifyKey(ini, "Directory", S("/b/root"));
             SetVerifyKey(ini, "Origin", 1);
             SetVerifyKey(ini, "Mode", 11);
             SetVerifyKey(ini, "Date", S("13.12.2026"));
         }},
        {"single zip archive", S("/b/all.zip"), S("/home/ann"),
         [](TUnicodeIniFile &ini) {
             SetVerifyKey(ini, "VerifyMode", 2);
             SetVerifyKey(ini, "Directory", QString());
             SetVerifyKey(ini, "Mode", 3);
             SetVerifyKey(ini, "TimeCount", 7);
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString hand = WriteVerifyTask(Path("hand.vfj"), c.Source, c.Dest, c.Setup);
        auto d = NewDialog();
        d->LoadFromFile(hand);
        const QString saved = Path("saved.vfj");
        QFile::remove(saved);
        ASSERT_TRUE(d->SaveToFile(saved));
        const TUnicodeIniFile in = TUnicodeIniFile::CreateForRead(hand);
        const TUnicodeIniFile out = TUnicodeIniFile::CreateForRead(saved);
        for (const QString &section : in.ReadSections()) {
            if (section == S("Unicode"))
                continue;
            for (const QString &key : in.ReadSection(section)) {
                SCOPED_TRACE((section + QLatin1Char('/') + key).toStdString());
                // A date an earlier version wrote in the user's format is
                // written back in the program's.
                EXPECT_EQ(PlainValue(out, section, key), key == S("Date") ? StoredForm(PlainValue(in, section, key))
                                                                          : PlainValue(in, section, key));
            }
        }
    }
}

// What each key of a hand-written task becomes in the window.
TEST_F(VerifyTaskFileTest, LoadedTaskShowsEveryKey)
{
    const QString file = WriteVerifyTask(Path("full.vfj"), Backup, S("/compare/here"), WriteFullTask);
    auto d = NewDialog();
    d->LoadFromFile(file);

    EXPECT_EQ(d->cbSource.Text(), Backup);
    EXPECT_GE(d->cbSource.HistoryList().IndexOf(Backup), 0);
    EXPECT_EQ(d->cbDest.Text(), S("/compare/here"));
    EXPECT_GE(d->cbDest.HistoryList().IndexOf(S("/compare/here")), 0);
    EXPECT_TRUE(d->rbtSelect.Checked());
    EXPECT_FALSE(d->rbtOrigin.Checked());
    EXPECT_EQ(d->VerifyMode, kVerifySeparate);
    EXPECT_TRUE(d->rbSeparate.Checked());
    // 6: "All newer than" in weeks.
    EXPECT_EQ(d->AgeMode, 6);
    EXPECT_TRUE(d->rbAgeNewer.Checked());
    EXPECT_EQ(d->cbUnit.ItemIndex(), 1);
    EXPECT_EQ(d->reCount.Value(), 42);
    EXPECT_EQ(d->dpDate.DateTime(), EncodeDate(2024, 2, 29));
    EXPECT_EQ(d->MaxDate, Today());
    EXPECT_EQ(d->ProtMode, 0x42);
    EXPECT_EQ(d->TaskLogName, S("%taskname%.log"));
    EXPECT_FALSE(d->UnpackCB.Checked());
    EXPECT_TRUE(d->cbDecrypt.Checked());
    EXPECT_EQ(d->DefPwd, S("fixed p\u00e4ssword"));
    EXPECT_EQ(d->bbPassword.Tag(), 1);
    const TSecSelections both{TSecSelection::ssDirs, TSecSelection::ssFiles};
    EXPECT_EQ(d->BakSec.Selection, both);
    EXPECT_EQ(d->BakSec.DirPrefix, S("old-"));
    EXPECT_EQ(d->BakSec.FileSuffix, S("~%date%"));
    EXPECT_EQ(d->SyncSec.Selection, both);
    EXPECT_EQ(d->SyncSec.DirPrefix, S("gone-"));
    EXPECT_EQ(d->SyncSec.FileSuffix, S(".del"));
    EXPECT_EQ(d->lbBakSec.Text(), S("Directories with prefix \"old-\"\nFiles with suffix \"~%date%\""));
    EXPECT_TRUE(d->RFilter.Regular());
    EXPECT_EQ(d->RFilter.Mode(), TFilterMode::fmExclude);
    EXPECT_EQ(d->RFilter.GetFilter(), S("\\.tmp$"));
    EXPECT_EQ(d->DriveIdent, S("Disk?"));
    EXPECT_EQ(d->bbDriveId.Hint(), S("Drive identifier = Disk?"));
    EXPECT_TRUE(d->VfFtp);
    EXPECT_TRUE(d->rbFtp.Checked());
    EXPECT_FALSE(d->rbZipDir.Enabled());
    EXPECT_EQ(d->FtpPar.Host, S("ftp.example.org"));
    EXPECT_EQ(d->FtpPar.Port, 2121);
    EXPECT_EQ(d->FtpPar.Password, QByteArray("ftp-secret"));
    EXPECT_EQ(d->edtFtp.Text(), FtpDestinationUrl(SampleFtp()));
    EXPECT_EQ(d->MailMode, TMailMode::mmError);
    EXPECT_TRUE(d->cbSendMail.Checked());
    EXPECT_EQ(d->MailData.SMTP, S("smtp.example.org"));
    EXPECT_EQ(d->MailData.Password, S("mail-secret"));
    EXPECT_EQ(d->UserAccount, S("ann"));
    EXPECT_EQ(d->UserPwd, S("net-secret"));
    EXPECT_EQ(d->VJobName, file);
    EXPECT_TRUE(d->LoadedTask);
    EXPECT_FALSE(d->LoadingTask);
    EXPECT_EQ(d->EditStatus, TEditStatus::esSaved);
    EXPECT_FALSE(d->bbSave.Enabled());
}

// The file as other programs and older versions read it: UTF-16LE with the
// marker section, [Verify] in its fixed order, passwords only enciphered,
// an older [Global] gone, other sections kept.
TEST_F(VerifyTaskFileTest, SavedFileLayout)
{
    const QString file = Write("layout.vfj", "[Global]\r\nDestination=/old\r\n[Notes]\r\nText=kept\r\n");
    auto d = NewDialog();
    d->LoadFromFile(WriteVerifyTask(Path("full.vfj"), Backup, S("/c"), WriteFullTask));
    ASSERT_TRUE(d->SaveToFile(file));
    EXPECT_TRUE(ReadBytes(file).startsWith("\xFF\xFE"));
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
    EXPECT_EQ(ini.ReadString(S("Unicode"), S("Program"), QString()), S("Velkor"));
    EXPECT_EQ(ini.ReadString(S("Unicode"), S("Version"), QString()), S("6.0.0"));
    EXPECT_FALSE(ini.SectionExists(S("Global")));
    EXPECT_EQ(ini.ReadString(S("Notes"), S("Text"), QString()), S("kept"));
    const QStringList order = {
        S("VerifyMode"), S("Source"),    S("Directory"),  S("DestDir"),    S("Origin"),    S("Mode"),
        S("TimeCount"),  S("Date"),      S("LogFile"),    S("LogName"),    S("UnCompress"), S("NoDecrypt"),
        S("Password"),   S("BakPrefix"), S("BakSuffix"),  S("SyncPrefix"), S("SyncSuffix"), S("Regular"),
        S("FilterMode"), S("Filter"),    S("DriveId"),    S("FtpBackup"),  S("SendMail")};
    EXPECT_EQ(ini.ReadSection(kVerify), order);
    for (const auto &[section, plain] : {std::pair{"Verify", "fixed p\u00e4ssword"}, std::pair{"User", "net-secret"}}) {
        SCOPED_TRACE(section);
        const QString stored = ini.ReadString(S(section), S("Password"), QString());
        EXPECT_FALSE(stored.isEmpty());
        EXPECT_FALSE(stored.contains(S(plain)));
    }
    EXPECT_EQ(ini.ReadString(S("Ftp"), S("Host"), QString()), S("ftp.example.org"));
    EXPECT_EQ(ini.ReadString(S("Mail"), S("SMTP"), QString()), S("smtp.example.org"));
}

// What a task does not hold is not written: no fixed password, no zip
// root folder outside mode 1; the network password is there, empty.
TEST_F(VerifyTaskFileTest, SavedFileLeavesOutWhatIsNotSet)
{
    struct TCase {
        const char *Name;
        int Mode;
        QString Source;
        QString Directory;
    };
    const TCase cases[] = {
        {"separate files", kVerifySeparate, S("/b"), QString()},
        {"zip archives per folder", kVerifyZipPerDir, S("/b/root/x.zip"), S("/b/root")},
        {"single zip archive", kVerifySingleZip, S("/b/x.zip"), QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto d = NewDialog();
        d->cbSource.SetText(c.Source);
        d->ZipBase = S("/b/root");
        d->SetVerifyMode(c.Mode, true);
        const QString file = Path("clear.vfj");
        QFile::remove(file);
        ASSERT_TRUE(d->SaveToFile(file));
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
        EXPECT_EQ(ini.ReadString(kVerify, S("Directory"), S("<missing>")), c.Directory);
        EXPECT_EQ(ini.ReadInteger(kVerify, S("VerifyMode"), -1), c.Mode);
        EXPECT_FALSE(ini.ValueExists(kVerify, S("Password")));
        EXPECT_EQ(ini.ReadString(S("User"), S("Password"), S("<missing>")), QString());
    }
}

// A task without keys (a missing file too) takes each key's default,
// whatever the window held before.
TEST_F(VerifyTaskFileTest, MissingKeysTakeTheirDefaults)
{
    for (const char *text : std::initializer_list<const char *>{"", "[Verify]\r\n", nullptr}) {
        SCOPED_TRACE(text ? text : "missing file");
        const QString file = Path("empty.vfj");
        QFile::remove(file);
        if (text)
            Write("empty.vfj", text);
        auto d = NewDialog();
        d->cbSource.SetText(S("/mine"));
        d->DefPwd = S("window password");
        d->ProtMode = 0x45;
        d->UnpackCB.SetChecked(false);
        d->cbDecrypt.SetChecked(true);
        d->DriveIdent = S("Own?");
        d->FtpPar.Host = S("own.example.org");
        d->MailMode = TMailMode::mmAlways;
        d->cbSendMail.SetChecked(true);
        d->UserAccount = S("bob");
        d->UserPwd = S("bob-pw");
        d->dpDate.SetDateTime(EncodeDate(2001, 1, 1));
        d->RFilter.SetMode(TFilterMode::fmInclude);
        d->RFilter.SetFilter(S("*.doc"));
        d->LoadFromFile(file);

        EXPECT_EQ(d->VerifyMode, kVerifySeparate);
        EXPECT_TRUE(d->cbSource.Text().isEmpty());
        EXPECT_TRUE(d->cbDest.Text().isEmpty());
        EXPECT_TRUE(d->ZipBase.isEmpty());
        EXPECT_TRUE(d->rbtOrigin.Checked());
        EXPECT_EQ(d->AgeMode, 0);
        EXPECT_TRUE(d->rbAgeAll.Checked());
        EXPECT_EQ(d->reCount.Value(), 1); // 0 is below the count's range
        EXPECT_EQ(d->dpDate.DateTime(), Today());
        EXPECT_EQ(d->ProtMode, 5);
        EXPECT_TRUE(d->TaskLogName.isEmpty());
        EXPECT_TRUE(d->UnpackCB.Checked());
        EXPECT_FALSE(d->cbDecrypt.Checked());
        EXPECT_TRUE(d->DefPwd.isEmpty());
        EXPECT_EQ(d->bbPassword.Tag(), 0);
        EXPECT_EQ(d->BakSec.DirPrefix, S("$bak-"));
        EXPECT_EQ(d->BakSec.FileSuffix, S(".bak"));
        EXPECT_EQ(d->SyncSec.DirPrefix, S("$sync-"));
        EXPECT_EQ(d->SyncSec.FileSuffix, S(".sync"));
        EXPECT_FALSE(d->RFilter.Regular());
        EXPECT_EQ(d->RFilter.Mode(), TFilterMode::fmOff);
        // Every name, in the form a file-name filter keeps its masks.
        EXPECT_EQ(d->RFilter.GetFilter(), S("*.*"));
        EXPECT_EQ(d->DriveIdent, S("Own?"));
        EXPECT_FALSE(d->VfFtp);
        EXPECT_TRUE(d->rbLocal.Checked());
        EXPECT_TRUE(d->FtpPar.Host.isEmpty());
        EXPECT_EQ(d->MailMode, TMailMode::mmNone);
        EXPECT_FALSE(d->cbSendMail.Checked());
        EXPECT_TRUE(d->UserAccount.isEmpty());
        EXPECT_TRUE(d->UserPwd.isEmpty());
        EXPECT_TRUE(d->LoadedTask);
        EXPECT_EQ(d->EditStatus, TEditStatus::esSaved);
    }
}

// Files written by hand or by older versions: each key's range and
// fallback.
TEST_F(VerifyTaskFileTest, ReadingEdgeCases)
{
    struct TCase {
        const char *Name;
        const char *Text;
        std::function<void(TVerifyDialog &)> Check;
    };
    const TCase cases[] = {
        {"zip mode with a folder", "[Verify]\r\nSource=/b/folder\r\nVerifyMode=1\r\n",
         [](TVerifyDialog &d) {
             EXPECT_EQ(d.VerifyMode, kVerifySeparate);
             EXPECT_TRUE(d.rbSeparate.Checked());
         }},
        // The program always writes Origin: a compare folder without it
        // is the folder to compare with.
        {"a compare folder without Origin", "[Verify]\r\nSource=/b/folder\r\nDestDir=/cmp\r\n",
         [](TVerifyDialog &d) {
             EXPECT_TRUE(d.rbtSelect.Checked());
             EXPECT_FALSE(d.rbtOrigin.Checked());
             EXPECT_EQ(d.cbDest.Text(), S("/cmp"));
         }},
        {"a compare folder with Origin=1", "[Verify]\r\nSource=/b/folder\r\nDestDir=/cmp\r\nOrigin=1\r\n",
         [](TVerifyDialog &d) { EXPECT_TRUE(d.rbtOrigin.Checked()); }},
        {"an empty compare folder without Origin", "[Verify]\r\nSource=/b/folder\r\nDestDir=\r\n",
         [](TVerifyDialog &d) { EXPECT_TRUE(d.rbtOrigin.Checked()); }},
        {"zip mode with an archive", "[Verify]\r\nSource=/b/set.ZIP\r\nVerifyMode=2\r\nOrigin=1\r\n",
         [](TVerifyDialog &d) {
             EXPECT_EQ(d.VerifyMode, kVerifySingleZip);
             EXPECT_TRUE(d.rbtSelect.Checked());
             EXPECT_FALSE(d.rbtOrigin.Visible());
             EXPECT_FALSE(d.cbDecrypt.Visible());
         }},
        {"archives per folder against their sources", "[Verify]\r\nSource=/b/set.zip\r\nVerifyMode=1\r\nOrigin=1\r\n",
         [](TVerifyDialog &d) {
             EXPECT_EQ(d.VerifyMode, kVerifyZipPerDir);
             EXPECT_TRUE(d.rbtOrigin.Checked());
         }},
        // The drive of the backup is not mounted now: its dotted folder
        // name stays as the task has it.
        {"backup folder with a dot, not there now", "[Verify]\r\nSource=/nowhere/backup.2024\r\nVerifyMode=0\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.cbSource.Text(), S("/nowhere/backup.2024")); }},
        {"zip name in the separate-files form", "[Verify]\r\nSource=/nowhere/set.zip\r\nVerifyMode=0\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.cbSource.Text(), S("/nowhere")); }},
        {"zip mode on a server", "[Verify]\r\nSource=/b/set.zip\r\nVerifyMode=2\r\nFtpBackup=1\r\n",
         [](TVerifyDialog &d) {
             EXPECT_TRUE(d.VfFtp);
             EXPECT_EQ(d.VerifyMode, kVerifySeparate);
         }},
        {"unknown verify mode", "[Verify]\r\nSource=/b/set.zip\r\nVerifyMode=7\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.VerifyMode, kVerifySeparate); }},
        {"archive path in separate files", "[Verify]\r\nSource=/b/set/VL-Zip.zip\r\nVerifyMode=0\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.cbSource.Text(), S("/b/set")); }},
        {"zip mode drops no decryption", "[Verify]\r\nSource=/b/set.zip\r\nVerifyMode=1\r\nNoDecrypt=1\r\n",
         [](TVerifyDialog &d) { EXPECT_FALSE(d.cbDecrypt.Checked()); }},
        {"age choice out of range", "[Verify]\r\nMode=12\r\n", [](TVerifyDialog &d) { EXPECT_EQ(d.AgeMode, 0); }},
        {"age in years", "[Verify]\r\nMode=9\r\n",
         [](TVerifyDialog &d) {
             EXPECT_TRUE(d.rbAgeOlder.Checked());
             EXPECT_EQ(d.cbUnit.ItemIndex(), 3);
             EXPECT_EQ(d.reCount.Hint(), S("Enter number of years"));
         }},
        {"count above range", "[Verify]\r\nTimeCount=5000\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.reCount.Value(), 999); }},
        {"date", "[Verify]\r\nDate=01.03.2024\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.dpDate.DateTime(), EncodeDate(2024, 3, 1)); }},
        {"impossible date", "[Verify]\r\nDate=31.02.2024\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.dpDate.DateTime(), Today()); }},
        {"date of the program's form", "[Verify]\r\nDate=2024-03-01\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.dpDate.DateTime(), EncodeDate(2024, 3, 1)); }},
        {"mail without a server", "[Verify]\r\nSendMail=1\r\n[Mail]\r\nRecipients=a@b.org\r\n",
         [](TVerifyDialog &d) {
             EXPECT_EQ(d.MailMode, TMailMode::mmNone);
             EXPECT_FALSE(d.cbSendMail.Checked());
         }},
        {"network password without a user", "[User]\r\nUsername=\r\nPassword=0123456789\r\n",
         [](TVerifyDialog &d) {
             EXPECT_TRUE(d.UserAccount.isEmpty());
             EXPECT_TRUE(d.UserPwd.isEmpty());
         }},
        {"user without a password", "[User]\r\nUsername=ann\r\n",
         [](TVerifyDialog &d) {
             EXPECT_EQ(d.UserAccount, S("ann"));
             EXPECT_TRUE(d.UserPwd.isEmpty());
         }},
        {"drive identifier without placeholder", "[Verify]\r\nDriveId=Disk\r\n",
         [](TVerifyDialog &d) {
             EXPECT_EQ(d.DriveIdent, S("Disk?"));
             EXPECT_EQ(d.bbDriveId.Hint(), S("Drive identifier = Disk?"));
         }},
        {"drive identifier with a path", "[Verify]\r\nDriveId=../x?\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.DriveIdent, S("Drv?")); }},
        {"regular expression without text", "[Verify]\r\nRegular=1\r\nFilterMode=1\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.RFilter.GetFilter(), S(".")); }},
        {"invalid expression", "[Verify]\r\nRegular=1\r\nFilterMode=1\r\nFilter=(\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.RFilter.GetFilter(), S(".")); }},
        {"unknown filter mode", "[Verify]\r\nFilterMode=9\r\nFilter=*.doc\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.RFilter.Mode(), TFilterMode::fmOff); }},
        {"older global section ignored", "[Global]\r\nDestination=/old\r\n[Verify]\r\nSource=/b\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.cbSource.Text(), S("/b")); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto d = NewDialog();
        d->LoadFromFile(Write("edge.vfj", c.Text));
        c.Check(*d);
    }
}

// A task file that cannot be read: a clear error, and the window as it was.
TEST_F(VerifyTaskFileTest, UnreadableTaskFileChangesNothing)
{
    ForEachUnreadableTaskFile(Dir, S("vfj"), "[Verify]\r\nSource=/other\r\n", [&](const QString &AFile) {
        TFileDialogs files;
        files.OpenNames = {AFile};
        auto d = NewDialog();
        d->cbSource.SetText(S("/mine"));
        d->DefPwd = S("mine");
        d->SetEditStatus(TEditStatus::esNew);
        Messages.Texts.clear();
        EXPECT_FALSE(d->OpenTask());
        ASSERT_EQ(Messages.Texts.size(), 1);
        EXPECT_TRUE(Messages.Texts[0].contains(AFile));
        EXPECT_EQ(d->cbSource.Text(), S("/mine"));
        EXPECT_EQ(d->DefPwd, S("mine"));
        EXPECT_FALSE(d->LoadedTask);
        EXPECT_TRUE(d->VJobName.isEmpty());
        EXPECT_EQ(d->EditStatus, TEditStatus::esNew);
        EXPECT_EQ(d->Caption, WindowCaption(S("Verify backed-up files"), QString()));
    });
}

// ---- Saving ----

// A save that fails keeps the task changed and its previous file, so the
// save question keeps the window open.
TEST_F(VerifyTaskFileTest, FailedSaveKeepsTheTaskChanged)
{
    auto d = NewDialog();
    d->cbSource.SetText(S("/first"));
    RunFailedSave({[&](const QString &AFile) { return d->SaveToFile(AFile); },
                   [&] {
                       d->cbSource.SetText(S("/changed"));
                       d->SetEditStatus(TEditStatus::esChanged);
                   },
                   [&] { d->SaveClick(); }, [&] { return d->SaveTaskAs(); }, [&] { return d->ConfirmSaveChanges(); },
                   [&] { return d->EditStatus; }, [&] { return d->bbSave.Enabled(); }, [&] { return d->VJobName; },
                   [&] { return d->Caption; }},
                  Messages, S("vfj"));
}

// A new task that could not be written stays unsaved and unloaded.
TEST_F(VerifyTaskFileTest, FailedSaveOfANewTask)
{
    RunFailedSaveOfANewTask(Kind(), Messages, S("vfj"));
}

TEST_F(VerifyTaskFileTest, SaveQuestion)
{
    std::unique_ptr<TVerifyDialog> d;
    const TSaveQuestionWindow window{[&](TEditStatus AStatus, bool ANamed, const QString &AFile) {
                                         d = NewDialog();
                                         d->cbSource.SetText(S("/q"));
                                         if (ANamed)
                                             d->VJobName = AFile;
                                         d->SetEditStatus(AStatus);
                                     },
                                     [&] { return d->ConfirmSaveChanges(); }, [&] { return d->EditStatus; }};
    RunSaveQuestionCases(window, Messages, Path("Query.vfj"), S("Save verify task?"));
}

TEST_F(VerifyTaskFileTest, LoadAndSaveDialogs)
{
    const TTaskKindTexts texts{S("vfj"), WindowCaption(S("Verify backed-up files"), S("Weekly")),
                               S("Save verify task"), S("Load verify task"),
                               S("Verify tasks|*.vfj|all|*.*")};
    RunLoadAndSaveDialogs(Kind(), texts, Dir);
}

// ---- The window's own settings ----

TEST_F(VerifyTaskFileTest, SettingsFileRoundTrip)
{
    const QString iniName = Path("Velkor.ini");
    WriteBytes(iniName, "[Config]\r\nDriveId=Drv?\r\n[Verify]\r\nLogFile=3\r\nOrigin=0\r\n");
    {
        auto d = NewDialog(iniName);
        d->cbSource.SetText(S("/b/set.zip"));
        d->SetVerifyMode(kVerifySingleZip, true);
        d->cbDest.SetText(S("/compare"));
        d->SetAgeMode(7, true);
        d->reCount.SetValue(12);
        d->dpDate.SetDateTime(EncodeDate(2024, 2, 29));
        d->UnpackCB.SetChecked(false);
        d->BakSec.DirPrefix = S("old-");
        d->SyncSec.FileSuffix = S(".del");
        d->DriveIdent = S("Disk?");
        d->ProtMode = 0x42;
        for (int i = 0; i < 60; ++i)
            d->cbSource.AddItem(S("/s%1").arg(i));
        d->cbSource.SetText(S("/b/set.zip"));
        d->cbDest.AddItem(S("/compare"));
        d->SaveToIni();
    }
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
    EXPECT_EQ(ini.ReadString(S("Config"), S("DriveId"), QString()), S("Drv?"));
    const QStringList keys = {S("Source"),     S("DestDir"),    S("Mode"),      S("TimeCount"),
                              S("Date"),       S("VerifyMode"), S("UnCompress"), S("NoDecrypt"),
                              S("BakPrefix"),  S("BakSuffix"),  S("SyncPrefix"), S("SyncSuffix"),
                              S("DriveId")};
    EXPECT_EQ(ini.ReadSection(kVerify), keys);
    EXPECT_EQ(ini.ReadString(kVerify, S("Mode"), QString()), S("7"));
    EXPECT_EQ(ini.ReadString(kVerify, S("Date"), QString()), S("2024-02-29"));
    EXPECT_EQ(ini.ReadString(kVerify, S("DriveId"), QString()), S("Disk?"));
    EXPECT_EQ(ini.ReadString(S("VSource"), S("History0"), QString()), S("/s59"));
    EXPECT_TRUE(ini.ValueExists(S("VSource"), S("History49")));
    EXPECT_FALSE(ini.ValueExists(S("VSource"), S("History50")));
    EXPECT_EQ(ini.ReadString(S("VDestination"), S("History0"), QString()), S("/compare"));

    auto d = NewDialog(iniName);
    EXPECT_EQ(d->FIniName, iniName);
    EXPECT_EQ(d->cbSource.Text(), S("/b/set.zip"));
    EXPECT_EQ(d->cbSource.HistoryList().IndexOf(S("/b/set.zip")), 0);
    EXPECT_EQ(d->cbSource.HistoryList().Count(), 50);
    EXPECT_EQ(d->cbDest.Text(), S("/compare"));
    EXPECT_EQ(d->VerifyMode, kVerifySingleZip);
    EXPECT_EQ(d->reCount.Value(), 12);
    EXPECT_EQ(d->dpDate.DateTime(), EncodeDate(2024, 2, 29));
    EXPECT_FALSE(d->UnpackCB.Checked());
    EXPECT_EQ(d->BakSec.DirPrefix, S("old-"));
    EXPECT_EQ(d->SyncSec.FileSuffix, S(".del"));
    EXPECT_EQ(d->BakSec.FileSuffix, S(".bak"));
    // Each session starts with all files, no log and the program's drive
    // mask, whatever was saved; a single archive is compared with a
    // selected folder.
    EXPECT_EQ(d->AgeMode, 0);
    EXPECT_EQ(d->ProtMode, 0);
    EXPECT_EQ(d->DriveIdent, S("Drv?"));
    EXPECT_TRUE(d->rbtSelect.Checked());
    EXPECT_TRUE(d->ZipBase.isEmpty());
}

TEST_F(VerifyTaskFileTest, SettingsFileEdgeCases)
{
    struct TCase {
        const char *Name;
        const char *Text;
        std::function<void(TVerifyDialog &)> Check;
    };
    const TCase cases[] = {
        {"zip mode with a folder", "[Verify]\r\nSource=/b\r\nVerifyMode=2\r\n",
         [](TVerifyDialog &d) {
             EXPECT_EQ(d.VerifyMode, kVerifySeparate);
             EXPECT_TRUE(d.rbtOrigin.Checked());
         }},
        {"archives per folder against their sources", "[Verify]\r\nSource=/b/set.zip\r\nVerifyMode=1\r\n",
         [](TVerifyDialog &d) {
             EXPECT_EQ(d.VerifyMode, kVerifyZipPerDir);
             EXPECT_TRUE(d.rbtOrigin.Checked());
             EXPECT_FALSE(d.cbDecrypt.Visible());
         }},
        {"unreadable date", "[Verify]\r\nDate=someday\r\n",
         [](TVerifyDialog &d) { EXPECT_EQ(d.dpDate.DateTime(), Today()); }},
        {"no section", "[Config]\r\n",
         [](TVerifyDialog &d) {
             EXPECT_TRUE(d.UnpackCB.Checked());
             EXPECT_FALSE(d.cbDecrypt.Checked());
             EXPECT_EQ(d.BakSec.DirPrefix, S("$bak-"));
             EXPECT_EQ(d.SyncSec.DirPrefix, S("$sync-"));
             EXPECT_EQ(d.dpDate.DateTime(), Today());
             EXPECT_TRUE(d.cbSource.Text().isEmpty());
         }},
        {"no decryption", "[Verify]\r\nNoDecrypt=1\r\n", [](TVerifyDialog &d) { EXPECT_TRUE(d.cbDecrypt.Checked()); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto d = NewDialog(Write("edge.ini", c.Text));
        c.Check(*d);
        d->FIniName.clear(); // the file stays as written for the next row
    }
}

// A settings file that cannot be written: the system's message, the file
// as it was.
TEST_F(VerifyTaskFileTest, UnwritableSettingsFile)
{
    RunUnwritableSettingsFile<TVerifyDialog>(Kind(), Messages, "[Verify]\r\nSource=/before\r\n",
                                           [](TVerifyDialog &d) { d.cbSource.SetText(S("/after")); });
}

// ---- Loaded tasks and the window's own settings ----

// Loading tasks (also a second one over the first) and closing brings the
// window's own settings back, so a task never becomes the saved settings.
TEST_F(VerifyTaskFileTest, OwnSettingsSurviveLoadedTasks)
{
    const QString iniName = Path("Velkor.ini");
    const QString first = WriteVerifyTask(Path("first.vfj"), Backup, S("/c"), WriteFullTask);
    const QString second = Write("second.vfj", "[Verify]\r\nSource=/second/set.zip\r\nVerifyMode=1\r\n"
                                               "Directory=/second\r\nDriveId=Other?\r\nLogFile=3\r\n");
    auto d = NewDialog(iniName);
    d->cbSource.SetText(S("/interactive/set.zip"));
    d->ZipBase = S("/interactive");
    d->SetVerifyMode(kVerifyZipPerDir, true);
    d->cbDest.SetText(S("/dest"));
    d->rbtSelect.SetChecked(true);
    d->SetAgeMode(4, true);
    d->reCount.SetValue(4);
    d->dpDate.SetDateTime(EncodeDate(2023, 5, 6));
    d->RFilter.SetMode(TFilterMode::fmInclude);
    d->RFilter.SetFilter(S("*.doc"));
    d->ProtMode = 1;
    d->FtpPar.Host = S("own.example.org");
    d->BakSec.DirPrefix = S("mine-");

    d->LoadFromFile(first);
    EXPECT_EQ(d->cbSource.Text(), Backup);
    d->LoadFromFile(second);
    EXPECT_EQ(d->VerifyMode, kVerifyZipPerDir);
    EXPECT_EQ(d->ZipBase, S("/second"));
    d->RestoreOptions();

    EXPECT_EQ(d->cbSource.Text(), S("/interactive/set.zip"));
    EXPECT_EQ(d->ZipBase, S("/interactive"));
    EXPECT_EQ(d->VerifyMode, kVerifyZipPerDir);
    EXPECT_EQ(d->cbDest.Text(), S("/dest"));
    EXPECT_TRUE(d->rbtSelect.Checked());
    EXPECT_EQ(d->AgeMode, 4);
    EXPECT_EQ(d->reCount.Value(), 4);
    EXPECT_EQ(d->dpDate.DateTime(), EncodeDate(2023, 5, 6));
    EXPECT_TRUE(d->UnpackCB.Checked());
    EXPECT_FALSE(d->cbDecrypt.Checked());
    EXPECT_EQ(d->RFilter.Mode(), TFilterMode::fmInclude);
    EXPECT_EQ(d->RFilter.GetFilter(), S("*.doc"));
    EXPECT_EQ(d->DriveIdent, S("Drv?"));
    EXPECT_EQ(d->bbDriveId.Hint(), S("Drive identifier = Drv?"));
    EXPECT_EQ(d->ProtMode, 1);
    EXPECT_EQ(d->FtpPar.Host, S("own.example.org"));
    EXPECT_FALSE(d->VfFtp);
    EXPECT_TRUE(d->rbLocal.Checked());
    EXPECT_EQ(d->BakSec.DirPrefix, S("mine-"));
    // What only the task held is gone.
    EXPECT_TRUE(d->DefPwd.isEmpty());
    EXPECT_EQ(d->bbPassword.Tag(), 0);
    EXPECT_EQ(d->MailMode, TMailMode::mmNone);
    EXPECT_FALSE(d->cbSendMail.Checked());
    EXPECT_FALSE(d->LoadedTask);
    EXPECT_EQ(d->Caption, WindowCaption(S("Verify backed-up files"), QString()));

    d->SaveToIni();
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(iniName);
    EXPECT_EQ(ini.ReadString(kVerify, S("Source"), QString()), S("/interactive/set.zip"));
    EXPECT_EQ(ini.ReadString(kVerify, S("DriveId"), QString()), S("Drv?"));
    d->FIniName.clear();
}

// A task saved from the window's own settings: closing puts back what the
// window showed when it was saved.
TEST_F(VerifyTaskFileTest, ClosingAfterSavingANewTaskKeepsTheOwnSettings)
{
    auto d = NewDialog();
    d->cbSource.SetText(Backup);
    d->cbDest.SetText(S("/own/dest"));
    d->DriveIdent = S("Disk?");
    ASSERT_TRUE(d->SaveToFile(Path("new.vfj")));
    EXPECT_TRUE(d->LoadedTask);
    d->cbSource.SetText(S("/edited/after/saving"));
    d->RestoreOptions();
    EXPECT_EQ(d->cbSource.Text(), Backup);
    EXPECT_EQ(d->cbDest.Text(), S("/own/dest"));
    EXPECT_EQ(d->DriveIdent, S("Disk?"));
    EXPECT_FALSE(d->LoadedTask);
}

// ---- Control rules a loaded task relies on ----

TEST_F(VerifyTaskFileTest, VerifyModeControls)
{
    struct TCase {
        int Mode;
        bool Folders, Separate;
    };
    for (const TCase &c : {TCase{kVerifySeparate, true, true}, TCase{kVerifyZipPerDir, true, false},
                           TCase{kVerifySingleZip, false, false}}) {
        SCOPED_TRACE(c.Mode);
        auto d = NewDialog();
        d->cbSource.SetText(S("/b/set.zip"));
        d->cbDecrypt.SetChecked(true);
        d->SetEditStatus(TEditStatus::esSaved);
        d->SetVerifyMode(c.Mode, false);
        EXPECT_EQ(d->VerifyMode, c.Mode);
        EXPECT_TRUE((c.Mode == kVerifySeparate ? d->rbSeparate : c.Mode == kVerifyZipPerDir ? d->rbZipDir : d->rbZipSingle)
                        .Checked());
        EXPECT_EQ(d->rbtOrigin.Visible(), c.Folders);
        EXPECT_EQ(d->rbtSelect.Visible(), c.Folders);
        EXPECT_EQ(d->UnpackCB.Visible(), c.Separate);
        EXPECT_EQ(d->cbDecrypt.Visible(), c.Separate);
        EXPECT_EQ(d->cbDecrypt.Checked(), c.Separate);
        EXPECT_EQ(d->gbSecCopies.Visible(), c.Separate);
        EXPECT_EQ(d->rbFtp.Enabled(), c.Separate);
        EXPECT_EQ(d->bbSelSource.Tag(), c.Separate ? 0 : 1);
        // Zip modes compare with a selected folder; separate files lie in
        // the archive's folder.
        EXPECT_EQ(d->rbtSelect.Checked(), !c.Separate);
        EXPECT_EQ(d->cbSource.Text(), c.Separate ? S("/b") : S("/b/set.zip"));
        EXPECT_EQ(d->EditStatus, TEditStatus::esChanged);
        EXPECT_TRUE(d->bbSave.Enabled());
    }
}

// The FTP location of a shown window asks for the server first; a
// cancelled dialog leaves the local location.
TEST_F(VerifyTaskFileTest, FtpSourceFollowsTheSettingsDialog)
{
    struct TViews : TFileDialogs {
        bool Ok = false;
        int Asked = 0;
        void ExecuteFtp(TFtpDialog &D) override
        {
            ++Asked;
            D.cbServer.SetText(S("ftp.example.org"));
            D.cbUser.SetText(S("ann"));
            D.cbDir.SetText(S("backup"));
            (Ok ? D.OKBtn : D.CancelBtn).UserClick();
        }
    };
    struct TCase {
        const char *Name;
        bool Visible, Ok;
        bool Ftp;
        int Asked;
    };
    const TCase cases[] = {
        {"cancelled", true, false, false, 1},
        {"confirmed", true, true, true, 1},
        {"hidden window", false, false, true, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TViews views;
        views.Ok = c.Ok;
        auto d = NewDialog();
        d->FtpPar.Host = S("ftp.example.org");
        d->Visible = c.Visible;
        EXPECT_EQ(d->SetFtpSource(true), c.Ftp);
        EXPECT_EQ(views.Asked, c.Asked);
        EXPECT_EQ(d->VfFtp, c.Ftp);
        EXPECT_EQ(d->rbFtp.Checked(), c.Ftp);
        EXPECT_EQ(d->rbLocal.Checked(), !c.Ftp);
        EXPECT_EQ(d->pcLocation.ActivePage(), c.Ftp ? 1 : 0);
        EXPECT_EQ(d->rbZipDir.Enabled(), !c.Ftp);
        EXPECT_EQ(d->rbZipSingle.Enabled(), !c.Ftp);
        EXPECT_EQ(d->gbSecCopies.Visible(), !c.Ftp);
        if (c.Ftp) {
            EXPECT_TRUE(d->edtFtp.Text().contains(S("ftp.example.org")));
        }
        d->Visible = false;
    }
}

} // namespace
