// The backup task file: exact layout, round trips of its keys, the older
// keys still read, statistics written back after a run, and damaged files.
#include "backup/editor/BackupForm.h"
#include "backup/run/RunContext.h"
#include "common/CutTaskFiles.h"
#include "common/TestUtils.h"
#include "core/DateTime.h"
#include "core/Exceptions.h"
#include "core/FormatSettings.h"
#include "core/IniFile.h"
#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "core/Settings.h"
#include "core/TaskFileCheck.h"
#include "core/TextEncoding.h"
#include "engine/PasswordCipher.h"
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace vl;
using namespace vl::test;

namespace {

// Takes the place of the dialogs: every text that would be shown is recorded and the call returns
// at once with what QuietAnswer picks, so a test can't block on a window. Tests read Shown
// afterwards to see whether something was reported and what it said.
class TRecordingMessages : public IMessageService {
public:
    TModalResult ShowMessageForm(QPoint, const QString &AHint, int32_t, TMsgDialogType DlgType, TMsgDlgBtn,
                                 TDefaultMonitor) override
    {
        Shown.append(AHint);
        return QuietAnswer(DlgType);
    }
    TModalResult PositionedMessageDlg(const QString &, const QString &AMsg, TMsgDlgType, TMsgDlgButtons Buttons,
                                      TMsgDlgBtn, QPoint, int32_t, TDefaultMonitor) override
    {
        // Only the message text is kept. The first string of the call is dropped, so one dialog
        // adds exactly one entry and tests can count dialogs by the size of Shown.
        Shown.append(AMsg);
        return QuietAnswer(Buttons);
    }
    void ShowTextWindow(const QString &, const QString &AText, int32_t) override { Shown.append(AText); }
    // Texts in the order they were shown. Nothing empties the list between two steps of a test, so
    // a test that counts messages clears it just before the step it looks at.
    QStringList Shown;
};

QStringList L(std::initializer_list<const char *> AItems)
{
    QStringList out;
    for (const char *item : AItems)
        out.append(QString::fromUtf8(item));
    return out;
}

QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// The key for the ciphered values the tests put into task files. It has to be the one the program
// deciphers with: the hand-written task stores "fixed" enciphered with it and expects to find that
// plain text in CryptPwd after loading.
QByteArray Key()
{
    return HexToCipherKey(kCipherKeyLiteral);
}

// A key to write (Value nullptr: delete it) or to expect (nullptr: absent).
struct TKV {
    const char *Section;
    const char *Key;
    // An empty string is different from nullptr here: it means a key that is present without text,
    // as in {"Global", "Password", ""}, and it must not be deleted or expected as absent.
    const char *Value;
};

// Pins down the global state that finds its way into a task file (settings, date formats, program
// version) and gives each test two fresh folders. gtest builds a new fixture object per test, so
// what one test changes in the global state is overwritten by the next SetUp.
class TaskFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults come first because the lines below change single fields only. Without this
        // call, fields not named here would keep whatever an earlier test left in VlSettings.
        SetDefaultSettings(VlSettings);
        // The fallback for the drive id. The round trip cases expect "Drv?" again when the key is
        // missing or holds a path part such as "..".
        VlSettings.OtherSettings.DefDriveId = QStringLiteral("Drv?");
        // Given unsorted on purpose: the file is expected to hold the list sorted, as
        // NoCompTypes=jpg,zip.
        VlSettings.CopySettings.NoCompress = QStringLiteral("zip,jpg");
        VlSettings.CopySettings.CompMode = 0;
        VlSettings.CopySettings.BufferSize = 262144;
        VlSettings.CopySettings.FTPBufferSize = 65536;
        // 0x142 is 322, while the layout test expects LogFile=66, which is 0x42. The bit 0x100 of
        // this setting is therefore not part of what a new task stores.
        VlSettings.LogSettings.LogMode = 0x142;
        // Day before month, with dots. The tests rely on it where files hold dates in the user's
        // format: "01.02.2020" has to load as 1 February, not as 2 January. The settings hold for
        // the whole process, and TimeFilterDatesReadUnderEveryFormat leaves others behind, so they
        // are set anew for each test.
        TFormatSettings fs = TFormatSettings::Invariant();
        fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
        fs.DateSeparator = QLatin1Char('.');
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
        fs.TimeSeparator = QLatin1Char(':');
        SetFormatSettings(fs);
        // Written to the file as Version=6.0.0 in [Unicode]. The layout test and the statistics
        // tests compare it literally.
        ProgramInfo.Version = QStringLiteral("6.0.0");
        // The service is a member of the fixture and only its address is handed over, so TearDown
        // has to take it back before the fixture is destroyed.
        SetMessageService(&Messages);
        // The task files go to Dir and the source folder lies elsewhere. Several tests list Dir
        // and expect nothing but the task file in it, so logs and helper files are also kept out
        // of it.
        Dir = MakeTempDir(QStringLiteral("task"));
        Src = MakeTempDir(QStringLiteral("src"));
    }
    // Runs before the members are destroyed, so no code can reach Messages through a pointer that
    // has become stale.
    void TearDown() override { SetMessageService(nullptr); }

    // Adds an entry straight to the form's list, without the dialogs. Such an entry has no section
    // in any file yet; it gets one at the next SaveTask.
    static void AddSource(TBackupForm &F, const QString &APath)
    {
        // The entry is built from the form's current NewPeriod, so a caller that wants certain
        // filter dates must set them before this call. Changing NewPeriod is how SaveNewTask gets
        // its fixed dates into the entry.
        TExtensionList l(F.NewPeriod, TSubDirMode::sdmNormal);
        l.VPath = APath;
        l.SPath = APath;
        l.IsAvailable = true;
        // The entry is moved into the list, so l must not be used after this. Tests that want to
        // change it go through SelectedDirBox.Objects().
        F.SelectedDirBox.Add(APath, std::move(l));
    }

    // A new task with one source and fixed dates, saved as Name.
    QString SaveNewTask(const QString &Name)
    {
        TBackupForm f;
        f.InitNewTask();
        // These dates have to be set before AddSource, which passes NewPeriod on to the entry.
        // They show up in the file as DateFrom=2021-03-04 and DateTo=2025-03-04, whatever day the
        // test runs on.
        f.NewPeriod.Dat1 = EncodeDate(2021, 3, 4);
        f.NewPeriod.Dat2 = EncodeDate(2025, 3, 4);
        f.BuZiel.SetText(QStringLiteral("/srv/velkor-dest"));
        AddSource(f, Src);
        const QString file = Dir + QLatin1Char('/') + Name;
        // An EXPECT, because the ASSERT macros return without a value and can't be used in a
        // function that returns a string. A failed save is recorded and the path is still handed
        // back, so the caller fails later as well.
        EXPECT_TRUE(f.SaveTask(file));
        return file;
    }

    // Writes the texts as the file is to hold them.
    static void Apply(const QString &AFile, const std::vector<TKV> &AKeys)
    {
        TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(AFile, false);
        for (const TKV &kv : AKeys) {
            // The raw text is written, with no conversion of quotes. The note case needs that: say
            // "hi" #1 has to reach the file with real quotes to show that a load and a save turn
            // them into say #hi# #1.
            if (kv.Value)
                ini.WriteStoredText(QString::fromUtf8(kv.Section), QString::fromUtf8(kv.Key), QString::fromUtf8(kv.Value));
            else
                ini.DeleteKey(QString::fromUtf8(kv.Section), QString::fromUtf8(kv.Key));
        }
        ini.Save();
    }

    // Lives as long as the fixture, which covers the time between SetUp and TearDown in which the
    // program may call it.
    TRecordingMessages Messages;
    QString Dir;
    // An existing, empty folder. Tests whose files name subfolders of it must create these before
    // loading, since a mark for a missing folder is dropped.
    QString Src;
};

QStringList Lines(const QString &AFile, const QString &ASection)
{
    // Opens the file anew on each call, so the result is what is on disk and not what a form still
    // holds. The lines come in file order; callers for whom the order doesn't matter sort them.
    return TMemIniFile(AFile).ReadSectionValues(ASection);
}

// The text the file holds.
QString Value(const QString &AFile, const char *ASection, const char *AKey)
{
    // The fallback text tells a missing key from an empty one, which would both read as ""
    // otherwise. KeysRoundTrip turns an expected nullptr into the same text, so both sides must
    // change together.
    return TMemIniFile(AFile).ReadStoredText(QString::fromUtf8(ASection), QString::fromUtf8(AKey), QStringLiteral("<absent>"));
}

} // namespace

