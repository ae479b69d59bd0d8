// The scans of a backup for a restore, and of the destination for a
// synchronising restore.
#include "tasks/RestoreDialog.h"

namespace vl {

bool MatchesAgeFilter(int, int64_t, int64_t) { return true; }
void KeepNewestPerName(TFileTransferList &) {}
bool StripSecDirs(const TSecSettings &, QString &) { return false; }

TAgeFilter TRestoreDialog::GetAgeFilter(int) const { return TAgeFilter(); }
void TRestoreDialog::BuildSecCopyFilter() {}
void TRestoreDialog::ScanDirectory(const QString &, const QString &, TScanCounters &, TFileTransferList &, bool,
                                   const TAgeFilter &, int, const QString &)
{
}
int TRestoreDialog::CheckZipPassword(const QString &, const QString &) { return 1; }
void TRestoreDialog::ScanZipArchive(const QString &, const QString &, TScanCounters &, TFileTransferList &,
                                    const TAgeFilter &, int, const QString &)
{
}
void TRestoreDialog::ScanZipPerDirectory(const QString &, const QString &, TScanCounters &, TFileTransferList &,
                                         const TAgeFilter &, int, const QString &, const QString &)
{
}
void TRestoreDialog::ScanForSync(const QString &, const QString &, int &, TFileTransferList &, const QString &) {}

} // namespace vl
