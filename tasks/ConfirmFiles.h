// The confirmation of a file transfer list before a restore or cleanup acts
// on it. The window that asks belongs to the cleanup's module; until one is
// installed (and in every run without windows) the scan's selection
// stands.
#pragma once

#include "tasks/FileTransferList.h"

#include <QString>

#include <functional>

namespace vl {

enum class TConfMode { cmRestore, cmRestoreZip, cmCleanupFiles, cmCleanUpDirs };
enum class TContextMode { cmNone, cmView, cmAll };

struct TConfirmRequest {
    TConfMode CMode = TConfMode::cmRestore;
    TContextMode ContextMode = TContextMode::cmNone;
    QString Taskname;
    QString Source;   // first line: where the files come from
    QString sDest;    // where they go
    QString sAlter;   // "Mode: ..." / "Age: ..."
    QString sTypen;
    QString sFilter;
    QString CryptPwd; // for viewing encrypted backup files
    int32_t KeyMode = 0;
    bool ShowEmpty = false; // ftEmpty entries count as directories
    int Anzahl = 0;         // entered files
};

// Asks the user; changes only the selection flags of AFileList. True when
// confirmed with at least one entry selected.
using TConfirmFileListHandler = std::function<bool(const TConfirmRequest &ARequest, TFileTransferList &AFileList)>;

// Installs the window (null: none).
void SetConfirmFileListHandler(TConfirmFileListHandler AHandler);
// The installed window's answer; without one, whether the scan entered and
// selected anything (the selection stands as it is).
bool ConfirmFileList(const TConfirmRequest &ARequest, TFileTransferList &AFileList);

} // namespace vl
