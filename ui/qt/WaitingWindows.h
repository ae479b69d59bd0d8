// The end of the windows that wait for an answer when the program is asked
// to end.
#pragma once

namespace vl {

// The program was asked to end (SIGTERM): every dialog that waits for an
// answer closes as with its Cancel, and one that opens after this closes
// at once, so the event loops they run return and a run under way ends as
// cancelled instead of waiting for a click. Open popup menus close too.
// Nothing happens without a display.
void CloseWaitingWindows();

} // namespace vl
