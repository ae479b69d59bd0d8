// What the backup wizard hands back for a new task (TBackupTask): the
// destination, sources, method and schedule chosen on its pages. The wizard
// fills it (backup/editor/BackupWizard.h); the editor turns it into a task and the
// schedule list makes its entry from it.
#pragma once

#include "core/DateTime.h"
#include "core/Settings.h"
#include "engine/FtpUtils.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vl {

// What the wizard chose for the files (bits of TBackupTask::Options).
enum TBackupOption : uint32_t { boGzComp = 1, boZipComp = 2, boEncrypt = 4, boVerify = 8 };
using TBackupOptions = uint32_t;

// The caller sets the input fields; the wizard sets the output fields when
// it returns 6 (on 7 and 2 only NewTaskName has been cleared).
struct TBackupTask {
    QString NewTaskName;   // out: the task file chosen at the end
    QString TargetDir;     // in: proposed destination; out: the destination edit's text
    bool FtpTarget = false; // in: FTP preselected; out: FTP chosen
    TFtpParams FtpSettings; // in: initial FTP settings; out: edited (only with FtpTarget)
    // out: the source folders as comma text (items with blanks, commas or
    // quotes in double quotes, inner quotes doubled).
    QString DirList;
    int TargetMode = 0;    // out: DestMode 0..7
    QString ZipName;       // out: zip name pattern; empty for modes 0..3 and 5
    QByteArray EncPwd;     // out: password entered on leaving the method page
    TBackupOptions Options = 0;
    int AutoNr = -1;       // out: reserved schedule slot, -1 none
    TAutoStart AutoMode = TAutoStart::asNone;
    TDateTime AutoTime = 0; // out: time of day only
    uint32_t AutoDays = 127; // out: bit 0 Monday .. bit 6 Sunday
    bool Resume = false;   // out: run on next logon when a start was missed
};

} // namespace vl
