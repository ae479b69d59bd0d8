#include "platform/TestSwitches.h"

#include "platform/FileSystemInternal.h"

#include <sys/auxv.h>
#include <sys/stat.h>

namespace vl {

namespace {

// A build folder with the tests holds this file at its top
// (CMakeLists.txt writes it); a program finds it in a folder above its own
// executable, written by the executable's owner. The folder's path is not
// compiled in, so two builds of one commit in two places give the same
// programs; an installed program has no such file above it, and a program
// run with raised privileges never takes a switch.
constexpr const char kBuildTreeMark[] = ".velkor-build-tree";

bool InBuildTree()
{
    static const bool inside = [] {
        if (getauxval(AT_SECURE) != 0)
            return false;
        const QByteArray exe = fsi::RealPathNative(QByteArray("/proc/self/exe"));
        struct stat exeStat {};
        if (exe.isEmpty() || ::stat(exe.constData(), &exeStat) != 0)
            return false;
        QByteArray dir = exe.left(exe.lastIndexOf('/'));
        while (!dir.isEmpty()) {
            const QByteArray mark = dir + '/' + kBuildTreeMark;
            struct stat st {};
            if (::lstat(mark.constData(), &st) == 0)
                return S_ISREG(st.st_mode) && st.st_uid == exeStat.st_uid;
            dir.truncate(dir.lastIndexOf('/'));
        }
        return false;
    }();
    return inside;
}

} // namespace

QString TestSwitch(const char *Name)
{
    return InBuildTree() ? qEnvironmentVariable(Name) : QString();
}

} // namespace vl
