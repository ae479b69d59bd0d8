/*
 * Lets the user set the compare mode, the time tolerance and the one-hour flag, and returns them
 * through reference parameters. Execute loads the controls with Setup, has the dialog shown
 * through BackupDialogViews and reads the controls back only when the modal result is mrOk. The OK
 * button goes through OkClick, which refuses a tolerance outside the limits. The free functions at
 * the end build a new dialog for each call, so nothing carries over from one call to the next.
 */
#include "backup/editor/CompareDialog.h"

#include "backup/editor/BackupDialogViews.h"
#include "core/Translate.h"

#include <algorithm>

namespace vl {

TTimeCompareDialog::TTimeCompareDialog()
{
    Form.SetCaption(Tr("Settings for file comparison"));
    gbMode.SetCaption(Tr("Compare mode"));
    rbNewer.SetCaption(Tr("Backup only files with newer timestamps"));
    rbTime.SetCaption(Tr("Backup all files with differing timestamps"));
    rbTimeSize.SetCaption(Tr("Backup all files with differing timestamps or differing sizes"));
    rbSize.SetCaption(Tr("Backup all files with differing sizes, ignore timsteamps"));
    gbTime.SetCaption(Tr("Timestamp comparison"));
    laTimeDiff.SetCaption(Tr("Time comparison tolerance in s:"));
    reTimeDiff.SetHint(Tr("Number of seconds"));
    udTimeDiff.SetHint(reTimeDiff.Hint());
    cbDstIgnore.SetCaption(Tr("Ignore 1 hour winter/summer time difference"));
    OKBtn.SetCaption(Tr("OK"));
    CancelBtn.SetCaption(Tr("Cancel"));

    reTimeDiff.Name = QStringLiteral("reTimeDiff");
    udTimeDiff.Name = QStringLiteral("udTimeDiff");
    reTimeDiff.SetMaxValue(kMaxTimeDiff);
    reTimeDiff.SetMinValue(kMinTimeDiff);
    udTimeDiff.SetAssociate(&reTimeDiff);
    // The four modes form one group, so Setup checks a single button and leaves it to the group to
    // release the rest. SelectedMode depends on this, as it returns the first checked button it
    // meets.
    JoinRadioButtons({&rbNewer, &rbTime, &rbTimeSize, &rbSize});
    // The handlers capture this, so the dialog must stay at its address while they can fire.
    OKBtn.OnClick = [this](TControlState &) { OkClick(); };
    CancelBtn.OnClick = [this](TControlState &) { CloseModal(mrCancel); };
}

void TTimeCompareDialog::Setup(QPoint APos, bool ABottomPos, bool AIsBackup, bool ANoSizeCompare, int AMode,
                               int ADiff, bool ADlSt)
{
    Position = APos;
    BottomPos = ABottomPos;
    reTimeDiff.SetValue(ADiff);
    cbDstIgnore.SetChecked(ADlSt);
    gbMode.SetVisible(AIsBackup);
    rbTimeSize.SetVisible(!ANoSizeCompare);
    rbSize.SetVisible(!ANoSizeCompare);
    // Outside a backup the mode group is hidden and AMode is ignored. rbNewer gets checked
    // instead, so SelectedMode returns 0 after OK.
    int mode = AIsBackup ? AMode : kCompareNewer;
    // A size mode left out must not stay checked behind the shown choices.
    if (ANoSizeCompare && (mode == kCompareTimeSize || mode == kCompareSize))
        mode = kCompareTime;
    switch (mode) {
    case kCompareTime:
        rbTime.SetChecked(true);
        break;
    case kCompareTimeSize:
        rbTimeSize.SetChecked(true);
        break;
    case kCompareSize:
        rbSize.SetChecked(true);
        break;
    // Also takes a mode outside 0 to 3, so that one choice is checked whatever the caller passes.
    default:
        rbNewer.SetChecked(true);
        break;
    }
}

int TTimeCompareDialog::SelectedMode() const
{
    if (rbTime.Checked())
        return kCompareTime;
    if (rbTimeSize.Checked())
        return kCompareTimeSize;
    if (rbSize.Checked())
        return kCompareSize;
    return kCompareNewer;
}

bool TTimeCompareDialog::OkClick()
{
    if (!reTimeDiff.InRange(reTimeDiff.Value())) {
        ShowErrorBox(EUserRangeError(reTimeDiff.MinValue(), reTimeDiff.MaxValue(), reTimeDiff.NumMode()).Message(), 0);
        if (FocusControl)
            FocusControl(reTimeDiff);
        return false;
    }
    CloseModal(mrOk);
    return true;
}

bool TTimeCompareDialog::Execute(QPoint APos, bool ABottomPos, bool AIsBackup, bool ANoSizeCompare, int &AMode,
                                 int &ADiff, bool &ADlSt)
{
    Setup(APos, ABottomPos, AIsBackup, ANoSizeCompare, AMode, ADiff, ADlSt);
    // Only backups choose a mode: everything else compares by time.
    if (!AIsBackup)
        AMode = kCompareNewer;
    BackupDialogViews().ExecuteTimeCompare(*this);
    if (ModalResult() != mrOk)
        return false;
    // OkClick has already refused values outside the range. The clamp also makes the narrowing
    // from 64 bits to int harmless: 9000 would become 7200, not a value the callers do not expect.
    ADiff = int(std::clamp<int64_t>(reTimeDiff.Value(), kMinTimeDiff, kMaxTimeDiff));
    ADlSt = cbDstIgnore.Checked();
    AMode = SelectedMode();
    return true;
}

bool TTimeCompareDialog::Execute(QPoint APos, int &ADiff, bool &ADlSt)
{
    // The mode is a local that is dropped afterwards, since this variant hides the mode group.
    int mode = kCompareNewer;
    return Execute(APos, false, false, false, mode, ADiff, ADlSt);
}

bool EditCompareSettings(QPoint APos, bool ABottomPos, bool AIsBackup, bool ANoSizeCompare, int &ACompareMode,
                         int &ADeltaTime, bool &AIgnoreHour)
{
    TTimeCompareDialog dialog;
    return dialog.Execute(APos, ABottomPos, AIsBackup, ANoSizeCompare, ACompareMode, ADeltaTime, AIgnoreHour);
}

bool EditTimeDifference(QPoint APos, int &ADeltaTime, bool &AIgnoreHour)
{
    TTimeCompareDialog dialog;
    return dialog.Execute(APos, ADeltaTime, AIgnoreHour);
}

} // namespace vl
