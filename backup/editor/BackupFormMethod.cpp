// Backup method and mode of the task window: separate files or zip
// archives, the destination structure, the backup mode with its
// archive-bit options, the zip size and the file comparison settings.
//
// A run clears and selects by ClearDest and the archive-bit boxes, and
// names its mode by the combo; so whatever the combo shows, these fields
// are made to say the same.
#include "backup/editor/BackupForm.h"

#include "core/MessageService.h"
#include "core/NumberUtils.h"
#include "core/Translate.h"
#include "ui/InputDialogs.h"

#include <algorithm>

namespace vl {

void TBackupForm::InitMethodPage()
{
    rbSingle.OnClick = [this](TControlState &) { rbSingleClick(); };
    rbZip.OnClick = [this](TControlState &) { rbZipClick(); };
    pcMethod.OnChange = [this](TControlState &) { pcMethodChange(); };
    for (int mode = 0; mode < 8; ++mode)
        StructureButton(mode).OnClick = [this, mode](TControlState &) { DestModeClick(mode); };
    BuModeCB.OnChange = [this](TControlState &) { BuModeCBCloseUp(); };
    UseArchivCB.OnClick = [this](TControlState &) { UseArchivCBClick(); };
    ResArchivCB.OnClick = [this](TControlState &) { ResArchivCBClick(); };
    cbArchFile.OnClick = [this](TControlState &) { cbArchFileClick(); };
    cbZipSize.OnChange = [this](TControlState &) { cbZipSizeCloseUp(); };
    btnCompare.OnClick = [this](TControlState &) { DstBtnClick(); };
    PhZipBtn.OnClick = [this](TControlState &) { PhZipBtnClick(); };
}

// ---- Method and structure ----

void TBackupForm::rbSingleClick()
{
    pcMethod.SetActivePage(kMethodPageFiles);
    pcMethodChange();
}

void TBackupForm::rbZipClick()
{
    pcMethod.SetActivePage(kMethodPageZip);
    cbCopySummary.SetChecked(false);
    pcMethodChange();
}

void TBackupForm::pcMethodChange()
{
    // Each page keeps its own structure button.
    const int first = pcMethod.ActivePage() == kMethodPageZip ? 4 : 0;
    int mode = first;
    for (int m = first; m < first + 4; ++m)
        if (StructureButton(m).Checked())
            mode = m;
    DestMode = mode;
    ApplyDestMode();
}

void TBackupForm::DestModeClick(int AMode)
{
    DestMode = AMode;
    ApplyDestMode();
}

// ---- Backup mode ----

void TBackupForm::BuModeCBCloseUp()
{
    const int index = std::max(BuModeCB.ItemIndex(), 0);
    // "Use" first: clearing it also clears "Reset".
    UseArchivCB.SetChecked((index & kModeUseArchive) != 0);
    ResArchivCB.SetChecked((index & kModeResetArchive) != 0);
    ClearDest = index != 0 && IsFileMethod();
    // A task that clears its destination is stored without
    // synchronisation: the window says the same.
    if (ClearDest)
        SetSyncMode(0);
    // The archive-bit boxes, the comparison button and the previews follow
    // the mode by the option rules; the destination page then enables what
    // a server destination allows.
    UpdateOptionControls();
    UpdateDestinationPage();
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::UseArchivCBClick()
{
    if (UpdateBusy)
        return;
    if (!UseArchivCB.Checked()) {
        ResArchivCB.SetChecked(false);
        cbArchFile.SetChecked(false);
    }
    UpdateOptionControls();
    UpdateDestinationPage();
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::ResArchivCBClick()
{
    if (UpdateBusy)
        return;
    UpdateOptionControls();
    UpdateDestinationPage();
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::cbArchFileClick()
{
    if (UpdateBusy)
        return;
    UpdateOptionControls();
    UpdateDestinationPage();
    SetEditStatus(TEditStatus::esChanged);
}

// ---- Zip size ----

void TBackupForm::cbZipSizeCloseUp()
{
    // Typing changes the text too; a size is taken when an entry is chosen
    // (or typed in full) and when the combo is left.
    if (cbZipSize.ItemIndex() >= 0)
        SetZipSize(cbZipSize.Text());
}

void TBackupForm::cbZipSizeExit(const QString &AText)
{
    SetZipSize(AText);
}

void TBackupForm::SetZipSize(const QString &AText)
{
    const int64_t old = MaxZipSize;
    int64_t size = 0;
    if (AText.trimmed().compare(cbZipSize.Items().value(0), Qt::CaseInsensitive) == 0) {
        MaxZipSize = 0;
    } else if (TryStrToByteSize(AText, size) && size > kMaxRefusedZipSize) {
        MaxZipSize = size;
    } else {
        ShowErrorBoxAt(BottomRightOf(cbZipSize), Tr("Invalid size value!"), TDefaultMonitor::dmActiveForm);
        cbZipSize.SetItemIndex(0);
        MaxZipSize = 0;
    }
    if (MaxZipSize != old) {
        // Security copies inside the archive need one archive without a
        // size limit.
        UpdateOptionControls();
        UpdateDestinationPage();
        SetEditStatus(TEditStatus::esChanged);
    }
}

// ---- File comparison ----

void TBackupForm::DstBtnClick()
{
    bool ignoreHour = false;
    if ((DstIgnore & 2) != 0) {
        // Automatic: FAT file systems keep local time, so their times shift
        // by an hour against others when summer time begins or ends.
        const auto isFat = [](TFileSystem AType) {
            return AType == TFileSystem::fsExtFat || AType == TFileSystem::fsFat;
        };
        ignoreHour = SourceType != TargetType && (isFat(SourceType) || isFat(TargetType));
    } else {
        ignoreHour = (DstIgnore & 1) != 0;
    }
    // Compressed or encrypted files on a server have other sizes than
    // their sources.
    const bool noSizeCompare = BuFtp && (cbCompress.Checked() || cbEncrypt.Checked());
    int compareMode = CompareMode;
    int deltaTime = DeltaTime;
    if (!OnEditCompareSettings
        || !OnEditCompareSettings(TopLeftOf(btnCompare), true, true, noSizeCompare, compareMode, deltaTime, ignoreHour))
        return;
    CompareMode = compareMode;
    DeltaTime = deltaTime;
    DstIgnore = ignoreHour ? 1 : 0;
    SetEditStatus(TEditStatus::esChanged);
}

void TBackupForm::PhZipBtnClick()
{
    const QString placeholder = SelectPlaceholder(BottomRightOf(PhZipBtn), TPhType::ptTime, QString());
    if (placeholder.isEmpty())
        return;
    if (IsZipPerRoot()) {
        ZipNameEdit.SetText(Tr("<root directory>") + QLatin1Char('-') + placeholder);
    } else {
        InsertIntoEdit(ZipNameEdit, ZipNameSelStart, ZipNameSelLength, placeholder);
    }
    SetEditStatus(TEditStatus::esChanged);
}

} // namespace vl
