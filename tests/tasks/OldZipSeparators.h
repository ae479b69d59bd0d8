// Zip archives as older versions of the program named their entries: "\"
// between folders. Restore and verify must read them as they read archives
// named with "/".
#pragma once

#include "common/TestUtils.h"
#include "core/Stream.h"
#include "engine/ZipFormat.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QString>

namespace vl::test {

// Every "/" of the names of AZip (one segment, names not encrypted) turned
// into "\", in the central records and the local headers alike; the number
// of names changed.
inline int StoreOldSeparators(const QString &AZip)
{
    QByteArray all = ReadBytes(AZip);
    TMemoryStream ms(all);
    TZipDirectoryInfo info;
    if (!ReadZipDirectoryInfo(ms, info)) {
        ADD_FAILURE() << "no zip directory: " << AZip.toStdString();
        return 0;
    }
    int changed = 0;
    qsizetype p = qsizetype(info.CentralOffset);
    for (uint64_t i = 0; i < info.TotalEntries; ++i) {
        TZipCentralHeader h;
        if (!DecodeZipCentralHeader(all.mid(p, kZipCentralHeaderSize), h)) {
            ADD_FAILURE() << "central record " << i << " of " << AZip.toStdString();
            return changed;
        }
        const qsizetype central = p + kZipCentralHeaderSize;
        const qsizetype local = qsizetype(h.LocalOffset) + kZipLocalHeaderSize;
        bool any = false;
        for (qsizetype k = 0; k < h.NameLength; ++k) {
            if (all[central + k] == '/') {
                EXPECT_EQ(all[local + k], '/') << "local name of record " << i;
                all[central + k] = all[local + k] = '\\';
                any = true;
            }
        }
        changed += any ? 1 : 0;
        p = central + h.NameLength + h.ExtraLength + h.CommentLength;
    }
    WriteBytes(AZip, all);
    return changed;
}

// StoreOldSeparators for every "*.zip" below ADir; the names changed.
inline int StoreOldSeparatorsBelow(const QString &ADir)
{
    int changed = 0;
    QDirIterator it(ADir, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        changed += StoreOldSeparators(it.next());
    return changed;
}

} // namespace vl::test
