// The dialog that sets how files are compared: by time and size, the time
// tolerance and the one-hour shift of daylight saving time.
#pragma once

#include "ui/DialogLogic.h"
#include "ui/NumberEdits.h"

#include <QPoint>

#include <functional>

namespace vl {

// The compare modes, in the order of their choices.
inline constexpr int kCompareNewer = 0;
inline constexpr int kCompareTime = 1;
inline constexpr int kCompareTimeSize = 2;
inline constexpr int kCompareSize = 3;

// The tolerance in seconds.
inline constexpr int kMinTimeDiff = 1;
inline constexpr int kMaxTimeDiff = 7200;

class TTimeCompareDialog : public TDialogLogic {
public:
    TTimeCompareDialog();

    TControlState gbMode;
    TRadioButtonState rbNewer;
    TRadioButtonState rbTime;
    TRadioButtonState rbTimeSize;
    TRadioButtonState rbSize;
    TControlState gbTime;
    TControlState laTimeDiff;
    TRangeEdit reTimeDiff;
    TNumUpDown udTimeDiff;
    TCheckBoxState cbDstIgnore;
    TButtonState OKBtn;
    TButtonState CancelBtn;

    // Position is the bottom left corner rather than the top left.
    bool BottomPos = false;

    // Set by the view: puts the focus on a control.
    std::function<void(TControlState &AControl)> FocusControl;

    // Runs the dialog: true on OK with the three values written. Without
    // AIsBackup only the time settings are shown and AMode becomes 0, also
    // on Cancel; ANoSizeCompare leaves out the choices that compare sizes.
    bool Execute(QPoint APos, bool ABottomPos, bool AIsBackup, bool ANoSizeCompare, int &AMode, int &ADiff,
                 bool &ADlSt);
    bool Execute(QPoint APos, int &ADiff, bool &ADlSt);

    // The steps of Execute, for the view and for tests.
    void Setup(QPoint APos, bool ABottomPos, bool AIsBackup, bool ANoSizeCompare, int AMode, int ADiff, bool ADlSt);
    // OK: a tolerance outside its range shows the range error and keeps the
    // dialog open; otherwise closes it with mrOk.
    bool OkClick();
    // The mode of the checked choice.
    int SelectedMode() const;
};

// At APos (ABottomPos: APos is the bottom left corner); AIsBackup offers
// every mode, ANoSizeCompare leaves out the size. True on OK with the three
// values changed.
bool EditCompareSettings(QPoint APos, bool ABottomPos, bool AIsBackup, bool ANoSizeCompare, int &ACompareMode,
                         int &ADeltaTime, bool &AIgnoreHour);
// Only the tolerance and the one-hour flag.
bool EditTimeDifference(QPoint APos, int &ADeltaTime, bool &AIgnoreHour);

} // namespace vl
