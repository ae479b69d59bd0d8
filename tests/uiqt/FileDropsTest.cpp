// Names of dropped files: the %-escapes of a file URL are undone to bytes,
// so a name that is not UTF-8 arrives as the file system holds it.
#include "ui/qt/FileDrops.h"

#include "platform/FileNames.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vl;

namespace {

QByteArray HostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return QByteArray(name);
}

} // namespace

TEST(FileDrops, UriListGivesTheNamesBytes)
{
    struct TCase {
        QByteArray List;
        QList<QByteArray> Names; // bytes of the names expected, in order
    };
    const QList<TCase> cases = {
        // Latin-1 e-acute: one byte that is not UTF-8.
        {"file:///tmp/caf%E9.txt\r\n", {"/tmp/caf\xE9.txt"}},
        // UTF-8 e-acute stays two bytes.
        {"file:///tmp/caf%C3%A9\r\n", {"/tmp/caf\xC3\xA9"}},
        // Characters a name may hold, escaped or not; a folder's trailing
        // delimiter goes.
        {"file:///d/a%20b%2Cc%7Cd%5B1%5D%23%25/\r\n", {"/d/a b,c|d[1]#%"}},
        {"file://localhost/x\r\nfile://" + HostName() + "/y\r\n", {"/x", "/y"}},
        // Comments, other schemes and other hosts are left out; LF alone
        // ends a line too.
        {"# comment\nhttp://example.org/a\nfile://elsewhere/z\nfile:///ok\n", {"/ok"}},
        {"", {}},
    };
    for (const TCase &c : cases) {
        const QStringList names = FileNamesOfUriList(c.List);
        QList<QByteArray> bytes;
        for (const QString &name : names)
            bytes << EncodeFileName(name);
        EXPECT_EQ(bytes, c.Names) << c.List.constData();
    }
}

TEST(FileDrops, OnlyUriListsCarryFiles)
{
    QMimeData text;
    text.setText(QStringLiteral("/tmp/a"));
    EXPECT_FALSE(HasDroppedFiles(&text));
    QMimeData files;
    files.setData(QStringLiteral("text/uri-list"), "file:///tmp/a%FF\r\n");
    ASSERT_TRUE(HasDroppedFiles(&files));
    EXPECT_EQ(EncodeFileName(DroppedFileNames(&files).value(0)), QByteArray("/tmp/a\xFF"));
}
