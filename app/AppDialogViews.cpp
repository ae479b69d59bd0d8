/*
 * Hands out the installed dialog views through an atomic pointer, falling back to a headless
 * instance while none is set.
 */
#include "app/AppDialogViews.h"

#include <atomic>

namespace vl {

namespace {

std::atomic<IAppDialogViews *> gViews{nullptr};

} // namespace

IAppDialogViews &AppDialogViews()
{
    static THeadlessAppDialogViews headless;
    IAppDialogViews *views = gViews.load();
    return views ? *views : headless;
}

void SetAppDialogViews(IAppDialogViews *AViews)
{
    gViews.store(AViews);
}

} // namespace vl
