#include "tools/screenshots/Screenshots.h"

namespace vl::shots {

bool RenderMailDialogs(const QString &, const TShotTheme &)
{
    return true;
}

} // namespace vl::shots
