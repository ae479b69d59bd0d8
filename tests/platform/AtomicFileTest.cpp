// The update of a kept file (run statistics) gives the new file exactly the
// rights of the old one: mode, ACL and user xattrs, never more.
#include "common/TestUtils.h"
#include "platform/AtomicFile.h"
#include "platform/SysErrors.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;

namespace {

// A shell word of AText.
QByteArray Quoted(const QString &AText)
{
    return "'" + QFile::encodeName(AText).replace("'", "'\\''") + "'";
}

// What getfacl shows of the file (without the header naming it).
QByteArray Acl(const QString &AFile)
{
    QByteArray out;
    if (FILE *p = ::popen(("getfacl --omit-header --numeric " + Quoted(AFile) + " 2>/dev/null").constData(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, qsizetype(n));
        ::pclose(p);
    }
    return out;
}

bool SetFacl(const QByteArray &AOptions, const QString &AEntry, const QString &AFile)
{
    return std::system(("setfacl " + AOptions + ' ' + Quoted(AEntry) + ' ' + Quoted(AFile)).constData()) == 0;
}

QByteArray UserNote(const QString &AFile)
{
    char buf[256];
    const ssize_t n = ::getxattr(QFile::encodeName(AFile).constData(), "user.note", buf, sizeof buf);
    return n < 0 ? QByteArray("<none>") : QByteArray(buf, n);
}

// Each case: the folder and the file as a user leaves them; the update must
// give the new file the same ACL, mode and note. Run by an account without
// privileges (when the tests run as root), as a user runs a task.
TEST(AtomicFileTest, UpdateKeepsAclXattrsAndModeAndNeverWidens)
{
    if (QStandardPaths::findExecutable(QStringLiteral("setfacl")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("getfacl")).isEmpty())
        GTEST_SKIP() << "setfacl/getfacl missing (package acl)";
    const QString dir = MakeTempDir(QStringLiteral("acl"));
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    {
        const QString probe = dir + QStringLiteral("/probe");
        WriteBytes(probe, "");
        if (::setxattr(QFile::encodeName(probe).constData(), "user.note", "x", 1, 0) != 0)
            GTEST_SKIP() << "no user xattrs in " << dir.toStdString();
        QFile::remove(probe);
    }
    const struct {
        const char *Name;
        mode_t Mode;
        QString FileAcl;    // setfacl -m on the file
        QString DirDefault; // setfacl -d -m on the folder
    } cases[] = {
        {"owner-only with a named user", 0600, QStringLiteral("u:1:rw"), {}},
        {"read-only with a named group", 0400, QStringLiteral("g:1:r"), {}},
        {"plain mode", 0640, {}, {}},
        {"no ACL in a folder whose default grants one", 0600, {}, QStringLiteral("u:1:rw")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString sub = dir + QLatin1Char('/') + QString::fromUtf8(c.Name).replace(QLatin1Char(' '), QLatin1Char('_'));
        const QString file = sub + QStringLiteral("/task.buj");
        ASSERT_TRUE(QDir().mkpath(sub));
        ChownTree(sub);
        RunUnprivileged([&] {
            WriteBytes(file, "old");
            if (!c.DirDefault.isEmpty()) {
                ASSERT_TRUE(SetFacl("-d -m", c.DirDefault, sub));
            }
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.Mode | S_IWUSR), 0);
            // As the user gives it: setfacl on the file of that mode.
            if (!c.FileAcl.isEmpty()) {
                ASSERT_TRUE(SetFacl("-m", c.FileAcl, file));
            }
            ASSERT_EQ(::setxattr(QFile::encodeName(file).constData(), "user.note", "kept", 4, 0), 0);
            struct stat before {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
            // The owner's write bit last (a file without it too); the
            // group bits are the ACL's mask and stay.
            if (!(c.Mode & S_IWUSR)) {
                ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), before.st_mode & 07777 & ~S_IWUSR), 0);
                ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
            }
            const QByteArray acl = Acl(file);

            ASSERT_EQ(UpdateFileKeepingMode(file, "new"), ERROR_SUCCESS);

            EXPECT_EQ(ReadBytes(file), QByteArray("new"));
            struct stat after {};
            ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &after), 0);
            EXPECT_NE(after.st_ino, before.st_ino) << "replaced as a whole";
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(Acl(file), acl);
            EXPECT_EQ(UserNote(file), QByteArray("kept"));
        });
    }
}

} // namespace