// The layout others read: UTF-16LE with its mark, [Unicode] first, the
// [Global] keys in their fixed order, the Dir sections last.
TEST_F(TaskFileTest, NewTaskIsWrittenInTheFixedLayout)
{
    const QString file = SaveNewTask(QStringLiteral("new.buj"));
    // The raw bytes are needed here: reading through the ini class would hide the encoding, the
    // mark and the line breaks that this test is about.
    const QByteArray bytes = ReadBytes(file);
    ASSERT_GE(bytes.size(), 2);
    EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
    TTextEncoding enc;
    const QString text = DecodeText(bytes, &enc);
    EXPECT_EQ(enc, TTextEncoding::teUtf16LE);
    // Decoding and encoding again must give the same bytes. That shows that nothing was replaced
    // or lost on the way, such as half a character at the end, and that the text compared below
    // stands for the whole file.
    EXPECT_EQ(EncodeText(text, TTextEncoding::teUtf16LE), bytes);

    // The order counts, as the lines are joined and compared as one block. Some values come from
    // SetUp and SaveNewTask: DriveId=Drv?, NoCompTypes=jpg,zip, BufferSize=262144 and the
    // destination. A new key has to be added here at the place where the program writes it.
    const QStringList global = L({
        "FtpBackup=0", "Destination=/srv/velkor-dest", "Note=", "TaskPwd=", "DriveId=Drv?", "Speed=0", "MaxLoad=1",
        "Priority=3", "SendMail=0", "DeleteFile=0", "DeleteDirs=0", "Verify=0", "UseVss=0", "Compress=0",
        "CompressAsZip=0", "NoCompTypes=jpg,zip", "Encrypt=0", "EncryptFilenames=0", "ChangedEnc=0", "FixPassword=0",
        "Password=", "ChangeNames=0", "BufferSize=262144", "Timeout=60", "TimeoutMax=5", "LogFile=66", "LogName=",
        "Timespan=2", "IgnoreDst=2", "CompareMode=0", "IgnoreJunctions=1", "AllowJunctions=0", "FollowJunctions=0",
        "ScanDirectories=0", "NoWriteCache=0", "TimestampFile=0", "SkipUnavailDir=0", "AllowDisplayOff=0",
        "NoVolumeCheck=0", "ReplMode=0", "ReplChar=126", "DestMode=0", "ZipDefault=VL-Zip-%date%",
        "ZipName=VL-Zip-%date%", "ZipSize=0", "SyncMode=0", "SyncBefore=0", "UseRecycler=0", "BakFiles=0",
        "BakSecMode=0", "BakPrefix=~", "BakSuffix=bak", "SyncFiles=0", "SyncSecMode=0", "SyncPrefix=_", "DirSuffix=",
        "SyncSuffix=sync", "CopySummary=0", "CopyAltStreams=0", "CopyPermissions=0", "CreationTime=1",
        "CopyNoAttributes=0", "EmptyDirs=0", "EncryptCommands=0", "PreCommand=", "PreWait=0", "PreErrorLevel=1",
        "PostCommand=", "PostWait=0", "PostConditions=1", "ClearDest=0", "ArchBit=0", "UseArch=0", "OnlyArch=0",
        "BackupCount=1", "LastBackup=", "DirCount=1"});
    // The keys of the one entry, again in fixed order. The source path is different on each run
    // and is filled in below. MaxSize=17179869184 is 16 * 1024 * 1024 * 1024, and it is also what
    // an unreadable MaxSize falls back to in the round trip cases.
    QStringList dir = L({
        "Enabled=1", "Source=", "Volume=", "FileMode=0", "Regular=0", "FilterMode=0", "Filter=*",
        "ExtRegular=0", "ExtFilterMode=0", "ExtFilter=*", "TimeMode=0", "UseCreationTime=0", "Days=1",
        "DayTime=06:00:00", "DateFrom=2021-03-04", "DateTo=2025-03-04", "SizeMode=0", "MinSize=0",
        "MaxSize=17179869184", "Attributes=0", "FileCount=0", "ByteCountH=0", "ByteCountL=0", "SyncCount=0",
        "BackupMode=1", "Exclude=", "DirFilter=", "IncludeDirs=0", "SubCount=0"});
    // Index 1 is "Source=". A key inserted before it in the list above would get the path instead.
    dir[1] += Src;
    const QString crlf = QStringLiteral("\r\n");
    // Checked from the first character up to the header of [Ftp], so no line can slip in between.
    // The line count is not written out here because it depends on the whole file;
    // SavedLineCountLine supplies the line expected for this one.
    EXPECT_TRUE(text.startsWith(S("[Unicode]\r\nEncoding=UTF-16LE\r\nProgram=Velkor\r\nVersion=6.0.0\r\n")
                                + SavedLineCountLine(file) + S("\r\n\r\n[Global]\r\n")
                                + global.join(crlf) + S("\r\n\r\n[Ftp]\r\n")))
        << text.toStdString();
    // The end is anchored in the same way: the entry must be the last section and the end mark the
    // last line, with its line break. The statistics and the check for cut files depend on that
    // mark.
    EXPECT_TRUE(text.endsWith(S("\r\n\r\n[DirFilter]\r\nCount=0\r\n\r\n[Dir000]\r\n") + dir.join(crlf)
                              + S("\r\n\r\n; end of file\r\n")))
        << text.toStdString();
    // The sections between [Global] and [DirFilter] are compared by name and order only; their
    // keys are left out of the text comparison above.
    EXPECT_EQ(TMemIniFile(file).ReadSections(),
              L({"Unicode", "Global", "Ftp", "Proxy", "Mail", "User", "DirFilter", "Dir000"}));
}

