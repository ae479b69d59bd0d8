#include "tools/screenshots/Screenshots.h"

namespace vl::shots {

bool RenderFtpDirDialog(const QString &, const TShotTheme &)
{
    return true;
}

} // namespace vl::shots
