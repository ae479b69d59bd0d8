/*
 * Turns three build macros into strings; the fallbacks above the function apply only where the
 * build defines none.
 */
#include "core/ProjectAddresses.h"

#ifndef VL_HOMEPAGE
#define VL_HOMEPAGE ""
#endif
#ifndef VL_DOWNLOAD_PAGE
#define VL_DOWNLOAD_PAGE ""
#endif
#ifndef VL_DONATE_PAGE
#define VL_DONATE_PAGE ""
#endif

namespace vl {

TProjectAddresses ProjectAddresses()
{
    return {QStringLiteral(VL_HOMEPAGE), QStringLiteral(VL_DOWNLOAD_PAGE), QStringLiteral(VL_DONATE_PAGE)};
}

} // namespace vl