// Every key: a hand-written value loads and saves as expected, and saving
// what was loaded again gives the same bytes.
TEST_F(TaskFileTest, KeysRoundTrip)
{
    // Serves as the starting point of every case and is only read from here on, so no case can see
    // the changes of another.
    const QString base = SaveNewTask(QStringLiteral("base.buj"));
    // The one marked subfolder that exists. In the "subdirectories" case three marks are written,
    // and only this one is expected back: "/etc" leads out of the source and "gone" isn't there,
    // so SubCount falls from 3 to 1.
    ASSERT_EQ(::mkdir((Src + QStringLiteral("/sub dir")).toUtf8().constData(), 0755), 0);
    // The cases compare the ciphered text itself, so it has to come out of a load and a save
    // character for character as it went in.
    const QByteArray taskPwd = EncryptPassword(Key(), "secret", 64, false);
    // A password with a byte above 127 that is not valid UTF-8 by itself. The hex escape ends
    // after E4 because "s" is no hex digit; a following letter from a to f would be taken into it.
    const QByteArray userPwd = EncryptPassword(Key(), "p\xE4ss", 64, false);
    // The quotes inside the command matter: a plain command gets its quotes replaced by # when
    // stored, while the enciphered one is expected back unchanged.
    const QByteArray preCmd = EncryptCommand(Key(), "/bin/run \"a b\"", true);

    // One case changes some keys of the base file and names the keys to look at after one load and
    // save. Keys that are not named keep the values of a new task, which decides the result of
    // cases that depend on other keys.
    struct TCase {
        const char *Name;
        // Applied in this order to a copy of the base file. A case for old keys first deletes the
        // current one with nullptr: CompareExact=1 and CompareSize=1 count only because
        // CompareMode is gone, and then become CompareMode=2, while CompareExact alone becomes 1
        // and CompareSize alone 0.
        std::vector<TKV> Written;
        // Need not list all keys written. What is missing here is still covered in part by the
        // second round, which compares whole files. An expected nullptr shows that an outdated key
        // is not written again.
        std::vector<TKV> Expected;
    };
    // Many cases check that a setting is dropped when the one it needs is missing. CompressAsZip=1
    // with Compress=0 is saved as 0, EncryptFilenames=1 holds only with DestMode=4, and
    // ClearDest=1 without ArchBit goes back to 0 and leaves SyncMode=2 alone, whereas with
    // ArchBit=1 it stays and SyncMode becomes 0. Others check the fallback for bad values:
    // ReplChar 47, 0 and 65536 each give ReplMode=0 and ReplChar=126, and MinSize "100|junk" is
    // read as 100.
    const std::vector<TCase> cases = {
        {"ftp", {{"Global", "FtpBackup", "1"}}, {{"Global", "FtpBackup", "1"}}},
        {"note quotes", {{"Global", "Note", "say \"hi\" #1"}}, {{"Global", "Note", "say #hi# #1"}}},
        {"task password", {{"Global", "TaskPwd", taskPwd.constData()}}, {{"Global", "TaskPwd", taskPwd.constData()}}},
        {"drive id", {{"Global", "DriveId", "Disk?"}}, {{"Global", "DriveId", "Disk?"}}},
        {"drive id missing", {{"Global", "DriveId", nullptr}}, {{"Global", "DriveId", "Drv?"}}},
        {"drive id leading out of the destination", {{"Global", "DriveId", "../?"}}, {{"Global", "DriveId", "Drv?"}}},
        {"drive id of the parent folder", {{"Global", "DriveId", ".."}}, {{"Global", "DriveId", "Drv?"}}},
        {"speed", {{"Global", "Speed", "250"}, {"Global", "MaxLoad", "0"}, {"Global", "Priority", "1"}},
         {{"Global", "Speed", "250"}, {"Global", "MaxLoad", "0"}, {"Global", "Priority", "1"}}},
        {"old ftp speed", {{"Global", "Speed", "0"}, {"Ftp", "Speed", "100"}}, {{"Global", "Speed", "100"}}},
        {"mail without server", {{"Global", "SendMail", "1"}}, {{"Global", "SendMail", "0"}}},
        {"source deletion", {{"Global", "DeleteFile", "1"}, {"Global", "DeleteDirs", "3"}, {"Global", "Verify", "1"}},
         {{"Global", "DeleteFile", "1"}, {"Global", "DeleteDirs", "3"}, {"Global", "Verify", "1"}}},
        {"zip compression", {{"Global", "Compress", "1"}, {"Global", "CompressAsZip", "1"}},
         {{"Global", "Compress", "1"}, {"Global", "CompressAsZip", "1"}}},
        {"zip compression needs compression", {{"Global", "Compress", "0"}, {"Global", "CompressAsZip", "1"}},
         {{"Global", "CompressAsZip", "0"}}},
        {"no comp empty", {{"Global", "NoCompTypes", "#"}}, {{"Global", "NoCompTypes", "#"}}},
        {"no comp default", {{"Global", "NoCompTypes", ""}}, {{"Global", "NoCompTypes", "jpg,zip"}}},
        {"no comp sorted", {{"Global", "NoCompTypes", "zip,DOC,Zip"}}, {{"Global", "NoCompTypes", "DOC,zip"}}},
        {"encryption", {{"Global", "Encrypt", "2"}, {"Global", "ChangedEnc", "1"}},
         {{"Global", "Encrypt", "2"}, {"Global", "ChangedEnc", "1"}}},
        {"fixed password", {{"Global", "Encrypt", "3"}, {"Global", "FixPassword", "1"}, {"Global", "Password", taskPwd.constData()}},
         {{"Global", "Encrypt", "3"}, {"Global", "FixPassword", "1"}, {"Global", "Password", taskPwd.constData()}}},
        {"password without encryption", {{"Global", "Encrypt", "0"}, {"Global", "FixPassword", "1"}, {"Global", "Password", taskPwd.constData()}},
         {{"Global", "FixPassword", "0"}, {"Global", "Password", ""}}},
        {"fixed password empty", {{"Global", "Encrypt", "1"}, {"Global", "FixPassword", "1"}, {"Global", "Password", ""}},
         {{"Global", "Encrypt", "1"}, {"Global", "FixPassword", "0"}}},
        {"file names in zip", {{"Global", "DestMode", "4"}, {"Global", "Encrypt", "1"}, {"Global", "EncryptFilenames", "1"}},
         {{"Global", "EncryptFilenames", "1"}}},
        {"file names without zip", {{"Global", "Encrypt", "1"}, {"Global", "EncryptFilenames", "1"}},
         {{"Global", "EncryptFilenames", "0"}}},
        {"old file names key", {{"Global", "DestMode", "4"}, {"Global", "Encrypt", "1"}, {"Global", "EncryptFilenames", nullptr}, {"Global", "EncrypFilenames", "1"}},
         {{"Global", "EncryptFilenames", "1"}, {"Global", "EncrypFilenames", nullptr}}},
        {"copy settings", {{"Global", "ChangeNames", "2"}, {"Global", "BufferSize", "65536"}, {"Global", "Timeout", "30"}, {"Global", "TimeoutMax", "9"}},
         {{"Global", "ChangeNames", "2"}, {"Global", "BufferSize", "65536"}, {"Global", "Timeout", "30"}, {"Global", "TimeoutMax", "9"}}},
        {"log", {{"Global", "LogFile", "1219"}, {"Global", "LogName", "%taskname%.log"}},
         {{"Global", "LogFile", "1219"}, {"Global", "LogName", "%taskname%.log"}}},
        {"time stamps", {{"Global", "Timespan", "5"}, {"Global", "IgnoreDst", "1"}, {"Global", "CompareMode", "3"}},
         {{"Global", "Timespan", "5"}, {"Global", "IgnoreDst", "1"}, {"Global", "CompareMode", "3"}}},
        {"old compare exact size", {{"Global", "CompareMode", nullptr}, {"Global", "CompareExact", "1"}, {"Global", "CompareSize", "1"}},
         {{"Global", "CompareMode", "2"}, {"Global", "CompareExact", nullptr}, {"Global", "CompareSize", nullptr}}},
        {"old compare exact", {{"Global", "CompareMode", nullptr}, {"Global", "CompareExact", "1"}}, {{"Global", "CompareMode", "1"}}},
        {"old compare size alone", {{"Global", "CompareMode", nullptr}, {"Global", "CompareSize", "1"}}, {{"Global", "CompareMode", "0"}}},
        {"junctions ignored", {{"Global", "IgnoreJunctions", "1"}, {"Global", "AllowJunctions", "1"}, {"Global", "FollowJunctions", "1"}},
         {{"Global", "AllowJunctions", "0"}, {"Global", "FollowJunctions", "0"}}},
        {"junctions", {{"Global", "IgnoreJunctions", "0"}, {"Global", "AllowJunctions", "1"}},
         {{"Global", "IgnoreJunctions", "0"}, {"Global", "AllowJunctions", "1"}}},
        {"flags", {{"Global", "ScanDirectories", "1"}, {"Global", "NoWriteCache", "1"}, {"Global", "TimestampFile", "1"}, {"Global", "SkipUnavailDir", "1"}, {"Global", "AllowDisplayOff", "1"}, {"Global", "NoVolumeCheck", "1"}},
         {{"Global", "ScanDirectories", "1"}, {"Global", "NoWriteCache", "1"}, {"Global", "TimestampFile", "1"}, {"Global", "SkipUnavailDir", "1"}, {"Global", "AllowDisplayOff", "1"}, {"Global", "NoVolumeCheck", "1"}}},
        {"replacement", {{"Global", "ReplMode", "1"}, {"Global", "ReplChar", "95"}}, {{"Global", "ReplMode", "1"}, {"Global", "ReplChar", "95"}}},
        {"replacement by a separator", {{"Global", "ReplMode", "1"}, {"Global", "ReplChar", "47"}}, {{"Global", "ReplMode", "0"}, {"Global", "ReplChar", "126"}}},
        {"replacement by NUL", {{"Global", "ReplMode", "1"}, {"Global", "ReplChar", "0"}}, {{"Global", "ReplMode", "0"}, {"Global", "ReplChar", "126"}}},
        {"replacement by no character", {{"Global", "ReplMode", "1"}, {"Global", "ReplChar", "65536"}}, {{"Global", "ReplMode", "0"}, {"Global", "ReplChar", "126"}}},
        {"account", {{"User", "Username", "bob"}, {"User", "Password", userPwd.constData()}},
         {{"User", "Username", "bob"}, {"User", "Password", userPwd.constData()}}},
        {"method", {{"Global", "DestMode", "1"}, {"Global", "ZipDefault", "Z-%date%"}, {"Global", "ZipSize", "0x100000000"}},
         {{"Global", "DestMode", "1"}, {"Global", "ZipDefault", "Z-%date%"}, {"Global", "ZipSize", "4294967296"}}},
        {"zip per root", {{"Global", "DestMode", "5"}, {"Global", "ZipName", "-x"}}, {{"Global", "ZipName", "-x"}}},
        {"zip per root without dash", {{"Global", "DestMode", "5"}, {"Global", "ZipName", "nodash"}}, {{"Global", "ZipName", ""}}},
        {"sync", {{"Global", "SyncMode", "2"}, {"Global", "SyncBefore", "1"}}, {{"Global", "SyncMode", "2"}, {"Global", "SyncBefore", "1"}}},
        {"clear dest stops sync", {{"Global", "ClearDest", "1"}, {"Global", "ArchBit", "1"}, {"Global", "SyncMode", "2"}},
         {{"Global", "ClearDest", "1"}, {"Global", "ArchBit", "1"}, {"Global", "SyncMode", "0"}}},
        {"clear dest without archive bits is an update", {{"Global", "ClearDest", "1"}, {"Global", "SyncMode", "2"}},
         {{"Global", "ClearDest", "0"}, {"Global", "SyncMode", "2"}}},
        {"incremental", {{"Global", "ClearDest", "1"}, {"Global", "ArchBit", "1"}, {"Global", "UseArch", "1"}},
         {{"Global", "ClearDest", "1"}, {"Global", "ArchBit", "1"}, {"Global", "UseArch", "1"}}},
        {"clear dest not for zip", {{"Global", "ClearDest", "1"}, {"Global", "DestMode", "4"}}, {{"Global", "ClearDest", "0"}}},
        {"archive bit without use", {{"Global", "ArchBit", "1"}, {"Global", "OnlyArch", "1"}}, {{"Global", "ArchBit", "0"}, {"Global", "OnlyArch", "0"}}},
        {"security copies", {{"Global", "BakFiles", "1"}, {"Global", "BakSecMode", "2"}, {"Global", "BakPrefix", "#"}, {"Global", "BakSuffix", "bak-#12/4/2"}},
         {{"Global", "BakFiles", "1"}, {"Global", "BakSecMode", "2"}, {"Global", "BakPrefix", "#"}, {"Global", "BakSuffix", "bak-#12/4/2"}}},
        {"sync copies", {{"Global", "SyncSecMode", "3"}, {"Global", "SyncPrefix", "-"}, {"Global", "DirSuffix", "x"}, {"Global", "SyncSuffix", "s"}},
         {{"Global", "SyncSecMode", "3"}, {"Global", "SyncPrefix", "-"}, {"Global", "DirSuffix", "x"}, {"Global", "SyncSuffix", "s"}}},
        {"empty sync suffix", {{"Global", "SyncSecMode", "0"}, {"Global", "SyncSuffix", ""}}, {{"Global", "SyncSuffix", "sync"}}},
        {"copy options", {{"Global", "CreationTime", "0"}, {"Global", "CopyNoAttributes", "1"}, {"Global", "EmptyDirs", "1"}},
         {{"Global", "CreationTime", "0"}, {"Global", "CopyNoAttributes", "1"}, {"Global", "EmptyDirs", "1"}}},
        {"commands", {{"Global", "PreCommand", "run \"a b\""}, {"Global", "PreWait", "8197"}, {"Global", "PreErrorLevel", "3"}, {"Global", "PostCommand", "x#y"}, {"Global", "PostWait", "4096"}, {"Global", "PostConditions", "9"}},
         {{"Global", "PreCommand", "run #a b#"}, {"Global", "PreWait", "8197"}, {"Global", "PreErrorLevel", "3"}, {"Global", "PostCommand", "x#y"}, {"Global", "PostWait", "4096"}, {"Global", "PostConditions", "9"}}},
        {"enciphered commands", {{"Global", "EncryptCommands", "1"}, {"Global", "PreCommand", preCmd.constData()}},
         {{"Global", "EncryptCommands", "1"}, {"Global", "PreCommand", preCmd.constData()}}},
        {"statistics", {{"Global", "BackupCount", "7"}, {"Global", "LastBackup", "05.06.2024 13:14:15"}},
         {{"Global", "BackupCount", "7"}, {"Global", "LastBackup", "05.06.2024 13:14:15"}}},
        {"directory filters", {{"DirFilter", "Count", "3"}, {"DirFilter", "Mask000", "x|tmp*"}, {"DirFilter", "Mask001", "\"a b\""}, {"DirFilter", "Mask002", ""}},
         {{"DirFilter", "Count", "2"}, {"DirFilter", "Mask000", "tmp*"}, {"DirFilter", "Mask001", "\"a b\""}, {"DirFilter", "Mask002", nullptr}}},
        {"entry basics", {{"Dir000", "Enabled", "0"}, {"Dir000", "FileMode", "1"}, {"Dir000", "Volume", "STICK"}},
         {{"Dir000", "Enabled", "0"}, {"Dir000", "FileMode", "1"}, {"Dir000", "Volume", ""}}},
        {"name filter", {{"Dir000", "Regular", "1"}, {"Dir000", "FilterMode", "2"}, {"Dir000", "Filter", "^a.*"}},
         {{"Dir000", "Regular", "1"}, {"Dir000", "FilterMode", "2"}, {"Dir000", "Filter", "^a.*"}}},
        {"name filter all", {{"Dir000", "FilterMode", "1"}, {"Dir000", "Filter", "*.*"}}, {{"Dir000", "FilterMode", "0"}, {"Dir000", "Filter", "*.*"}}},
        {"name filter masks", {{"Dir000", "FilterMode", "1"}, {"Dir000", "Filter", "*.txt|a*"}}, {{"Dir000", "FilterMode", "1"}, {"Dir000", "Filter", "*.txt|a*.*"}}},
        {"bad expression", {{"Dir000", "Regular", "1"}, {"Dir000", "FilterMode", "1"}, {"Dir000", "Filter", "("}}, {{"Dir000", "Filter", "."}}},
        {"type filter", {{"Dir000", "ExtFilterMode", "1"}, {"Dir000", "ExtFilter", "D*"}}, {{"Dir000", "ExtFilterMode", "1"}, {"Dir000", "ExtFilter", "D*"}}},
        {"time", {{"Dir000", "TimeMode", "3"}, {"Dir000", "UseCreationTime", "1"}, {"Dir000", "Days", "10"}, {"Dir000", "DayTime", "07:30"}, {"Dir000", "DateFrom", "01.02.2020"}, {"Dir000", "DateTo", "31.12.2020"}},
         {{"Dir000", "TimeMode", "3"}, {"Dir000", "UseCreationTime", "1"}, {"Dir000", "Days", "10"}, {"Dir000", "DayTime", "07:30:00"}, {"Dir000", "DateFrom", "2020-02-01"}, {"Dir000", "DateTo", "2020-12-31"}}},
        {"time of other locales", {{"Dir000", "TimeMode", "3"}, {"Dir000", "DayTime", "7:30:00 PM"}, {"Dir000", "DateFrom", "2020/02/01"}, {"Dir000", "DateTo", "12/31/20"}},
         {{"Dir000", "TimeMode", "3"}, {"Dir000", "DayTime", "19:30:00"}, {"Dir000", "DateFrom", "2020-02-01"}, {"Dir000", "DateTo", "2020-12-31"}}},
        {"time mode out of range", {{"Dir000", "TimeMode", "8"}}, {{"Dir000", "TimeMode", "0"}}},
        {"sizes", {{"Dir000", "SizeMode", "3"}, {"Dir000", "MinSize", "100|junk"}, {"Dir000", "MaxSize", "0x10"}},
         {{"Dir000", "SizeMode", "3"}, {"Dir000", "MinSize", "100"}, {"Dir000", "MaxSize", "16"}}},
        {"bad sizes", {{"Dir000", "MinSize", "abc"}, {"Dir000", "MaxSize", ""}}, {{"Dir000", "MinSize", "0"}, {"Dir000", "MaxSize", "17179869184"}}},
        {"attributes", {{"Dir000", "Attributes", "153"}}, {{"Dir000", "Attributes", "153"}}},
        {"attributes of value 3", {{"Dir000", "Attributes", "255"}}, {{"Dir000", "Attributes", "0"}}},
        {"counts", {{"Dir000", "FileCount", "5"}, {"Dir000", "ByteCountH", "1"}, {"Dir000", "ByteCountL", "-1"}, {"Dir000", "SyncCount", "4000000000"}},
         {{"Dir000", "FileCount", "5"}, {"Dir000", "ByteCountH", "1"}, {"Dir000", "ByteCountL", "-1"}, {"Dir000", "SyncCount", "4000000000"}}},
        {"included types", {{"Dir000", "BackupMode", "0"}, {"Dir000", "Include", "DOC,TXT"}, {"Dir000", "Exclude", "JPG"}},
         {{"Dir000", "BackupMode", "0"}, {"Dir000", "Include", "DOC,TXT"}, {"Dir000", "Exclude", nullptr}}},
        {"excluded types", {{"Dir000", "BackupMode", "1"}, {"Dir000", "Include", "DOC"}, {"Dir000", "Exclude", "JPG,<ohne>"}},
         {{"Dir000", "Exclude", "JPG,<ohne>"}, {"Dir000", "Include", nullptr}}},
        {"subdirectories", {{"Dir000", "IncludeDirs", "1"}, {"Dir000", "SubCount", "3"}, {"Dir000", "SubDir000", "/etc"}, {"Dir000", "SubDir001", "\"sub dir\""}, {"Dir000", "SubDir002", "gone"}},
         // A mark is stored as the run looks it up, with its trailing "/".
         {{"Dir000", "IncludeDirs", "1"}, {"Dir000", "SubCount", "1"}, {"Dir000", "SubDir000", "\"sub dir/\""}, {"Dir000", "SubDir001", nullptr}}},
    };

    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The three file names are used again by every case. The bytes of the base file replace
        // the previous input completely, so no key of the case before is left in it.
        const QString in = Dir + QStringLiteral("/in.buj");
        WriteBytes(in, ReadBytes(base));
        Apply(in, c.Written);
        const QString out1 = Dir + QStringLiteral("/out1.buj");
        const QString out2 = Dir + QStringLiteral("/out2.buj");
        {
            // The block ends the life of the form before the next one is made. The second form
            // therefore knows only what out1 holds, and a setting that was loaded but not saved
            // can't hide.
            TBackupForm f;
            ASSERT_TRUE(f.LoadTask(in, true, TInteraction::iaNone));
            ASSERT_TRUE(f.SaveTask(out1));
        }
        for (const TKV &kv : c.Expected)
            EXPECT_EQ(Value(out1, kv.Section, kv.Key), QString::fromUtf8(kv.Value ? kv.Value : "<absent>"))
                << kv.Section << "/" << kv.Key;
        {
            TBackupForm f;
            ASSERT_TRUE(f.LoadTask(out1, true, TInteraction::iaNone));
            ASSERT_TRUE(f.SaveTask(out2));
        }
        // What a first save has put right must be stable. The filter "*.txt|a*" becomes
        // "*.txt|a*.*" in out1 and has to stay that way; a rule that added to its own result would
        // change the file at each save.
        EXPECT_EQ(ReadBytes(out2), ReadBytes(out1));
    }
    // Wrong values in these cases are corrected in silence: no load or save of the whole table may
    // have shown a message.
    EXPECT_TRUE(Messages.Shown.isEmpty()) << Messages.Shown.join(QLatin1Char('\n')).toStdString();
}

