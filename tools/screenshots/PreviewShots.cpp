#include "tools/screenshots/Screenshots.h"

namespace vl::shots {

bool RenderPreviewDialog(const QString &, const TShotTheme &)
{
    return true;
}

} // namespace vl::shots
