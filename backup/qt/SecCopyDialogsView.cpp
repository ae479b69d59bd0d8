/*
 * Empty views for three dialogs: each returns immediately, leaving its dialog unchanged.
 */
#include "backup/qt/BackupDialogViewsQt.h"

namespace vl {

void RunSuffixView(TSuffixDialog &) {}

void RunSyncSuffixView(TSyncSuffixDialog &) {}

void RunRestBakView(TRestBakDialog &) {}

} // namespace vl