// One hand-written task with every option set: what it loads is what it
// saves, key for key.
TEST_F(TaskFileTest, HandWrittenTaskSavesWhatItHolds)
{
    // The task below marks the subfolder "keep" and filters by it, and a mark survives loading
    // only if its folder exists.
    ASSERT_EQ(::mkdir((Src + QStringLiteral("/keep")).toUtf8().constData(), 0755), 0);
    const QByteArray pwd = EncryptPassword(Key(), "fixed", 64, false);
    const QString file = Dir + QStringLiteral("/hand.buj");
    // Written without the [Unicode] section, line count and end mark, with plain line feeds and as
    // UTF-8, so the loader has to accept a file that was never saved by the program. Both
    // placeholders are filled by one arg call, so a percent sign in the first value can't be taken
    // for the second placeholder.
    const QString text = QStringLiteral(
        "[Global]\n"
        "FtpBackup=0\nDestination=/srv/b\nNote=n#1\nTaskPwd=\nDriveId=D?\nSpeed=10\nMaxLoad=0\nPriority=2\n"
        "SendMail=0\nDeleteFile=1\nDeleteDirs=1\nVerify=1\nUseVss=0\nCompress=1\nCompressAsZip=1\nNoCompTypes=mp3\n"
        "Encrypt=1\nEncryptFilenames=0\nChangedEnc=1\nFixPassword=1\nPassword=%1\nChangeNames=1\nBufferSize=4096\n"
        "Timeout=0\nTimeoutMax=2\nLogFile=1027\nLogName=x.log\nTimespan=3\nIgnoreDst=0\nCompareMode=2\n"
        "IgnoreJunctions=0\nAllowJunctions=1\nFollowJunctions=0\nScanDirectories=1\nNoWriteCache=1\n"
        "TimestampFile=1\nSkipUnavailDir=1\nAllowDisplayOff=1\nNoVolumeCheck=1\nReplMode=1\nReplChar=95\n"
        "DestMode=3\nZipDefault=Z\nZipName=Z\nZipSize=1000000\nSyncMode=1\nSyncBefore=1\nUseRecycler=0\nBakFiles=1\n"
        "BakSecMode=1\nBakPrefix=#\nBakSuffix=old-#3\nSyncFiles=0\nSyncSecMode=1\nSyncPrefix=-\nDirSuffix=d\n"
        "SyncSuffix=s\nCopySummary=0\nCopyAltStreams=0\nCopyPermissions=0\nCreationTime=0\nCopyNoAttributes=1\n"
        "EmptyDirs=1\nEncryptCommands=0\nPreCommand=a\nPreWait=8192\nPreErrorLevel=2\nPostCommand=b\n"
        "PostWait=8193\nPostConditions=3\nClearDest=0\nArchBit=1\nUseArch=1\nOnlyArch=1\nBackupCount=4\n"
        "LastBackup=01.01.2024 10:00:00\nDirCount=1\n"
        "[DirFilter]\nCount=1\nMask000=cache\n"
        "[Dir000]\nEnabled=1\nSource=%2\nVolume=\nFileMode=0\nRegular=0\nFilterMode=2\nFilter=*.tmp\nExtRegular=0\n"
        "ExtFilterMode=1\nExtFilter=D*\nTimeMode=5\nUseCreationTime=2\nDays=30\nDayTime=08:15:00\n"
        "DateFrom=01.01.2023\nDateTo=02.01.2023\nSizeMode=1\nMinSize=0\nMaxSize=1000000\nAttributes=6\n"
        "FileCount=12\nByteCountH=2\nByteCountL=-5\nSyncCount=3\nBackupMode=0\nInclude=TXT\nDirFilter=keep\n"
        "IncludeDirs=0\nSubDir000=keep\nSubCount=1\n")
                             .arg(QString::fromLatin1(pwd), Src);
    WriteBytes(file, text.toUtf8());
    TBackupForm f;
    ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
    // The file holds only the ciphered form; in the form object the password is plain text.
    EXPECT_EQ(f.CryptPwd, QByteArray("fixed"));
    // In the file a # stands for a quote, so "n#1" is n"1 in memory. On saving it turns into "n#1"
    // again, which the comparison below depends on.
    EXPECT_EQ(f.TaskNote, QStringLiteral("n\"1"));
    ASSERT_EQ(f.SelectedDirBox.Count(), 1);
    // ByteCountH=2 and ByteCountL=-5 make up one number. The low half counts as unsigned: -5 is
    // 0xFFFFFFFB or 4294967291, and with 2 * 4294967296 the sum is 12884901883. Adding the low
    // half with its sign would give a value 4294967296 too small.
    EXPECT_EQ(f.SelectedDirBox.Objects(0).IBytes, (int64_t(2) << 32) + 0xFFFFFFFBLL);
    EXPECT_EQ(f.LastBackupTime, EncodeDateTime(2024, 1, 1, 10, 0, 0, 0));
    const QString out = Dir + QStringLiteral("/hand-out.buj");
    ASSERT_TRUE(f.SaveTask(out));

    TMemIniFile written;
    // The expected values come from the text above itself, read by the same class as the saved
    // file, so a changed line there needs no second change here.
    written.SetText(text);
    // Only the sections the text contains are compared. The saved file has more, such as
    // [Unicode], which the program adds.
    for (const QString &section : {QStringLiteral("Global"), QStringLiteral("DirFilter"), QStringLiteral("Dir000")}) {
        QStringList expected = written.ReadSectionValues(section);
        QStringList saved = Lines(out, section);
        // Dates an earlier version wrote in the user's format are written
        // back in the program's.
        expected.replaceInStrings(QStringLiteral("DateFrom=01.01.2023"), QStringLiteral("DateFrom=2023-01-01"));
        // Day first, as set in SetUp: 02.01.2023 is 2 January. Read the other way round it would
        // come out as 2023-02-01 and the comparison would fail.
        expected.replaceInStrings(QStringLiteral("DateTo=02.01.2023"), QStringLiteral("DateTo=2023-01-02"));
        // The mark "keep" is the one the directory filter "keep" makes again
        // on every load, so it is not stored a second time.
        if (section == QStringLiteral("Dir000")) {
            expected.removeAll(QStringLiteral("SubDir000=keep"));
            expected.replaceInStrings(QStringLiteral("SubCount=1"), QStringLiteral("SubCount=0"));
        }
        // Sorted on both sides because the hand-written text needn't follow the program's order;
        // the order is the business of the layout test. What remains is that no key is missing,
        // changed or added.
        expected.sort();
        saved.sort();
        EXPECT_EQ(saved, expected) << section.toStdString();
    }
}

