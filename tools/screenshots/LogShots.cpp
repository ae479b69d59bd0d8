#include "tools/screenshots/Screenshots.h"

namespace vl::shots {

bool RenderLogDialogs(const QString &, const TShotTheme &)
{
    return true;
}

} // namespace vl::shots
