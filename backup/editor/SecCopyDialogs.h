// The dialogs that edit the names of security copies: backup copies of
// replaced files, synchronisation copies of removed files, and the copies a
// restore task recognises.
#pragma once

#include "backup/model/SecCopyNames.h"
#include "core/Settings.h"
#include "ui/DialogLogic.h"
#include "ui/NumberEdits.h"

#include <QString>

#include <functional>

namespace vl {

// The placeholders the suffix buttons insert.
inline const QString kFileDatePh = QStringLiteral("%fdate%");
inline const QString kBackupDatePh = QStringLiteral("%bdate%");
inline const QString kBackupTimePh = QStringLiteral("%btime%");
// What the history button appends to a backup suffix.
inline const QString kHistoryPh = QStringLiteral("-#");

// What the backup-copy and the synchronisation-copy dialogs share: where
// the copies go (the location choices and the prefix of their folder), the
// suffix of renamed files with its placeholder buttons, and OK / Cancel.
class TSecCopyDialog : public TDialogLogic {
public:
    TControlState gbLocation;
    TRadioButtonState rbOrg;
    TRadioButtonState rbDir;
    TRadioButtonState rbSepDir;
    TRadioButtonState rbRoot;
    TControlState laDirPrefix;
    TEditState edPrefix;
    TEditState edtDir; // read only: the directory suffix
    TCheckBoxState cbSepDrives;
    TControlState gbFiles;
    TControlState laSuffix;
    TEditState edtSuffix;
    TButtonState btnFDate;
    TButtonState btnBDate;
    TButtonState btnBTime;
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // Set by the view: puts the focus on a control.
    std::function<void(TControlState &AControl)> FocusControl;

    // OK: closes with mrOk when the entries are sound; else an error box
    // and the focus on the first wrong edit.
    virtual bool OkClick() = 0;

protected:
    TSecCopyDialog();

    // Appends a placeholder to an edit and focuses it.
    void InsertPlaceholder(TEditState &AEdit, const QString &APlaceholder);
    // The folder prefix and suffix show unless the copies stay in place.
    void ShowDirPrefix();
    // Checks the location button of AMode. A folder per backup date only
    // the backup dialog offers, and it checks that itself; here it falls
    // back to the original directory.
    void CheckLocation(TSecDirMode AMode);
    // The mode of the checked location button; ARootMode for the root.
    TSecDirMode CheckedLocation(TSecDirMode ARootMode) const;
    // Closes with mrOk without AFailed; else refuses with AFailed focused.
    bool CloseUnlessFailed(TControlState *AFailed);

    bool FSepDrives = false;
};

// "Security copies during backups".
class TSuffixDialog : public TSecCopyDialog {
public:
    TSuffixDialog();

    TCheckBoxState cbUseBuDate;
    TControlState gbAge;
    TRangeEdit edAge;
    TNumUpDown udAge;
    TControlState laWeeks;
    TControlState laAgeNote;
    TControlState gbHistory;
    TControlState laMaxCounter;
    TRangeEdit edMaxCounter;
    TNumUpDown udMaxCounter;
    TControlState laMinCounter;
    TRangeEdit edMinCounter;
    TNumUpDown udMinCounter;
    TControlState laHistNote;

    // Runs the dialog: true on OK with ABakSec written; otherwise ABakSec
    // stays as it was.
    bool Execute(TBakOptions AOptions, bool ASepDrives, TSecSettings &ABakSec);

    // The steps of Execute, for the view and for tests.
    void Setup(TBakOptions AOptions, bool ASepDrives, const TSecSettings &ABakSec);
    // OK: refuses (error box, focus on the edit) a suffix or prefix that
    // cannot be part of a file name, a suffix with "#" and an empty prefix
    // of a copies' folder; else closes with mrOk.
    bool OkClick() override;
    void Finish(TSecSettings &ABakSec);

    static void ShowHelp();

private:
    void LocationClick();
    void UseBuDateClick();
    void SuffixChange();
    void CounterChange();
    void AgeChange();
    void FillEmptySuffix();
};

// "Security copies during synchronization".
class TSyncSuffixDialog : public TSecCopyDialog {
public:
    TSyncSuffixDialog();

    // edtDir (read only) shows the settings' synchronisation suffix.
    TControlState gbDirs;
    TControlState laPrefix1;
    TEditState edPrefix1; // mirrors edPrefix
    TControlState laDirSuffix;
    TEditState edDirSuffix;
    TButtonState btnDirDate;
    TButtonState btnDirBDate;
    TButtonState btnDirBTime;

    bool Execute(bool AIsFtp, bool ASepDrives, TSecSettings &ASyncSec);

    void Setup(bool AIsFtp, bool ASepDrives, const TSecSettings &ASyncSec);
    // OK: refuses a prefix or suffix that cannot be part of a file name.
    bool OkClick() override;
    void Finish(TSecSettings &ASyncSec);

    static void ShowHelp();

private:
    void UpdateView(bool AClearSepDrives);
    void PrefixChange(TEditState &AFrom, TEditState &ATo);

    bool FMirroring = false;
};

// "Take security copies into account on restore".
class TRestBakDialog : public TDialogLogic {
public:
    TRestBakDialog();

    // The task file offered for the import.
    QString BuJobName;

    TControlState gbBackup;
    TRadioGroupState rgBakDirs;
    TRadioGroupState rgBakFiles;
    TControlState laBakPrefix;
    TEditState edBakPrefix;
    TControlState laBakSuffix;
    TEditState edBakSuffix;
    TButtonState btnBakFDate;
    TButtonState btnBakBDate;
    TButtonState btnBakBTime;
    TButtonState btnBakHist;
    TControlState gbSync;
    TRadioGroupState rgSyncDirs;
    TRadioGroupState rgSyncFiles;
    TControlState laSyncPrefix;
    TEditState edSyncPrefix;
    TControlState laSyncSuffix;
    TEditState edSyncSuffix;
    TButtonState btnSyncFDate;
    TButtonState btnSyncBDate;
    TButtonState btnSyncBTime;
    TControlState laHint;
    TButtonState btnImport;
    TButtonState OKBtn;
    TButtonState CancelBtn;

    std::function<void(TControlState &AControl)> FocusControl;

    bool Execute(TAction AAction, const QString &ATitle, TSecSettings &ABakSec, TSecSettings &ASyncSec,
                 const QString &ABuTask);

    void Setup(TAction AAction, const QString &ATitle, const TSecSettings &ABakSec, const TSecSettings &ASyncSec,
               const QString &ABuTask);
    void Finish(TSecSettings &ABakSec, TSecSettings &ASyncSec);
    // "Import settings from backup task": the four edits from a task file
    // the user picks.
    void btnImportClick();

    static void ShowHelp();
};

// The backup-copy dialog for a destination kind; ASepDrives: the method
// keeps drives apart. True on OK with ABakSec changed.
bool EditBakSecSettings(TBakOptions AOptions, bool ASepDrives, TSecSettings &ABakSec);
// The synchronisation-copy dialog; true on OK with ASyncSec changed.
bool EditSyncSecSettings(bool AIsFtp, bool ASepDrives, TSecSettings &ASyncSec);
// How the backup a restore, verify or cleanup task works on named its
// security copies; ABuTask is the backup task file offered for the import.
bool EditRestBakSettings(TAction AAction, const QString &ATitle, TSecSettings &ABakSec, TSecSettings &ASyncSec,
                         const QString &ABuTask);

} // namespace vl