// IBytes is stored as two signed 32-bit halves.
TEST_F(TaskFileTest, ByteCountsAreSplitIntoSignedHalves)
{
    // The number of bytes as the form holds it, and the two texts expected in the file for its
    // upper and lower 32 bits.
    struct TCase {
        int64_t Bytes;
        const char *High;
        const char *Low;
    };
    // The second number is 5368709123, which is 1 * 4294967296 + 1073741827. In the third the low
    // half is 0x80000000 and is written as -2147483648. The fourth and fifth have the same low
    // half, -1, and differ only in the high one: reading must not let the sign of the low half
    // spill over, or 4294967295 would come back as -1.
    const TCase cases[] = {
        {0, "0", "0"},
        {(int64_t(5) << 30) + 3, "1", "1073741827"},
        {(int64_t(1) << 32) + (int64_t(1) << 31), "1", "-2147483648"},
        {0xFFFFFFFFLL, "0", "-1"},
        {-1, "-1", "-1"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Bytes);
        TBackupForm f;
        f.InitNewTask();
        AddSource(f, Src);
        // Set on the entry in the list, as AddSource has moved its own object there.
        f.SelectedDirBox.Objects(0).IBytes = c.Bytes;
        const QString file = Dir + QStringLiteral("/bytes.buj");
        ASSERT_TRUE(f.SaveTask(file));
        EXPECT_EQ(Value(file, "Dir000", "ByteCountH"), QString::fromUtf8(c.High));
        EXPECT_EQ(Value(file, "Dir000", "ByteCountL"), QString::fromUtf8(c.Low));
        // A second form, so the number compared has really gone through the file and isn't the one
        // set above.
        TBackupForm g;
        ASSERT_TRUE(g.LoadTask(file, true, TInteraction::iaNone));
        EXPECT_EQ(g.SelectedDirBox.Objects(0).IBytes, c.Bytes);
    }
}

// From the first entry with unknown counts on, entries are rescanned.
TEST_F(TaskFileTest, UnknownCountsMarkThatAndLaterEntriesForRescan)
{
    const QString file = Dir + QStringLiteral("/rescan.buj");
    // The middle entry has a source but no counts. All three name the same folder, since arg
    // replaces every %1 at once; the entries are told apart by their sections only.
    WriteBytes(file, QStringLiteral("[Global]\nDirCount=3\n[Dir000]\nSource=%1\nFileCount=1\nByteCountH=0\nByteCountL=1\n"
                                    "[Dir001]\nSource=%1\n[Dir002]\nSource=%1\nFileCount=1\nByteCountH=0\nByteCountL=1\n")
                         .arg(Src)
                         .toUtf8());
    TBackupForm f;
    ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
    ASSERT_EQ(f.SelectedDirBox.Count(), 3);
    // The entry before the gap keeps its counts. The third has counts of its own too and still
    // needs the rescan, because it comes after the one without.
    EXPECT_FALSE(f.SelectedDirBox.Objects(0).DoUpdate);
    EXPECT_TRUE(f.SelectedDirBox.Objects(1).DoUpdate);
    EXPECT_TRUE(f.SelectedDirBox.Objects(2).DoUpdate);
    // Marking entries for a rescan must not count as a change by the user, otherwise the task
    // would look edited right after loading.
    EXPECT_EQ(f.EditStatus, TEditStatus::esSaved);
}

// Counts are upper bounds only: a huge one loads at once and reads the
// sections and keys present, gaps included.
TEST_F(TaskFileTest, HugeCountsReadOnlyWhatIsPresent)
{
    ASSERT_EQ(::mkdir((Src + QStringLiteral("/a")).toUtf8().constData(), 0755), 0);
    const QString file = Dir + QStringLiteral("/huge.buj");
    // All three counts are 2147483647, the largest signed 32-bit number, and the numbering has
    // gaps: Mask001 without Mask000, SubDir003 alone and Dir005 right after Dir000. Stopping at
    // the first gap would lose entries, and trying each number up to the count would take far too
    // long.
    WriteBytes(file, QStringLiteral("[Global]\nDirCount=2147483647\n[DirFilter]\nCount=2147483647\nMask001=tmp*\n"
                                    "[Dir000]\nSource=%1\nSubCount=2147483647\nSubDir003=a\n[Dir005]\nSource=%1\n")
                         .arg(Src)
                         .toUtf8());
    TBackupForm f;
    // The steady clock is used because it isn't moved when the system time is set during the test.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
    // Generous for a file of a few lines, but out of reach for a loop that looks up two billion
    // names.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ASSERT_EQ(f.SelectedDirBox.Count(), 2);
    EXPECT_EQ(f.SelectedDirBox.Objects(0).SubDirList.Count(), 1);
    // The second entry of the list remembers the section it came from, not the one its position
    // would suggest. WriteTaskStatistics needs this name to write its counts to the right place.
    EXPECT_EQ(f.SelectedDirBox.Objects(1).SectionName, QStringLiteral("Dir005"));
    EXPECT_EQ(f.MaskExprs, QStringList{QStringLiteral("tmp*")});
}

// The dates of the time filter are written in one form for every locale;
// what an earlier version wrote in the user's format reads under other
// formats too, and a date the filter selects by that reads nowhere refuses
// the file instead of turning the filter into "all files".
TEST_F(TaskFileTest, TimeFilterDatesReadUnderEveryFormat)
{
    // The user's date format for one round. The separator is a setting of its own and has to be
    // changed along with it.
    struct TCase {
        const char *Format;
        QChar Separator;
    };
    // Day first, month first and year first. The days used below are 13 and 14, so none can pass
    // for a month, and a reader that mixes up the order can't produce another valid date
    // unnoticed.
    const TCase cases[] = {
        {"dd.mm.yyyy", QLatin1Char('.')},
        {"mm/dd/yyyy", QLatin1Char('/')},
        {"yyyy.mm.dd", QLatin1Char('.')},
    };
    TBackupForm f;
    f.InitNewTask();
    AddSource(f, Src);
    TExtensionList &l = f.SelectedDirBox.Objects(0);
    // With this mode the filter really selects by the two dates. That is what makes the unreadable
    // one below a reason to refuse the file.
    l.TmPeriod.Mode = TTimeMode::tmSpan;
    l.TmPeriod.Dat1 = EncodeDate(2022, 1, 13);
    l.TmPeriod.Dat2 = EncodeDate(2022, 2, 14);
    const QString file = Dir + QStringLiteral("/dates.buj");
    ASSERT_TRUE(f.SaveTask(file));
    EXPECT_EQ(Value(file, "Dir000", "DateFrom"), QStringLiteral("2022-01-13"));
    const QString earlier = Dir + QStringLiteral("/earlier.buj");
    // The same task with its dates as they look in a file written under dd.mm.yyyy. The rounds
    // with other formats must still read them as 13 January and 14 February.
    WriteBytes(earlier, ReadBytes(file));
    Apply(earlier, {{"Dir000", "DateFrom", "13.01.2022"}, {"Dir000", "DateTo", "14.02.2022"}});
    const QString unreadable = Dir + QStringLiteral("/unreadable.buj");
    WriteBytes(unreadable, ReadBytes(file));
    // There is no month 14, so this date is invalid whether day or month is taken first. DateFrom
    // stays readable: one bad date is enough.
    Apply(unreadable, {{"Dir000", "DateTo", "14.14.2022"}});
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Format);
        // Starts from the current settings so that only the date parts change and the time format
        // of SetUp stays.
        TFormatSettings fs = FormatSettings();
        fs.ShortDateFormat = QString::fromUtf8(c.Format);
        fs.DateSeparator = c.Separator;
        SetFormatSettings(fs);
        for (const QString &task : {file, earlier}) {
            TBackupForm g;
            ASSERT_TRUE(g.LoadTask(task, true, TInteraction::iaNone));
            // The mode is checked as well as the dates, because losing it would silently turn the
            // filter off.
            EXPECT_EQ(g.SelectedDirBox.Objects(0).TmPeriod.Mode, TTimeMode::tmSpan);
            EXPECT_EQ(g.SelectedDirBox.Objects(0).TmPeriod.Dat1, EncodeDate(2022, 1, 13));
            EXPECT_EQ(g.SelectedDirBox.Objects(0).TmPeriod.Dat2, EncodeDate(2022, 2, 14));
        }
        TBackupForm g;
        // This refusal comes as an exception, whereas damaged files make LoadTask show a message
        // and return false. A caller has to be ready for both.
        EXPECT_THROW(g.LoadTask(unreadable, true, TInteraction::iaNone), Exception);
    }
}

