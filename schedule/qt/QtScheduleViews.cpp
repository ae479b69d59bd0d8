#include "schedule/qt/QtScheduleViews.h"

namespace vl {

void InstallScheduleViews()
{
}

void ReleaseScheduleViews()
{
}

} // namespace vl
