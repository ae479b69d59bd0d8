// Interim: the views come with the window's view.
#include "starter/qt/QtStarterViews.h"

namespace vl::StarterMain {

void InstallStarterViews() {}
void ReleaseStarterViews() {}
int RunStarterWindow(TMainForm &)
{
    return 0;
}

} // namespace vl::StarterMain
