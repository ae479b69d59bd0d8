#include "tools/screenshots/Screenshots.h"

namespace vl::shots {

bool RenderSecCopyDialogs(const QString &, const TShotTheme &)
{
    return true;
}

} // namespace vl::shots