// Statistics go to the section each entry was read from, never by list
// position: a gap in the numbering, a reordered list and an entry added
// since the last save leave other sections alone.
TEST_F(TaskFileTest, StatisticsGoToEachEntrysOwnSection)
{
    const QString a = MakeTempDir(QStringLiteral("a"));
    const QString b = MakeTempDir(QStringLiteral("b"));
    const QString file = Dir + QStringLiteral("/stats.buj");
    // [Dir001] has no Source and so gives no entry, though DirCount is 3: the list has two
    // entries, from Dir000 and Dir002. Program and Version stand in [Global], from where the
    // update is expected to move them to [Unicode].
    WriteBytes(file, QStringLiteral("[Global]\nProgram=Old\nVersion=1\nBackupCount=4\nChangedEnc=1\nDirCount=3\n"
                                    "[Dir000]\nSource=%1\nFileCount=1\n[Dir001]\nVolume=x\n[Dir002]\nSource=%2\nFileCount=2\n")
                         .arg(a, b)
                         .toUtf8());
    TBackupForm f;
    ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
    ASSERT_EQ(f.SelectedDirBox.Count(), 2);
    // From here on position 0 is b from Dir002 and position 1 is a from Dir000. Writing by
    // position would put the counts of b into Dir000.
    f.SelectedDirBox.Exchange(0, 1);
    AddSource(f, Src); // not saved yet
    f.SelectedDirBox.Objects(0).ICount = 20; // b
    // 6442450944 bytes, which is 1 * 4294967296 + 2147483648. The high half is therefore 1, and
    // the low one appears as -2147483648 in the file.
    f.SelectedDirBox.Objects(0).IBytes = int64_t(6) << 30;
    f.SelectedDirBox.Objects(1).ICount = 10; // a
    f.SelectedDirBox.Objects(2).ICount = 30;
    // The start time set through Run() is what the update stores as LastBackup, not the time at
    // which it writes.
    f.Run().StartTime = EncodeDateTime(2024, 7, 8, 9, 10, 11, 0);
    f.LastRun().WriteTaskStatistics(file);

    EXPECT_EQ(Value(file, "Dir000", "FileCount"), QStringLiteral("10"));
    EXPECT_EQ(Value(file, "Dir002", "FileCount"), QStringLiteral("20"));
    EXPECT_EQ(Value(file, "Dir002", "ByteCountH"), QStringLiteral("1"));
    EXPECT_EQ(Value(file, "Dir002", "ByteCountL"), QStringLiteral("-2147483648"));
    // The section that gave no entry must come through untouched, without even a count of zero
    // added.
    EXPECT_EQ(Lines(file, QStringLiteral("Dir001")), L({"Volume=x"}));
    // The entry added after loading has no section yet, and the update must not create one: a
    // section holding only counts would be no usable entry.
    EXPECT_EQ(Value(file, "Dir003", "FileCount"), QStringLiteral("<absent>"));
    // One more than the 4 in the file. The number is raised with every update, so calling it twice
    // for one run would count the run twice.
    EXPECT_EQ(Value(file, "Global", "BackupCount"), QStringLiteral("5"));
    EXPECT_EQ(Value(file, "Global", "ChangedEnc"), QStringLiteral("0"));
    EXPECT_EQ(Value(file, "Global", "LastBackup"), QStringLiteral("2024-07-08 09:10:11"));
    EXPECT_EQ(Value(file, "Global", "Program"), QStringLiteral("<absent>"));
    EXPECT_EQ(Value(file, "Unicode", "Program"), QStringLiteral("Velkor"));
    // The form shows the new time at once, so the user needn't load the task again to see it.
    EXPECT_EQ(f.LastBuTime.Caption(), QStringLiteral("2024-07-08 09:10:11"));

    // After a save every entry has its section, in list order.
    ASSERT_TRUE(f.SaveTask(file));
    // Saving has numbered the sections anew as Dir000 to Dir002 in list order. The last entry now
    // owns Dir002, which belonged to b before, and its counts have to follow the new name.
    f.SelectedDirBox.Objects(2).ICount = 31;
    f.LastRun().WriteTaskStatistics(file);
    EXPECT_EQ(Value(file, "Dir002", "FileCount"), QStringLiteral("31"));
    EXPECT_EQ(Value(file, "Dir002", "Source"), Src);
}

// A section that no longer holds the entry's source (the file was edited
// elsewhere) gets nothing.
TEST_F(TaskFileTest, StatisticsSkipSectionsOfAnotherSource)
{
    const QString file = SaveNewTask(QStringLiteral("other.buj"));
    TBackupForm f;
    ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
    // Changed behind the form's back: the form still believes that Dir000 belongs to Src. The
    // update must compare the source in the file with its own before it writes there.
    Apply(file, {{"Dir000", "Source", "/elsewhere"}});
    f.SelectedDirBox.Objects(0).ICount = 99;
    f.LastRun().WriteTaskStatistics(file);
    EXPECT_EQ(Value(file, "Dir000", "FileCount"), QStringLiteral("0"));
    // The keys in [Global] are updated all the same. A new task starts with BackupCount=1, so one
    // run makes it 2.
    EXPECT_EQ(Value(file, "Global", "BackupCount"), QStringLiteral("2"));
}

