// What the tests of the restore scans share: the window they scan with, the
// names of the entry types in readable list lines, and file times set on
// disk.
#pragma once

#include "backup/editor/BackupForm.h"
#include "platform/FileSystem.h"
#include "tasks/FileTransferList.h"
#include "tasks/RestoreDialog.h"

#include <gtest/gtest.h>

#include <QLatin1String>
#include <QString>

#include <cstdint>
#include <ctime>
#include <memory>

namespace vl::test {

// A restore window for a scan: "gz/gze" checked, "zip files" as AZip, the
// target's file names ignoring case while ACaseless is set, and no security
// copies taken into account.
inline std::unique_ptr<TRestoreDialog> NewScanDialog(TTaskHost &AForm, const bool &ACaseless, bool AZip)
{
    auto d = std::make_unique<TRestoreDialog>(AForm);
    d->cbGz.SetChecked(true);
    d->cbZip.SetChecked(AZip);
    d->TargetIgnoresCase = [&ACaseless](const QString &) { return ACaseless; };
    d->BuildSecCopyFilter();
    return d;
}

inline QLatin1String EntryTypeName(TFileType AType)
{
    static const char *const names[] = {"root",  "zipname", "dir",  "file",    "zipfile", "dirup",
                                        "empty", "target",  "link", "subroot", "error",   "none"};
    return QLatin1String(names[int(AType)]);
}

// Entry AIndex as a readable line: type, selection mark ("*"), text, with
// ASource its source in brackets, and its destination with ATarget
// shortened to "T".
inline QString EntryLine(const TFileTransferList &AList, int AIndex, const QString &ATarget, bool ASource)
{
    const TFileTransferInfo &e = AList.GetFileTransferInfo(AIndex);
    QString dest = e.FDest;
    if (dest.startsWith(ATarget))
        dest = QStringLiteral("T") + dest.mid(ATarget.size());
    QString line = EntryTypeName(e.FType) + (e.IsSelected ? QStringLiteral("*") : QString()) + QLatin1Char(' ')
                   + AList.Strings(AIndex);
    if (ASource)
        line += QStringLiteral(" [") + e.FSource + QLatin1Char(']');
    return line + QStringLiteral(" -> ") + dest;
}

inline void SetMTime(const QString &APath, int64_t ASeconds)
{
    const timespec t{time_t(ASeconds), 0};
    ASSERT_EQ(SetFileTimes(APath, &t, &t, false), 0u) << APath.toStdString();
}

} // namespace vl::test
