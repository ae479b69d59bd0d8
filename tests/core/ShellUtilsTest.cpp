/*
 * Runs the shell helpers against real files and child processes and checks the exact results:
 * folder lookup, program kinds, desktop-entry links, the Trash, item operations, openers and tray
 * requests. Tests steer the helpers through the environment, pointing XDG_CONFIG_HOME,
 * XDG_DATA_HOME or PATH at temporary folders that must be set before the first call. Put and Get
 * move whole files as bytes, so file names and contents need not be UTF-8. Links are written,
 * checked by desktop-file-validate and read back. The tray test installs a service shared by all
 * tray calls and takes it out again at its end.
 */
#include "core/ShellUtils.h"

#include "common/TestUtils.h"
#include "core/ProgramEnv.h"
#include "core/PathUtils.h"
#include "platform/File.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"
#include "platform/SysErrors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

namespace vl {
namespace {

QString Canonical(const QString &dir)
{
    // Gives an empty string for a path that does not exist, so the folder has to be created first.
    return QFileInfo(dir).canonicalFilePath();
}

// Whole files on names of any bytes, with missing folders created.
void Put(const QString &path, const QByteArray &data)
{
    MakeDirs(ParentDirectory(path));
    TFile f;
    int64_t done = 0;
    // A failed ASSERT leaves only Put, not the test that called it; the test runs on and fails
    // where it looks for the file. ASSERT also needs a function returning void, which is why Put
    // returns nothing.
    ASSERT_EQ(f.Open(path, TFile::faWrite, TFile::fcCreateAlways), 0u) << path.toStdString();
    ASSERT_EQ(f.Write(data.constData(), data.size(), done), 0u);
}

QByteArray Get(const QString &path)
{
    TFile f;
    int64_t size = 0, done = 0;
    if (f.Open(path, TFile::faRead) != 0 || f.Size(size) != 0) {
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded by
        // hand and an empty array is returned.
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    QByteArray data(qsizetype(size), '\0');
    f.Read(data.data(), size, done);
    // Cut to the bytes actually read, so a short read shows as a shorter array instead of trailing
    // zeros.
    return data.left(qsizetype(done));
}

// ---------------------------------------------------------------------------
// Folders

TEST(ShellUtilsTest, FoldersFollowUserDirsAndXdgVariables)
{
    const QString config = test::MakeTempDir(QStringLiteral("shell-config"));
    const QString data = test::MakeTempDir(QStringLiteral("shell-data"));
    test::TScopedEnv env{{"XDG_CONFIG_HOME", config}, {"XDG_DATA_HOME", data}};
    const QString home = qEnvironmentVariable("HOME");
    // Written where XDG_CONFIG_HOME points, as the lookup reads it from there. The lines cover a
    // plain value, escaped quotes with a trailing slash, a folder set to $HOME itself, a relative
    // path, and a key given twice. Videos are left out on purpose, to get the default name.
    Put(config + QStringLiteral("/user-dirs.dirs"),
                     "# written by a test\n"
                     "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                     "XDG_DOCUMENTS_DIR=\"/srv/docs \\\"q\\\"/\"\n"
                     "XDG_MUSIC_DIR=\"$HOME/\"\n"      // switched off
                     "XDG_PICTURES_DIR=\"pictures\"\n" // invalid: the default
                     "XDG_DOWNLOAD_DIR=\"$HOME/Old\"\n"
                     "XDG_DOWNLOAD_DIR=\"$HOME/Neu \\$x\"\n"); // the last one counts

    // Both desktop numbers lead to the same folder. The documents path loses its trailing slash
    // and its escapes: /srv/docs \"q\"/ becomes /srv/docs "q". Music is switched off and so empty,
    // which differs from the invalid pictures entry that falls back to ~/Pictures. Numbers with no
    // counterpart, and the unknown 1234, give an empty string.
    const struct {
        int Csidl;
        QString Expected;
    } cases[] = {
        {CSIDL_DESKTOP, home + QStringLiteral("/Schreibtisch")},
        {CSIDL_DESKTOPDIRECTORY, home + QStringLiteral("/Schreibtisch")},
        {CSIDL_PERSONAL, QStringLiteral("/srv/docs \"q\"")},
        {CSIDL_MYMUSIC, QString()},
        {CSIDL_MYPICTURES, home + QStringLiteral("/Pictures")},
        {CSIDL_MYVIDEO, home + QStringLiteral("/Videos")},
        {CSIDL_FAVORITES, QString()},
        {CSIDL_STARTUP, config + QStringLiteral("/autostart")},
        {CSIDL_APPDATA, config},
        {CSIDL_LOCAL_APPDATA, data},
        {CSIDL_COMMON_APPDATA, QStringLiteral("/var/lib")},
        {CSIDL_SYSTEM, QStringLiteral("/usr/bin")},
        {CSIDL_PROFILE, home},
        {CSIDL_PROGRAM_FILES, ParentDirectory(ProgramPath)},
        {CSIDL_PROGRAM_FILES_COMMONX86, ParentDirectory(ProgramPath)},
        {1234, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShellFolderPath(c.Csidl), c.Expected) << "CSIDL " << c.Csidl;

    EXPECT_EQ(KnownFolderPath(FOLDERID_Downloads), home + QStringLiteral("/Neu $x"));
    EXPECT_EQ(KnownFolderPath(FOLDERID_Documents), QStringLiteral("/srv/docs \"q\""));
    // Saved games: nothing on Linux.
    EXPECT_EQ(KnownFolderPath(QUuid(QStringLiteral("{4C5C32FF-BB9D-43B0-B5B4-2D72E54EAAA4}"))), QString());
    // Kinds 0 to 5 share the program's own parent folder; 6 is the first value out of range and
    // gives an empty string. The cast to int makes a failure print a number, as a uint8_t would
    // print as a character.
    for (uint8_t kind = 0; kind <= 5; ++kind)
        EXPECT_EQ(ProgramFilesFolder(kind), ParentDirectory(ProgramPath)) << int(kind);
    EXPECT_EQ(ProgramFilesFolder(6), QString());

    // Without user-dirs.dirs the standard names; relative XDG values are
    // invalid and ignored.
    QFile::remove(config + QStringLiteral("/user-dirs.dirs"));
    // The same call gave /srv/docs "q" above, so this also shows that the file is looked up anew
    // and not remembered from the first call.
    EXPECT_EQ(ShellFolderPath(CSIDL_PERSONAL), home + QStringLiteral("/Documents"));
    test::TScopedEnv relative{{"XDG_DATA_HOME", QStringLiteral("rel/data")}};
    EXPECT_EQ(ShellFolderPath(CSIDL_LOCAL_APPDATA), home + QStringLiteral("/.local/share"));
}

TEST(ShellUtilsTest, ExecutableKinds)
{
    // The kind comes from content, mode and file type together: run.sh and plain.sh hold the same
    // bytes and differ only in the execute bits, while notes.txt has those bits but no "#!" line.
    // A .desktop file counts as a link without being executable, and a folder is no program
    // although its execute bits are set.
    const QString dir = test::MakeTempDir(QStringLiteral("exekind"));
    // Runs inside the table's initializer, so every file exists with its final mode before the
    // loop starts.
    auto make = [&](const char *name, const QByteArray &data, uint32_t mode) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(name);
        Put(path, data);
        Chmod(path, mode);
        return path;
    };
    const struct {
        QString File;
        int Kind;
    } cases[] = {
        {QCoreApplication::applicationFilePath(), ekConsoleProgram},
        {make("run.sh", "#!/bin/sh\necho hi\n", 0755), ekConsoleProgram},
        {make("plain.sh", "#!/bin/sh\necho hi\n", 0644), ekNone}, // not executable
        {make("notes.txt", "some text\n", 0755), ekNone},
        {make("Velkor.desktop", "[Desktop Entry]\n", 0644), ekShellLink},
        {dir + QStringLiteral("/missing"), ekNone},
        {dir, ekNone},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GetExeKind(c.File), c.Kind) << c.File.toStdString();
        // Keeps the two functions in step: only ekConsoleProgram may count as a console program.
        EXPECT_EQ(IsConsoleProgram(c.File), c.Kind == ekConsoleProgram) << c.File.toStdString();
    }
}

// ---------------------------------------------------------------------------
// Shortcuts

QString ValidateDesktopFile(const QString &file)
{
    // Returns an empty string for a valid file and the tool's own words otherwise, so comparing
    // with QString() prints the reason for a failure.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("desktop-file-validate"), {file});
    // Also false when the tool could not be started, so a machine without it fails the test
    // instead of passing unchecked.
    if (!p.waitForFinished(30000))
        return QStringLiteral("desktop-file-validate did not run");
    const QString out = QString::fromUtf8(p.readAll());
    // The word "error" in the output counts even with exit code 0, while hints and warnings alone
    // pass. A silent failure is reported by its exit code, so the result is never empty for a bad
    // file.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || out.contains(QLatin1String("error")))
        return out.isEmpty() ? QStringLiteral("exit code %1").arg(p.exitCode()) : out;
    return QString();
}

TEST(ShellUtilsTest, LinksAreValidDesktopEntriesAndReadBackIdentically)
{
    const QString dir = test::MakeTempDir(QStringLiteral("links"));
    // The second case gathers the characters that need care: escaped quotes, a percent sign,
    // backslashes, a dollar sign, backticks, an empty argument, an apostrophe and a semicolon. Its
    // description starts with a blank and holds a line break and a backslash, which a one-line
    // value can only keep in escaped form.
    const struct {
        QString Target, Icon, Arguments, WorkDir, Description;
        bool RunAsAdmin;
    } cases[] = {
        {QStringLiteral("/opt/velkor/Velkor"), QStringLiteral("/opt/velkor/Velkor"),
         QStringLiteral("\"/home/u/My Tasks/daily.buj\" /r /h"), QStringLiteral("/home/u/My Tasks"),
         QStringLiteral("Velkor: daily backup"), false},
        {QStringLiteral("/opt/my apps/Velkor"), QString(),
         QStringLiteral("\"say \\\"hi\\\"\" 50% \"C:\\\\dir\" \"\\$HOME and \\`cmd\\`\" \"\" \"it's\" \"~/x;y\" /ini:a=b"),
         QString(), QStringLiteral(" Line one\nline two \\ end"), true},
        {QStringLiteral("/usr/bin/true"), QStringLiteral("velkor"), QString(), QString(), QString(), false},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QString link = dir + QStringLiteral("/Link %1.desktop").arg(++n);
        ASSERT_EQ(CreateShellLink(link, c.Target, c.Icon, c.Arguments, c.WorkDir, c.Description, 3, c.RunAsAdmin), S_OK);
        EXPECT_EQ(ValidateDesktopFile(link), QString()) << Get(link).toStdString();
        TStatInfo st;
        ASSERT_EQ(StatPath(link, false, st), 0u);
        // Desktops commonly refuse to start an entry outside the menu folders unless it is
        // executable, so the link must carry the owner's execute bit.
        EXPECT_TRUE(st.Mode & S_IXUSR);

        QString target, arguments, workDir, description, icon;
        // Starts as the opposite of the expected value, so a reader that leaves it untouched fails
        // the check.
        bool admin = !c.RunAsAdmin;
        ASSERT_EQ(ReadShellLinkEx(link, target, arguments, workDir, description, admin, &icon), S_OK);
        EXPECT_EQ(target, c.Target);
        EXPECT_EQ(arguments, c.Arguments);
        EXPECT_EQ(workDir, c.WorkDir);
        EXPECT_EQ(description, c.Description);
        EXPECT_EQ(icon, c.Icon);
        EXPECT_EQ(admin, c.RunAsAdmin);
    }

    // The Exec line as the desktop reads it: each argument quoted on its
    // own, "%" doubled, backslashes escaped once for the quoting and once
    // for the value.
    const QString link = dir + QStringLiteral("/exec.desktop");
    // The last argument means a\b. Its one backslash is two in the argument text, four in the Exec
    // line, and two again when read back. The single quotes around my task.buj come out as double
    // quotes, so reading back keeps the meaning, not the spelling.
    ASSERT_EQ(CreateShellLinkSimple(link, QStringLiteral("/opt/velkor/Velkor"),
                                    QStringLiteral("'my task.buj' 100% \"a\\\\b\""), QString(), QString(), false),
              S_OK);
    // The line breaks at both ends make this match the whole line, not a part of it.
    EXPECT_TRUE(Get(link).contains("\nExec=/opt/velkor/Velkor \"my task.buj\" 100%% \"a\\\\\\\\b\"\n"))
        << Get(link).toStdString();
    // No icon was passed, yet the entry names the target as its icon. CreateShellLink differs:
    // with an empty icon, as in the second case above, an empty one is read back.
    EXPECT_TRUE(Get(link).contains("\nIcon=/opt/velkor/Velkor\n"));
    QString target, arguments, workDir, description;
    ASSERT_TRUE(ReadShellLink(link, target, arguments, workDir, description));
    EXPECT_EQ(arguments, QStringLiteral("\"my task.buj\" 100% \"a\\\\b\"")); // the quoting of the program

    // A desktop's own field codes stand for files it passes: not arguments.
    Put(link, "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer --new %U \"100%%\"\n");
    // %U disappears, "100%%" turns back into 100% and loses quotes it does not need. The target
    // stays the bare word viewer; it is not looked up in PATH.
    ASSERT_TRUE(ReadShellLink(link, target, arguments, workDir, description));
    EXPECT_EQ(target, QStringLiteral("viewer"));
    EXPECT_EQ(arguments, QStringLiteral("--new 100%"));

    // A link needs a target: an empty one is refused.
    EXPECT_EQ(CreateShellLink(link, QString(), QString(), QString(), QString(), QString(), 0, false), E_INVALIDARG);
    // The lone byte E9 is not valid UTF-8, and desktop entries are UTF-8 text, so this path could
    // not be written down faithfully. It is refused, not altered.
    EXPECT_EQ(CreateShellLink(link, DecodeFileName(QByteArray("/opt/caf\xE9")), QString(), QString(), QString(), QString(), 0, false),
              E_INVALIDARG);
}

TEST(ShellUtilsTest, LinkArgumentsStayWholeThroughTheLink)
{
    const QStringList args{QStringLiteral("plain"),     QStringLiteral("with blank"), QStringLiteral("say \"hi\""),
                           QStringLiteral("C:\\dir\\"), QStringLiteral("$HOME"),     QStringLiteral("`cmd`"),
                           QStringLiteral("100%"),      QStringLiteral("it's"),       QString(),
                           QStringLiteral("tab\there"), QStringLiteral("/x:a b"),    QStringLiteral("#0")};
    // Quotes are added only where they are needed.
    EXPECT_EQ(JoinLinkArguments({QStringLiteral("a"), QStringLiteral("b c")}), QStringLiteral("a \"b c\""));
    // One argument at a time first, so a failure names the culprit; the joined list below then
    // shows that neighbours do not run together.
    for (const QString &arg : args)
        EXPECT_EQ(SplitLinkArguments(JoinLinkArguments({arg})), QStringList{arg}) << arg.toStdString();
    const QString text = JoinLinkArguments(args);
    EXPECT_EQ(SplitLinkArguments(text), args);

    const QString link = test::MakeTempDir(QStringLiteral("args")) + QStringLiteral("/args.desktop");
    ASSERT_EQ(CreateShellLinkSimple(link, QStringLiteral("/opt/velkor/Velkor"), text, QString(), QString(), false),
              S_OK);
    EXPECT_EQ(ValidateDesktopFile(link), QString()) << Get(link).toStdString();
    QString target, arguments, workDir, description;
    ASSERT_TRUE(ReadShellLink(link, target, arguments, workDir, description));
    // The split lists are compared, not the texts, because reading a link may quote the same
    // arguments differently.
    EXPECT_EQ(SplitLinkArguments(arguments), args);
}

TEST(ShellUtilsTest, ReadingAMissingOrForeignLinkFailsWithEmptyOutputs)
{
    const QString dir = test::MakeTempDir(QStringLiteral("links-bad"));
    const QString notALink = dir + QStringLiteral("/notes.desktop");
    // A well-formed entry, but of Type=Link: it has a URL and no Exec line, so there is no program
    // to return.
    Put(notALink, "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org/\n");
    for (const QString &name : {dir + QStringLiteral("/missing.desktop"), notALink}) {
        // Filled beforehand, so the check proves that a failed read clears all four outputs and
        // leaves no stale text with the caller.
        QString target = QStringLiteral("x"), arguments = QStringLiteral("x"), workDir = QStringLiteral("x"),
                description = QStringLiteral("x");
        EXPECT_FALSE(ReadShellLink(name, target, arguments, workDir, description)) << name.toStdString();
        EXPECT_TRUE(target.isEmpty() && arguments.isEmpty() && workDir.isEmpty() && description.isEmpty());
    }
    QString t, a, w, d;
    // Starts as true for the same reason: failure has to reset it.
    bool admin = true;
    // A missing file gives the positive number 2, not a negative code, so callers must compare
    // with S_OK and not test the sign. An entry that exists but cannot be used gives E_FAIL.
    EXPECT_EQ(ReadShellLinkEx(dir + QStringLiteral("/missing.desktop"), t, a, w, d, admin), 2);
    EXPECT_FALSE(admin);
    EXPECT_EQ(ReadShellLinkEx(notALink, t, a, w, d, admin), E_FAIL);
}

// ---------------------------------------------------------------------------
// Trash

class ShellTrashTest : public testing::Test {
protected:
    // Members are initialized in the order of declaration: Env and Trash both use Data, so Data
    // has to stay first. gtest builds a new fixture for each test, so this setup runs anew every
    // time.
    QString Data = test::MakeTempDir(QStringLiteral("trash-data"));
    test::TScopedEnv Env{{"XDG_DATA_HOME", Data}};
    // Links in the temporary path are resolved here because a test compares this folder byte for
    // byte with the Path line of an info file.
    QString Dir = Canonical(test::MakeTempDir(QStringLiteral("trash-src")));
    // Only the path is formed; the folder is left for the code under test to create.
    QString Trash = Data + QStringLiteral("/Trash");
};

TEST_F(ShellTrashTest, FileGoesToTheTrashWithItsInfoAndNamesNeverCollide)
{
    // A blank, a percent sign and a byte that is not UTF-8.
    const QString name = DecodeFileName(QByteArray("my file%\xE9.txt"));
    const QString file = Dir + QLatin1Char('/') + name;
    // The expected name is spelled out by hand: the blank is %20, the percent sign %25 and the raw
    // byte %E9. Slashes stay as they are.
    const QByteArray encodedPath = EncodeFileName(Dir).toPercentEncoding("/") + "/my%20file%25%E9.txt";

    // The second round deletes a new file of the same name while the first still lies in the
    // Trash. It has to become "name.2", with the number after the extension, and its info file
    // must follow that name.
    for (int round = 1; round <= 2; ++round) {
        Put(file, "content " + QByteArray::number(round));
        // Whole seconds, from time(), which may lag the clock read here by
        // a tick across a second's boundary.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        ASSERT_EQ(ShellDeleteFileItem(0, file, true, true), S_OK);
        EXPECT_FALSE(PathExists(file, false));

        const QString trashName = round == 1 ? name : name + QStringLiteral(".2");
        const QString trashed = Trash + QStringLiteral("/files/") + trashName;
        EXPECT_EQ(Get(trashed), "content " + QByteArray::number(round));
        const QByteArray info = Get(Trash + QStringLiteral("/info/") + trashName + QStringLiteral(".trashinfo"));
        // Anchored at both ends, and "." does not match a line break, so the file must hold
        // exactly these three lines in this order.
        const QRegularExpression form(QStringLiteral("^\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(.*)\n$"));
        // Latin-1 maps each byte to one character, so unexpected bytes would reach the comparison
        // unchanged.
        const QRegularExpressionMatch m = form.match(QString::fromLatin1(info));
        ASSERT_TRUE(m.hasMatch()) << info.toStdString();
        EXPECT_EQ(m.captured(1).toLatin1(), encodedPath);
        // The text has no zone and is parsed as local time, which makes it comparable with
        // currentDateTime().
        const QDateTime deleted = QDateTime::fromString(m.captured(2), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        ASSERT_TRUE(deleted.isValid()) << info.toStdString();
        EXPECT_GE(deleted, before);
        EXPECT_LE(deleted, QDateTime::currentDateTime());
    }

    // A folder named with a trailing delimiter goes as a whole.
    const QString folder = Dir + QStringLiteral("/folder");
    Put(folder + QStringLiteral("/inner.txt"), "x");
    ASSERT_EQ(ShellDeleteDirItem(0, folder, true, true), S_OK);
    EXPECT_EQ(Get(Trash + QStringLiteral("/files/folder/inner.txt")), "x");
    EXPECT_FALSE(PathExists(folder, false));
}

// The folder of pending info files is ours: it goes once a move leaves it
// empty, and stays while another move's pending file is in it.
TEST_F(ShellTrashTest, OurPendingFolderGoesWhenNothingIsPending)
{
    // The leading dot hides this folder from plain listings, so checks for leftovers must ask for
    // hidden entries.
    const QString pending = Trash + QStringLiteral("/info/.velkor-pending");
    Put(Dir + QStringLiteral("/a.txt"), "a");
    ASSERT_EQ(MoveToTrash(Dir + QStringLiteral("/a.txt")), ERROR_SUCCESS);
    EXPECT_FALSE(QFileInfo::exists(pending));

    // A move under way elsewhere: its pending file is locked.
    ASSERT_TRUE(QDir().mkpath(pending));
    const QByteArray other = QFile::encodeName(pending + QStringLiteral("/other"));
    const int fd = ::open(other.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Zeroed on purpose: start 0 and length 0 cover the whole file, and locks of this kind require
    // l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An F_OFD_SETLK lock belongs to the open file, not to the process, so it conflicts even with
    // a descriptor opened elsewhere in this same process. With a plain F_SETLK lock the code under
    // test, running in this process, would see no other owner.
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    Put(Dir + QStringLiteral("/b.txt"), "b");
    ASSERT_EQ(MoveToTrash(Dir + QStringLiteral("/b.txt")), ERROR_SUCCESS);
    EXPECT_TRUE(QFileInfo::exists(pending + QStringLiteral("/other")));
    ::close(fd);
    // That move ended without a trace but its file: the next move clears both.
    Put(Dir + QStringLiteral("/c.txt"), "c");
    // Closing the descriptor dropped the lock but left the file. An unlocked pending file counts
    // as abandoned, so this move may delete it and then the empty folder.
    ASSERT_EQ(MoveToTrash(Dir + QStringLiteral("/c.txt")), ERROR_SUCCESS);
    EXPECT_FALSE(QFileInfo::exists(pending));
    EXPECT_EQ(Get(Trash + QStringLiteral("/files/c.txt")), "c");
}

// A Trash that is no folder of its own (a file, or a link that leads
// elsewhere) takes nothing: the file stays where it was.
TEST_F(ShellTrashTest, FailureToTrashDeletesNothing)
{
    const QString file = Dir + QStringLiteral("/keep.txt");
    const QString elsewhere = test::MakeTempDir(QStringLiteral("trash-elsewhere"));
    const struct {
        const char *Name;
        const char *Link; // below the Trash, a link to elsewhere; null: the Trash is a file
    } cases[] = {
        {"Trash is a file", nullptr},
        {"files is a link", "files"},
        {"info is a link", "info"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The round before may have left a file or a folder, so both removals are tried and one of
        // them does nothing. removeRecursively deletes a link itself and does not follow it, so
        // elsewhere is not touched.
        QFile::remove(Trash);
        QDir(Trash).removeRecursively();
        if (c.Link) {
            QDir().mkpath(Trash);
            ASSERT_TRUE(QFile::link(elsewhere, Trash + QLatin1Char('/') + QLatin1String(c.Link)));
        } else {
            Put(Trash, "a file where the Trash folder should be");
        }
        Put(file, "keep");
        // The item call reports failure as a negative HRESULT, the list call below as a nonzero
        // error code. Both must refuse to fall back to deleting for good.
        EXPECT_LT(ShellDeleteFileItem(0, file, true, true), 0);
        EXPECT_NE(ShellDeleteFiles(0, file + QChar(0), QString(), true, true), 0u);
        EXPECT_EQ(Get(file), "keep");
        // Hidden entries count too, so even a pending folder created through the info link would
        // be noticed.
        EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // The Trash is still unusable from the last round, yet a missing or empty source gets an error
    // of its own.
    EXPECT_EQ(MoveToTrash(Dir + QStringLiteral("/missing")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(MoveToTrash(QString()), ERROR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Item operations without the Trash

TEST(ShellUtilsTest, ItemOperationsCopyMoveAndDelete)
{
    const QString dir = test::MakeTempDir(QStringLiteral("itemops"));
    // Lists of names are separated by a null character; the calls below pass them with and without
    // a closing one, and both forms work.
    const QString a = dir + QStringLiteral("/a.txt"), b = dir + QStringLiteral("/b.txt");
    Put(a, "A");
    Put(b, "B");
    Put(dir + QStringLiteral("/tree/sub/c.txt"), "C");
    QDir().mkpath(dir + QStringLiteral("/out"));

    // Several sources into a folder; one destination per source.
    EXPECT_EQ(ShellFileOperation(0, a + QChar(0) + b + QChar(0), dir + QStringLiteral("/out"), QString(), FO_COPY, 0), 0u);
    EXPECT_EQ(Get(dir + QStringLiteral("/out/b.txt")), "B");
    // Two sources with two destinations are paired in order, so b.txt becomes out/2. This call
    // also creates out/1 as a file, which the next check relies on.
    EXPECT_EQ(ShellCopyFiles(0, a + QChar(0) + b, dir + QStringLiteral("/out/1") + QChar(0) + dir + QStringLiteral("/out/2"),
                             QString(), true),
              0u);
    EXPECT_EQ(Get(dir + QStringLiteral("/out/2")), "B");
    // Two sources cannot both become the single file out/1. A lone destination for several sources
    // has to be a folder, as in the first call.
    EXPECT_EQ(ShellCopyFiles(0, a + QChar(0) + b, dir + QStringLiteral("/out/1"), QString(), true), ERROR_INVALID_PARAMETER);

    // The target does not exist yet, so the tree takes its name: the file is at copy/sub/c.txt,
    // not copy/tree/sub/c.txt. The slash after the source makes no difference.
    EXPECT_EQ(ShellCopyItem(0, dir + QStringLiteral("/tree/"), dir + QStringLiteral("/copy"), true), S_OK);
    EXPECT_EQ(Get(dir + QStringLiteral("/copy/sub/c.txt")), "C");
    EXPECT_EQ(ShellItemOperation(0, dir + QStringLiteral("/tree"), dir + QStringLiteral("/out/moved"), FO_MOVE, 0), S_OK);
    EXPECT_EQ(Get(dir + QStringLiteral("/out/moved/sub/c.txt")), "C");
    // A missing parent folder is not created. Item calls wrap the error in an HRESULT, while list
    // calls return it as it is.
    EXPECT_EQ(ShellCopyItem(0, a, dir + QStringLiteral("/nowhere/a.txt"), true), HResultFromError(ERROR_PATH_NOT_FOUND));

    EXPECT_EQ(ShellDeleteDirs(0, dir + QStringLiteral("/copy/") + QChar(0), QString(), false, true), 0u);
    EXPECT_FALSE(PathExists(dir + QStringLiteral("/copy"), false));
    EXPECT_EQ(ShellDeleteFileItem(0, a, false, true), S_OK);
    EXPECT_FALSE(PathExists(a, false));
    // The root folder is refused as an argument, whatever the other parameters say.
    EXPECT_EQ(ShellDeleteDirItem(0, QStringLiteral("/"), false, true), HResultFromError(ERROR_INVALID_PARAMETER));
    // An empty list is an error, not a success with nothing to do.
    EXPECT_EQ(ShellDeleteFiles(0, QString(), QString(), false, true), ERROR_INVALID_PARAMETER);
}

TEST(ShellUtilsTest, OpeningWithoutXdgOpenReportsFailure)
{
    // PATH holds one empty folder, so no xdg-open can be found, even where the system has one.
    test::TScopedEnv env{{"PATH", test::MakeTempDir(QStringLiteral("empty-path"))}};
    EXPECT_EQ(OpenWithPreferredApp(QStringLiteral("/tmp")), ERROR_FILE_NOT_FOUND);
    int exitCode = -1;
    EXPECT_EQ(OpenWithPreferredAppWatched(QStringLiteral("/tmp"), 1000, exitCode), ERROR_FILE_NOT_FOUND);
}

// A watched opener that ends with an error within the time is a failure
// with its code; one that succeeds, or still runs at the deadline (it
// waits for the browser it started), is a success, and the wait ends at
// the deadline.
TEST(ShellUtilsTest, WatchedOpenerTellsAFailedXdgOpen)
{
    const QString bin = test::MakeTempDir(QStringLiteral("fake-opener"));
    const QString marks = test::MakeTempDir(QStringLiteral("opened"));
    // A death by signal is reported the way a shell does, 128 plus the signal: 128 + 9 = 137. The
    // last script would end with 3 after five seconds, but the wait is over by then, so the result
    // is success with code 0.
    const struct {
        const char *Label;
        QByteArray Body;
        uint32_t Code;
        int ExitCode;
    } cases[] = {
        {"no browser", "exit 3", ERROR_NOT_SUPPORTED, 3},
        {"browser failed", "exit 4", ERROR_NOT_SUPPORTED, 4},
        {"killed", "kill -9 $$", ERROR_NOT_SUPPORTED, 128 + 9},
        {"shown", "exit 0", ERROR_SUCCESS, 0},
        {"waits for the browser", "sleep 5; exit 3", ERROR_SUCCESS, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Label);
        const QString opener = bin + QStringLiteral("/xdg-open");
        // The script stores its first argument in a file, which lets the test see exactly what the
        // opener was given.
        test::WriteBytes(opener, "#!/bin/sh\necho \"$1\" > '" + QFile::encodeName(marks) + "/arg'\n" + c.Body + '\n');
        ASSERT_EQ(::chmod(QFile::encodeName(opener).constData(), 0755), 0);
        // The fake opener's folder comes first and so wins over a real xdg-open. The system
        // folders stay in because the script calls sleep.
        test::TScopedEnv env{{"PATH", bin + QStringLiteral(":/usr/bin:/bin")}};
        QElapsedTimer timer;
        timer.start();
        int exitCode = -1;
        EXPECT_EQ(OpenWithPreferredAppWatched(QStringLiteral("file:///help/vl-index.html#top"), 1500, exitCode), c.Code);
        EXPECT_EQ(exitCode, c.ExitCode);
        // Between the 1.5-second deadline and the 5-second sleep: a slow machine has room, but
        // waiting for the script to finish would fail.
        EXPECT_LT(timer.elapsed(), 4000);
        // The fragment #top has to arrive with the rest; the line break is added by echo.
        EXPECT_EQ(test::ReadBytes(marks + QStringLiteral("/arg")), QByteArray("file:///help/vl-index.html#top\n"));
        // Removed so that the next round cannot pass on the argument left by this one.
        QFile::remove(marks + QStringLiteral("/arg"));
    }
}

// ---------------------------------------------------------------------------
// Notification-area icons

class RecordingTrayIcon : public ITrayIcon {
public:
    // Stands in for a desktop tray: each call stores its kind and request and reports success, so
    // tests can inspect what the tray functions built. A delete carries no request and resets Last
    // to an empty one.
    bool AddIcon(const TTrayIconRequest &r) override { return Record(QStringLiteral("add"), r); }
    bool ModifyIcon(const TTrayIconRequest &r) override { return Record(QStringLiteral("modify"), r); }
    bool DeleteIcon(TWindowHandle, uint32_t) override { return Record(QStringLiteral("delete"), {}); }
    QString Kind;
    TTrayIconRequest Last;

private:
    bool Record(const QString &kind, const TTrayIconRequest &r)
    {
        Kind = kind;
        Last = r;
        return true;
    }
};

TEST(ShellUtilsTest, TrayRequestsFollowTheirArgumentsAndFailSoftlyWithoutATray)
{
    // No service is installed at this point, so each call returns false and does nothing worse.
    EXPECT_FALSE(AddTrayIcon(1, 7, 0x8001, 42, QStringLiteral("T"), QStringLiteral("x"), QStringLiteral("tip"), true));
    EXPECT_FALSE(ShowTrayBalloon(1, 7, QStringLiteral("T"), QStringLiteral("x"), true));
    EXPECT_FALSE(DeleteTrayIcon(1, 7));

    RecordingTrayIcon tray;
    // The service is a local object known by its address, so it must be taken out again before it
    // goes out of scope.
    SetTrayIconService(&tray);
    // An empty title shows no balloon, whatever the text.
    ASSERT_TRUE(AddTrayIconEx(1, 7, 0, 0, 0, QString(), QStringLiteral("text"), QString(), false));
    EXPECT_EQ(tray.Kind, QStringLiteral("add"));
    // Zero or empty arguments switch off their part of the request, so a tray knows which fields
    // to leave alone.
    EXPECT_FALSE(tray.Last.ShowBalloon || tray.Last.SetTip || tray.Last.SetIcon || tray.Last.SetCallback);
    EXPECT_EQ(tray.Last.BalloonFlags, uint32_t(tbfInfo | tbfNoSound));

    // Long texts are cut to their fields, never inside a surrogate pair.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // two UTF-16 units
    // 62 letters plus a pair make 64 units. The limit falls between the halves of the pair, so the
    // whole character is dropped and 62 units remain.
    const QString title = QString(62, QLatin1Char('t')) + clef;
    ASSERT_TRUE(AddTrayIconEx(1, 7, 0x8001, 42, 0, title, QString(300, QLatin1Char('x')), QString(200, QLatin1Char('p')), true));
    EXPECT_TRUE(tray.Last.ShowBalloon && tray.Last.SetTip && tray.Last.SetIcon && tray.Last.SetCallback);
    EXPECT_EQ(tray.Last.BalloonTitle, QString(62, QLatin1Char('t')));
    EXPECT_EQ(tray.Last.BalloonText.size(), kTrayBalloonTextMax);
    EXPECT_EQ(tray.Last.Tip.size(), kTrayTipMax);
    EXPECT_EQ(tray.Last.BalloonFlags, uint32_t(tbfUser | tbfLargeIcon));

    ASSERT_TRUE(ShowTrayBalloon(1, 7, QStringLiteral("Done"), QStringLiteral("3 files"), false));
    EXPECT_EQ(tray.Kind, QStringLiteral("modify"));
    EXPECT_TRUE(tray.Last.ShowBalloon);
    // The last argument is false here and adds tbfNoSound; the request before, with true, had no
    // such bit.
    EXPECT_EQ(tray.Last.BalloonFlags, uint32_t(tbfUser | tbfNoSound));
    ASSERT_TRUE(UpdateTrayIconImage(1, 7, 43, true));
    // Changing the image must leave the tip alone and show no balloon again.
    EXPECT_TRUE(tray.Last.SetIcon && !tray.Last.SetTip && !tray.Last.ShowBalloon);
    SetTrayIconService(nullptr);
    // With the service gone, calls fail softly as they did at the start.
    EXPECT_FALSE(UpdateTrayIconImage(1, 7, 43, true));
}

} // namespace
} // namespace vl
