// velkor-views.so: the windows of Velkor, loaded by the program only when
// a display answers (app/ProgramViews.h). Everything else it uses comes
// from the program that loads it.
#include "app/qt/QtProgramViews.h"
#include "ui/qt/PrintChild.h"

#include "VelkorVersion.h"

#define VL_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

VL_MODULE_ENTRY const char *VelkorViewsVersion()
{
    return VL_VERSION;
}

VL_MODULE_ENTRY vl::IProgramViews *VelkorCreateViews(int *argc, char **argv, bool noScale)
{
    return vl::CreateQtProgramViews(*argc, argv, noScale).release();
}

VL_MODULE_ENTRY int VelkorAnswerPrintChild(int *argc, char **argv)
{
    return vl::AnswerPrintChild(*argc, argv);
}
