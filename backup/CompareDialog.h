// The dialog that sets how files are compared: by time and size, the time
// tolerance and the one-hour shift of daylight saving time.
#pragma once

#include <QPoint>

namespace vl {

// At APos (ABottomPos: APos is the bottom left corner); AIsBackup offers
// every mode, ANoSizeCompare leaves out the size. True on OK with the three
// values changed.
bool EditCompareSettings(QPoint APos, bool ABottomPos, bool AIsBackup, bool ANoSizeCompare, int &ACompareMode,
                         int &ADeltaTime, bool &AIgnoreHour);
// Only the tolerance and the one-hour flag.
bool EditTimeDifference(QPoint APos, int &ADeltaTime, bool &AIgnoreHour);

} // namespace vl
