/*
 * Empty views for the selection and deletion dialogs: each returns immediately, confirming
 * nothing.
 */
#include "backup/qt/BackupDialogViewsQt.h"

namespace vl {

void RunPhDirView(TPhDirDialog &) {}

void RunSelectFilesView(TSelectFilesDialog &) {}

void RunConfirmDelDirView(TConfirmDelDirDialog &) {}

void RunConfirmDeleteView(TConfirmDeleteDialog &) {}

} // namespace vl
