#include "tools/screenshots/Screenshots.h"

namespace vl::shots {

bool RenderSelectionDialogs(const QString &, const TShotTheme &)
{
    return true;
}

} // namespace vl::shots
