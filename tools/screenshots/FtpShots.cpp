#include "tools/screenshots/Screenshots.h"

namespace vl::shots {

bool RenderFtpDialogs(const QString &, const TShotTheme &)
{
    return true;
}

} // namespace vl::shots
