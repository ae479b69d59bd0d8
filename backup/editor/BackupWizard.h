// The backup wizard: a new task in five pages (start, destination,
// directories, method, schedule). It fills a TBackupTask and returns a
// modal result; TBackupForm::CreateNewTask turns the record into a task.
#pragma once

#include "core/DateTime.h"
#include "core/Settings.h"
#include "backup/model/WizardTask.h"
#include "engine/FtpUtils.h"
#include "ui/CheckCombo.h"
#include "ui/DialogLogic.h"
#include "ui/ListItemsState.h"
#include "ui/TimeSlotDialog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

namespace vl {

// The pages, in the order the wizard walks them.
enum : int { kWizPageStart, kWizPageDest, kWizPageDirs, kWizPageMethod, kWizPageSchedule };
// The sub-pages of the destination page.
enum : int { kWizDestFolder, kWizDestFtp };
// The user folders the directories page offers (cbFolders): Documents,
// Configuration, Music, Pictures, Videos, Desktop, Downloads, Templates,
// Public.
inline constexpr int kWizFolderCount = 9;
// Folder boxes ticked when the wizard opens: Documents, Configuration,
// Music, Pictures, Videos.
inline constexpr uint32_t kWizDefaultFolders = 31;

class TWizardDialog : public TDialogLogic {
public:
    TWizardDialog();

    // The five pages (no tabs); each page's caption is its heading.
    TPageControlState pcWizard;
    TControlState tsStart;
    TControlState tsDest;
    TControlState tsDirs;
    TControlState tsMethod;
    TControlState tsSchedule;

    // Start page.
    TControlState laTitle; // program title with version
    TButtonState btnStart;
    TButtonState btnConfigure;

    // Destination page.
    TRadioButtonState rbLocal;
    TRadioButtonState rbFtp;
    TPageControlState pcDest; // kWizDestFolder / kWizDestFtp
    TControlState laLocalNote;
    TControlState laFtpNote;
    TControlState laDest;
    TEditState edDest;
    TButtonState btnDestDir;
    TButtonState btnDestPh;
    TButtonState btnVolume;
    TControlState laFtp;
    TEditState edFtp; // read-only: the URL of FtpPar
    TButtonState btnFtp;

    // Directories page. The list may select several rows.
    TControlState laDirs;
    TListItemsState lbDirs;
    TControlState gbFolders;
    std::array<TCheckBoxState, kWizFolderCount> cbFolders;
    TButtonState btnAddFolders;
    TButtonState btnAddDir;
    TButtonState btnAddProgData;
    TButtonState btnRemove;

    // Method page.
    TRadioButtonState rbFiles;
    TRadioButtonState rbZip;
    TRadioGroupState rgMethod;    // item i: TargetMode i (0..3)
    TRadioGroupState rgProcess;   // copy, zip, gz
    TRadioGroupState rgZipMethod; // item i: TargetMode 4 + i
    TControlState laZipName;
    TEditState edZipName;
    TButtonState btnZipPh;
    TCheckBoxState cbVerify;
    TCheckBoxState cbEncrypt;

    // Schedule page.
    TControlState laAutoStart;
    TRadioButtonState rbNoSchedule;
    TRadioButtonState rbSchedule;
    TControlState gbSchedule;
    TComboBoxState cbAutoMode; // item index: TAutoStart
    TControlState laTime;
    TDateTimePickerState dtpTime;
    TControlState laWeekdays;
    TCheckComboBox cbWeekdays; // item 0 Monday .. 6 Sunday
    TCheckBoxState cbResume;

    // Bottom row.
    TButtonState BackBtn;
    TButtonState NextBtn;
    TButtonState DoneBtn;
    TButtonState CancelBtn;

    // Set by the view: whether the wizard window is the active window
    // (only then does choosing "FTP server" open its settings at once).
    std::function<bool()> IsActive;
    // Set by the view: the caret of an edit as a character offset, where
    // a placeholder goes (0 or none: at the end).
    std::function<int(const TControlState &AEdit)> CaretOf;
    // Set by the view: puts the focus on a control.
    std::function<void(TControlState &AControl)> OnFocusControl;
    // Asks for the task file when "Done" is pressed (the task window's save
    // dialog); false keeps the wizard open. Without one the wizard cannot
    // finish.
    std::function<bool(QString &AFileName)> SelectSaveName;

    // Shows the wizard for ABuTa and copies the choices into it on 6 (Yes).
    TModalResult Execute(TBackupTask &ABuTa);

    // The steps of Execute, for the view and for tests.
    void Setup(TBackupTask &ABuTa);
    void GetResult(TBackupTask &ABuTa);

    // Destination page.
    void SelectDestination();
    // The text that counts as the destination: the URL or the folder.
    QString DestinationText() const;
    // The destination is the root of its drive (or of the FTP server).
    bool IsRootDestination() const;
    // Directories page.
    void AddDirectory(const QString &APath);
    // The folder of user-folder box AIndex (empty when there is none).
    static QString UserFolder(int AIndex);
    // Shows the boxes of the user folders that exist; the others are
    // hidden and unticked.
    void ShowUserFolderBoxes();
    // Bit i ticks box i (when it is shown).
    void CheckFolderBoxes(uint32_t AMask);
    bool IsSourceOverlappingDest() const;
    // Method page.
    int TargetMode() const;
    bool CheckMethodForSources();
    bool IsDestInSourceDriveRoot() const;
    // Schedule page.
    void SetScheduleMode(TAutoStart AKind);
    TAutoStart AutoMode() const { return FAutoMode; }
    int AtNr() const { return FAtNr; }
    const QString &LastPath() const { return FLastPath; }
    const QByteArray &Password() const { return FPwd; }
    const TFtpParams &FtpPar() const { return FFtpPar; }

    // F1.
    static void HelpKey();

private:
    void ShowDestKind();
    void FtpSettingsClick();
    // An empty destination: the message, then the folder selection; true
    // when there is a destination afterwards.
    bool DemandDestination();
    void DestPhClick();
    void VolumeClick();
    void AddFoldersClick();
    // The folder picker on AStart; true with AFolders picked.
    bool PickFolders(const QString &AStart, QStringList &AFolders);
    void AddDirClick();
    void AddProgDataClick();
    void RemoveClick();
    void UpdateRemove();
    void ShowMethodKind();
    void ZipMethodClick();
    void ZipPhClick();
    void ScheduleClick();
    void EnableScheduleGroup();
    void ShowPage(int APage);
    void NextClick();
    void BackClick();
    void DoneClick();
    bool CheckDestPage();
    bool CheckDirsPage();
    bool CheckMethodPage();
    void Focus(TControlState &AControl);
    // Inserts APlaceholder at the caret of AEdit.
    void InsertAtCaret(TEditState &AEdit, const QString &APlaceholder);

    QString FLastPath;
    QString FName;
    TFtpParams FFtpPar;
    TAutoStart FAutoMode = TAutoStart::asNone;
    int FAtNr = -1;
    QByteArray FPwd;
};

// Runs the wizard for ABuTa: 6 finished (ABuTa filled, NewTaskName the
// task file chosen with ASelectSaveName), 7 "Configure task", 2 cancelled.
int RunBackupWizard(TBackupTask &BuTa, const std::function<bool(QString &AFileName)> &ASelectSaveName);

} // namespace vl
