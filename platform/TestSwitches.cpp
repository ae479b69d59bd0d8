#include "platform/TestSwitches.h"

#include "platform/FileSystemInternal.h"

namespace vl {

namespace {

// Whether this program's executable lies in the build folder that built
// it (VL_BUILD_TREE, set for this file alone by platform/CMakeLists.txt).
bool InBuildTree()
{
    static const bool inside = [] {
        const QByteArray tree = fsi::RealPathNative(QByteArray(VL_BUILD_TREE));
        const QByteArray exe = fsi::RealPathNative(QByteArray("/proc/self/exe"));
        return !tree.isEmpty() && tree != "/" && exe.startsWith(tree + '/');
    }();
    return inside;
}

} // namespace

QString TestSwitch(const char *Name)
{
    return InBuildTree() ? qEnvironmentVariable(Name) : QString();
}

} // namespace vl