// Write protection stops a save by the user, as FailedSaveKeepsThePreviousFile shows, but not the
// counts of a run. The file must come out of the update with the same protection.
TEST_F(TaskFileTest, StatisticsUpdateAReadOnlyFileAndKeepItReadOnly)
{
    const QString file = SaveNewTask(QStringLiteral("ro.buj"));
    TBackupForm f;
    ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
    // Done after loading and just before the update, so that only the update meets the read-only
    // file.
    ASSERT_EQ(::chmod(file.toUtf8().constData(), 0444), 0);
    f.SelectedDirBox.Objects(0).ICount = 42;
    f.LastRun().WriteTaskStatistics(file);
    EXPECT_EQ(Value(file, "Dir000", "FileCount"), QStringLiteral("42"));
    struct stat st {};
    ASSERT_EQ(::stat(file.toUtf8().constData(), &st), 0);
    // Still read-only, and readable by whom it was before: counts are no
    // reason to change the file's mode.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// A hand-written file keeps its form: encoding, line breaks, comments,
// order and blank lines; only the keys the run writes change, new ones
// after the last key of their section.
TEST_F(TaskFileTest, StatisticsKeepTheFormOfAHandWrittenFile)
{
    // Holds things a plain rewrite would lose: comments, characters outside ASCII, spaces around
    // an equals sign, an indented key and a comment after the last key. ChangedEnc, LastBackup and
    // three of the four counts are missing, so both changing and adding keys is covered.
    const QString before = QStringLiteral("; Documents to the stick \u00FC\u20AC\n"
                                          "[Global]\n"
                                          "; where it goes\n"
                                          "Destination = /srv/velkor-dest\n"
                                          "DirCount=1\n"
                                          "BackupCount=4\n"
                                          "\n"
                                          "[Dir000]\n"
                                          "  Source=%1\n"
                                          "; every file\n"
                                          "BackupMode=1\n"
                                          "FileCount=3\n"
                                          "; last words\n")
                               .arg(Src);
    // BackupCount and FileCount change on their own lines. Added keys follow the last key of the
    // section, not its last line: in [Global] they stand before the blank line, in [Dir000] before
    // "; last words". The missing [Unicode] section goes to the end after a blank line. No line
    // count or end mark appears, because the file had none.
    const QString after = QStringLiteral("; Documents to the stick \u00FC\u20AC\n"
                                         "[Global]\n"
                                         "; where it goes\n"
                                         "Destination = /srv/velkor-dest\n"
                                         "DirCount=1\n"
                                         "BackupCount=5\n"
                                         "ChangedEnc=0\n"
                                         "LastBackup=2024-07-08 09:10:11\n"
                                         "\n"
                                         "[Dir000]\n"
                                         "  Source=%1\n"
                                         "; every file\n"
                                         "BackupMode=1\n"
                                         "FileCount=42\n"
                                         "ByteCountH=0\n"
                                         "ByteCountL=7\n"
                                         "SyncCount=0\n"
                                         "; last words\n"
                                         "\n"
                                         "[Unicode]\n"
                                         "Program=Velkor\n"
                                         "Version=6.0.0\n")
                              .arg(Src);
    // Each case changes encoding and line break together. The euro sign and the umlaut take more
    // than one byte in UTF-8, so a wrong encoding would show in the bytes.
    const struct {
        const char *Name;
        TTextEncoding Encoding;
        QString LineBreak;
    } cases[] = {
        {"UTF-8, LF", TTextEncoding::teUtf8, QStringLiteral("\n")},
        {"UTF-8 with mark, CR LF", TTextEncoding::teUtf8Bom, QStringLiteral("\r\n")},
        {"UTF-16LE, CR", TTextEncoding::teUtf16LE, QStringLiteral("\r")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Dir + QStringLiteral("/hand.buj");
        // A copy is made because replace works on the string itself, and the other cases still
        // need the text with plain line feeds.
        WriteBytes(file, EncodeText(QString(before).replace(QLatin1Char('\n'), c.LineBreak), c.Encoding));
        TBackupForm f;
        ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
        f.SelectedDirBox.Objects(0).ICount = 42;
        f.SelectedDirBox.Objects(0).IBytes = 7;
        f.Run().StartTime = EncodeDateTime(2024, 7, 8, 9, 10, 11, 0);
        f.LastRun().WriteTaskStatistics(file);
        // Compared as bytes, which includes the mark at the start and every line break, also those
        // of the added lines.
        EXPECT_EQ(ReadBytes(file), EncodeText(QString(after).replace(QLatin1Char('\n'), c.LineBreak), c.Encoding));
    }
}

// A file the program saved stays one: its end mark last and its count true,
// so that a cut of the updated file is still refused; lines a user added or
// removed before the end mark stay as they are.
TEST_F(TaskFileTest, StatisticsKeepASavedFileWhole)
{
    const QString file = SaveNewTask(QStringLiteral("saved.buj"));
    // Edited by hand: a comment added, the filter key of the entry removed.
    QStringList lines = TaskFileLines(file);
    // A comment is as much a part of the file as a key here: it adds to the number of lines, and
    // the update has to keep it.
    lines.insert(1, QStringLiteral("; my note"));
    // The pattern matches from the start of the line, so ExtFilterMode stays. The check makes sure
    // that a line was really removed; otherwise the later test for its absence would prove
    // nothing.
    ASSERT_GT(lines.removeIf([](const QString &l) { return l.startsWith(QStringLiteral("FilterMode=")); }), 0);
    // Built with the line total of the edited list, because the load that follows has to accept
    // the file as a whole one.
    WriteBytes(file, TaskFileBytes(lines, lines.size()));
    TBackupForm f;
    ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
    f.SelectedDirBox.Objects(0).ICount = 42;
    f.SelectedDirBox.Objects(0).IBytes = 7;
    f.LastRun().WriteTaskStatistics(file);
    const QStringList updated = TaskFileLines(file);
    EXPECT_EQ(updated.last(), QLatin1String(kIniEndMarkLine));
    EXPECT_TRUE(updated.contains(QStringLiteral("; my note")));
    // The update must write its own keys only. Saving the task from the form instead would bring
    // the removed key back with its default.
    EXPECT_FALSE(std::any_of(updated.begin(), updated.end(),
                             [](const QString &l) { return l.startsWith(QStringLiteral("FilterMode=")); }));
    // The update may add lines, so the count has to be renewed along with them. With the old
    // number the file would be taken for a damaged one at the next load.
    EXPECT_TRUE(updated.contains(SavedLineCountLine(file))) << updated.join(u'\n').toStdString();
    EXPECT_EQ(Value(file, "Dir000", "FileCount"), QStringLiteral("42"));
    // Every cut of the updated file is refused.
    const QByteArray bytes = ReadBytes(file);
    // Goes through every length from 0 to one byte less than the whole, so it also covers cuts in
    // the middle of a UTF-16 character and cuts exactly at the end of a line, where the remaining
    // text looks complete.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        QString text, error;
        ASSERT_FALSE(CheckTaskFileData(file, bytes.left(cut), QStringLiteral("Global"), text, error)) << cut;
    }
}

// The update keeps exactly the file's mode, whatever bits it has, and
// leaves nothing beside it.
TEST_F(TaskFileTest, StatisticsKeepTheModeExactly)
{
    // Includes modes without write permission for the owner and some that treat group and others
    // differently, such as 0464 and 0604. An update that creates a file with default rights, or
    // adds the owner's write bit for the time of writing, would be noticed.
    for (const mode_t mode : {mode_t(0464), mode_t(0444), mode_t(0400), mode_t(0640), mode_t(0604)}) {
        SCOPED_TRACE(mode);
        const QString file = SaveNewTask(QStringLiteral("mode.buj"));
        ASSERT_EQ(::chmod(file.toUtf8().constData(), mode), 0);
        TBackupForm f;
        ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
        f.SelectedDirBox.Objects(0).ICount = 42;
        f.LastRun().WriteTaskStatistics(file);
        EXPECT_EQ(Value(file, "Dir000", "FileCount"), QStringLiteral("42"));
        struct stat st {};
        ASSERT_EQ(::stat(file.toUtf8().constData(), &st), 0);
        // The mask 07777 takes in the three special bits above the nine permission bits, so none
        // of them may appear either.
        EXPECT_EQ(st.st_mode & 07777, mode);
        // Hidden files are listed too, since a temporary file left behind could have a name
        // starting with a dot.
        EXPECT_EQ(QDir(Dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("mode.buj")});
        // The next round saves under the same name, and a save over a read-only file fails.
        QFile::remove(file);
    }
}

namespace {

// The step at which KillHook ends the process. It is set only in a forked child, so in the test
// process it stays 0 and matches none of the steps 1 to 4.
int KillAtStep = 0;

void KillHook(int AStep, const QByteArray &)
{
    // SIGKILL can't be caught, so no destructor or cleanup code gets to run. What lies on the disk
    // afterwards is what a sudden end at this step leaves.
    if (AStep == KillAtStep)
        ::kill(::getpid(), SIGKILL);
}

} // namespace

// Whether the file system of ADir has unnamed new files (O_TMPFILE): the
// update then leaves nothing behind even when killed.
bool HasUnnamedFiles(const QString &ADir)
{
    // O_TMPFILE creates a file without a name in the folder given; it vanishes on close because it
    // is never linked. A file system without this feature makes the open fail. The test asks in
    // the very folder the update uses, since the answer depends on the file system.
    const int fd = ::open(QFile::encodeName(ADir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A kill at each step of the update leaves the whole old or new file under
// its name with exactly its mode, and nothing beside it (an owner-only
// new file at most where the file system has no unnamed files).
TEST_F(TaskFileTest, StatisticsSurviveAKillAtEveryStep)
{
    // Asked once in advance: it decides whether a left-over file counts as a failure further down.
    const bool unnamed = HasUnnamedFiles(Dir);
    for (const mode_t mode : {mode_t(0444), mode_t(0644)}) {
        for (int step = 1; step <= 4; ++step) {
            // The mode is printed in octal as it is written in the code; std::dec puts the stream
            // back before the step is printed.
            SCOPED_TRACE(testing::Message() << "mode " << std::oct << mode << " step " << std::dec << step);
            const QString file = SaveNewTask(QStringLiteral("killed.buj"));
            ASSERT_EQ(::chmod(file.toUtf8().constData(), mode), 0);
            const QByteArray old = ReadBytes(file);
            TBackupForm f;
            ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
            f.SelectedDirBox.Objects(0).ICount = 42;
            // Output still in the buffers would be copied by fork and could then be printed by
            // both processes.
            std::fflush(nullptr);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Set after the fork, so only the child dies. The parent keeps running without a
                // hook and can do its own update at the end of the round.
                KillAtStep = step;
                SetUpdateStepHook(KillHook);
                f.LastRun().WriteTaskStatistics(file);
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // The child must have died by the signal. If the update finished without reaching this
            // step, the child would exit with 0 and the test would fail here rather than check
            // nothing.
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

            struct stat st {};
            ASSERT_EQ(::stat(file.toUtf8().constData(), &st), 0);
            // Already at step 4, where the new file bears the name, the mode must be right. There
            // is no moment at which it may still be put right afterwards.
            EXPECT_EQ(st.st_mode & 07777, mode);
            // Renamed only at the last step.
            if (step < 4)
                EXPECT_EQ(ReadBytes(file), old);
            else
                EXPECT_EQ(Value(file, "Dir000", "FileCount"), QStringLiteral("42"));
            // System entries are included so that nothing of an unusual type is overlooked.
            for (const QString &name : QDir(Dir).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                if (name == QStringLiteral("killed.buj"))
                    continue;
                EXPECT_FALSE(unnamed) << "left behind: " << name.toStdString();
                ASSERT_EQ(::stat((Dir + QLatin1Char('/') + name).toUtf8().constData(), &st), 0);
                // The bits for group and others must be 0 until the new file is given the mode of
                // the old one. Only at step 3 may they be set: for 0444 as well as for 0644 they
                // are then 044.
                EXPECT_EQ(st.st_mode & 077, step == 3 ? (mode & 077) : 0u) << "owner-only until it gets the mode";
            }

            // Whatever the killed update left must not stand in the way of the next one. The
            // number 43 differs from the 42 used before, so the result can't be a remainder of the
            // killed run.
            f.SelectedDirBox.Objects(0).ICount = 43;
            f.LastRun().WriteTaskStatistics(file);
            EXPECT_EQ(Value(file, "Dir000", "FileCount"), QStringLiteral("43"));
            ASSERT_EQ(::stat(file.toUtf8().constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            // Clears away the task file, which may be read-only and couldn't be saved over,
            // together with any remains. The call removes the folder itself as well, hence the
            // mkpath.
            QDir(Dir).removeRecursively();
            QDir().mkpath(Dir);
        }
    }
}

// Whatever lies at a name beside the task file (the fixed temporary name
// earlier builds used, put there by the user or, in a shared folder, by
// another account) neither holds the update nor stops it, and is never
// written through: the counts are written, and it stays as it was.
TEST_F(TaskFileTest, StatisticsAreNeitherHeldNorStoppedByWhatLiesBesideTheFile)
{
    const QString file = SaveNewTask(QStringLiteral("shared.buj"));
    const QString squat = Dir + QStringLiteral("/.shared.buj.update.tmp");
    // Lies in a folder of its own, so that the listing of Dir at the end of a case shows only the
    // task file and the entry put beside it.
    const QString other = MakeTempDir(QStringLiteral("other")) + QStringLiteral("/other.txt");
    const QByteArray sq = QFile::encodeName(squat);
    const struct {
        const char *Name;
        // Puts the entry in place and returns whether that worked. The functions hold references
        // to the local variables above, so they are only usable within this test.
        std::function<bool()> Make;
    } cases[] = {
        {"pipe", [&] { return ::mkfifo(sq.constData(), 0666) == 0; }},
        {"folder", [&] { return ::mkdir(sq.constData(), 0777) == 0; }},
        {"link", [&] { return QFile::link(other, squat); }},
        {"second name", [&] { return ::link(QFile::encodeName(other).constData(), sq.constData()) == 0; }},
        {"another account's file",
         [&] {
             WriteBytes(squat, "theirs");
             // Only root can give a file to another account. For other users the first part is
             // already true and the case runs with a file of their own.
             return ::geteuid() != 0 || ::chown(sq.constData(), kNobodyUid, kNobodyGid) == 0;
         }},
    };
    // Raised for each case, so a count left by the case before can't be mistaken for the result of
    // this one.
    int count = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Written anew each time because the file is removed at the end of a case. Two cases lead
        // to it, one by a symbolic link and one by a second name, and writing through either would
        // change this text.
        WriteBytes(other, "someone's data");
        ASSERT_TRUE(c.Make());
        struct stat before {};
        // lstat looks at the entry itself. With stat the link case would compare the file it
        // points to and miss a replaced link.
        ASSERT_EQ(::lstat(sq.constData(), &before), 0);
        TBackupForm f;
        ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
        f.SelectedDirBox.Objects(0).ICount = ++count;
        // In a child with a time limit: a pipe once held the update for good.
        std::fflush(nullptr);
        // Opening a pipe for writing waits until someone reads from it, which could go on forever.
        // In the child an alarm ends such a wait after 20 seconds, and the test process goes on.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(20);
            f.LastRun().WriteTaskStatistics(file);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by the alarm has died by a signal and hasn't exited normally. That is how
        // a held update is told from one that came to its end.
        ASSERT_TRUE(WIFEXITED(status)) << "the update was held";
        // Read from the file, because the child's update changed only its own copy of the form.
        EXPECT_EQ(Value(file, "Dir000", "FileCount"), QString::number(count));
        struct stat after {};
        ASSERT_EQ(::lstat(sq.constData(), &after), 0);
        // The same inode and mode mean that the entry was neither replaced nor changed, even if an
        // entry of the same kind stood there again.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(ReadBytes(other), QByteArray("someone's data"));
        // Pipes appear in the listing only with QDir::System. The exact list also shows that the
        // update left no file under some other name.
        EXPECT_EQ(QDir(Dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral(".shared.buj.update.tmp"), QStringLiteral("shared.buj")}));
        // rmdir works on the folder case only; for everything else it fails and unlink takes the
        // entry away. The link itself goes, not its target.
        if (::rmdir(sq.constData()) != 0)
            ::unlink(sq.constData());
        QFile::remove(other);
    }
}

// An update that fails says in the run log why, with the file's name.
TEST_F(TaskFileTest, FailedStatisticsUpdateLogsTheCause)
{
    // A folder of its own, because it is made unwritable as a whole while the test still needs the
    // rest of Dir.
    const QString folder = Dir + QStringLiteral("/ro");
    ASSERT_TRUE(QDir().mkpath(folder));
    TBackupForm saver;
    saver.InitNewTask();
    AddSource(saver, Src);
    saver.BuZiel.SetText(Dir + QStringLiteral("/dest"));
    const QString file = folder + QStringLiteral("/locked.buj");
    // Has to happen while the folder can still be written to.
    ASSERT_TRUE(saver.SaveTask(file));
    const QByteArray old = ReadBytes(file);
    // The folder takes no new file: read-only mounted for root (who may
    // write any folder), else without write bits.
    const QByteArray f8 = QFile::encodeName(folder);
    // Remembers which of the two ways was taken, as it decides how to undo it and which reason the
    // log must give.
    bool mounted = false;
    if (::geteuid() == 0) {
        // Two calls are needed: the folder is first bound onto itself so that it becomes a mount
        // of its own, and only a remount of that can be made read-only. The rest of the file
        // system stays writable.
        ASSERT_EQ(::mount(f8.constData(), f8.constData(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
        mounted = true;
        ASSERT_EQ(::mount(nullptr, f8.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    } else {
        ASSERT_EQ(::chmod(f8.constData(), 0555), 0);
    }
    // Outside the locked folder, as the log must be writable while the task file isn't.
    const QString log = MakeTempDir(QStringLiteral("log")) + QStringLiteral("/run.log");
    TBackupForm f;
    ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
    ASSERT_EQ(f.LastRun().OpenLogFile(0x83, log, false), 0);
    f.LastRun().WriteTaskStatistics(file);
    // Closed before the file is read back, so that the line looked for has reached the disk.
    f.LastRun().CloseLogFile(false);
    // The folder is opened again before the checks, so that a failing comparison doesn't leave it
    // locked and in the way of the cleanup.
    if (mounted)
        ::umount2(f8.constData(), MNT_DETACH);
    else
        ::chmod(f8.constData(), 0755);
    // The two ways of locking fail with different system errors, a read-only file system and
    // missing permission. The log is expected to name the one that applies.
    const QString reason = mounted ? QStringLiteral("The medium is write-protected") : QStringLiteral("Access denied");
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(log)).contains(
        QStringLiteral("  *** Could not update task file: \"%1\": %2").arg(file, reason)))
        << ReadBytes(log).toStdString();
    // A failed update must not have touched the task file: it still has the bytes it was saved
    // with.
    EXPECT_EQ(ReadBytes(file), old);
}

// Damaged files: refused with a message, the editor and the file stay as
// they were, and a statistics update does not rewrite them.
TEST_F(TaskFileTest, DamagedFilesAreRefusedAndLeftAlone)
{
    const QString good = SaveNewTask(QStringLiteral("good.buj"));
    const QByteArray bytes = ReadBytes(good);
    // The complete content of the damaged file. It is also compared with the file at the end, so
    // it must not be shortened at a zero byte.
    struct TCase {
        const char *Name;
        QByteArray Data;
    };
    // The good file is UTF-16, so one byte less leaves half a character. Twenty bytes are ten
    // characters, and the cut falls into the end mark line. The first 60 bytes are the mark and 29
    // characters, which end within [Unicode], before [Global] begins. The binary data needs its
    // length of 13 given, as it contains zero bytes. The last case is intact text that has no
    // [Global] section.
    const TCase cases[] = {
        {"odd length", bytes.left(bytes.size() - 1)},
        {"cut in a line", bytes.left(bytes.size() - 20)},
        {"cut before the settings", bytes.left(60)},
        {"binary data", QByteArray("\x00\x01[Global]\x00\x00\xFF", 13)},
        {"empty", QByteArray()},
        {"no task", QByteArray("[Other]\r\nA=1\r\n")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The list collects over the whole test, and the check below expects exactly one message
        // per file.
        Messages.Shown.clear();
        const QString file = Dir + QStringLiteral("/damaged.buj");
        WriteBytes(file, c.Data);
        TBackupForm f;
        // Something to recognise the editor's state by: a load that stores settings before it has
        // checked the file would overwrite it.
        f.BuZiel.SetText(QStringLiteral("/kept"));
        EXPECT_FALSE(f.LoadTask(file, true, TInteraction::iaNone));
        ASSERT_EQ(Messages.Shown.size(), 1);
        EXPECT_TRUE(Messages.Shown.first().contains(file)) << Messages.Shown.first().toStdString();
        EXPECT_EQ(f.BuZiel.Text(), QStringLiteral("/kept"));
        EXPECT_EQ(f.SelectedDirBox.Count(), 0);
        // The flag must be back to false on the way out of a refused load too, not only after a
        // successful one.
        EXPECT_FALSE(f.UpdateBusy);
        // The update does its own check of the file. Changing a damaged file would destroy what
        // could still be recovered from it, so the bytes must stay the same.
        f.LastRun().WriteTaskStatistics(file);
        EXPECT_EQ(ReadBytes(file), c.Data);
    }
}

// A save that fails leaves the previous file and says so.
TEST_F(TaskFileTest, FailedSaveKeepsThePreviousFile)
{
    const QString file = SaveNewTask(QStringLiteral("keep.buj"));
    const QByteArray before = ReadBytes(file);
    // The write protection is what makes the save fail. It is set before loading, which only needs
    // to read.
    ASSERT_EQ(::chmod(file.toUtf8().constData(), 0444), 0);
    TBackupForm f;
    ASSERT_TRUE(f.LoadTask(file, true, TInteraction::iaNone));
    f.BuZiel.SetText(QStringLiteral("/changed"));
    // From here on only messages of the save are counted, and exactly one naming the file is
    // expected.
    Messages.Shown.clear();
    EXPECT_FALSE(f.SaveTask(file));
    ASSERT_EQ(Messages.Shown.size(), 1);
    EXPECT_EQ(Messages.Shown.first(), QStringLiteral("Error saving task \"%1\"!").arg(file));
    EXPECT_EQ(ReadBytes(file), before);
}

// Exporting some entries writes only those, in the given order.
TEST_F(TaskFileTest, SavingSelectedEntriesWritesThemInOrder)
{
    const QString a = MakeTempDir(QStringLiteral("ea"));
    const QString b = MakeTempDir(QStringLiteral("eb"));
    TBackupForm f;
    f.InitNewTask();
    AddSource(f, a);
    AddSource(f, b);
    AddSource(f, Src);
    const QString file = Dir + QStringLiteral("/export.buj");
    // The numbers are positions in the list, and their order is the order in the file: position 2
    // is Src and becomes Dir000, position 0 is a and becomes Dir001. The sections are numbered
    // without gaps, and b is left out.
    ASSERT_TRUE(f.SaveTask(file, {2, 0}));
    EXPECT_EQ(Value(file, "Global", "DirCount"), QStringLiteral("2"));
    EXPECT_EQ(Value(file, "Dir000", "Source"), Src);
    EXPECT_EQ(Value(file, "Dir001", "Source"), a);
    EXPECT_EQ(Value(file, "Dir002", "Source"), QStringLiteral("<absent>"));
}

// Import appends the entries of another task and keeps the settings.
TEST_F(TaskFileTest, ImportAppendsEntriesOnly)
{
    const QString file = SaveNewTask(QStringLiteral("import.buj"));
    // Gives the file a setting that differs from that of a new task. Without it the last check
    // would pass even if the import took over the settings.
    Apply(file, {{"Global", "Verify", "1"}});
    TBackupForm f;
    f.InitNewTask();
    // An entry that is there before the import. It has to stay in front, which is why the imported
    // one is looked for at position 1.
    AddSource(f, Dir);
    // With false the entries are added to the list; the other tests pass true, which loads the
    // settings as well.
    ASSERT_TRUE(f.LoadTask(file, false, TInteraction::iaNone));
    ASSERT_EQ(f.SelectedDirBox.Count(), 2);
    EXPECT_EQ(f.SelectedDirBox.Objects(1).VPath, Src);
    EXPECT_FALSE(f.cbVerify.Checked());
}

// A task without sources keeps only the few keys others read.
TEST_F(TaskFileTest, TaskWithoutSourcesWritesTheShortForm)
{
    TBackupForm f;
    f.InitNewTask();
    // Emptied so that NoCompTypes is expected without text; SetUp gives the program default as
    // zip,jpg.
    f.AktNoComp.clear();
    const QString file = Dir + QStringLiteral("/empty.buj");
    ASSERT_TRUE(f.SaveTask(file));
    // Compared in order and as a complete list, so a further key in [Global] would fail the test.
    EXPECT_EQ(Lines(file, QStringLiteral("Global")),
              L({"Destination=", "Compress=0", "CompressAsZip=0", "NoCompTypes=", "DestMode=0",
                 "ZipDefault=VL-Zip-%date%", "ZipName=VL-Zip-%date%", "LastBackup=", "DirCount=0"}));
}

// A run whose task file has gone says so in its log and writes nothing.
TEST_F(TaskFileTest, StatisticsOfAMissingFileAreLogged)
{
    const QString log = MakeTempDir(QStringLiteral("log")) + QStringLiteral("/run.log");
    TBackupForm f;
    // The form has no task loaded; the update only gets the path of a file that doesn't exist. The
    // log has to be open before, since it is where the failure is reported.
    ASSERT_EQ(f.LastRun().OpenLogFile(0x83, log, false), 0);
    const QString file = Dir + QStringLiteral("/gone.buj");
    f.LastRun().WriteTaskStatistics(file);
    f.LastRun().CloseLogFile(false);
    // Only the part up to the file name is compared; the text of the cause that may follow is left
    // open.
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(log)).contains(QStringLiteral("  *** Could not update task file: \"%1\"").arg(file)));
    // The update changes existing files only. Creating one here would leave a task file without
    // sources or settings.
    EXPECT_FALSE(QFile::exists(file));
}
