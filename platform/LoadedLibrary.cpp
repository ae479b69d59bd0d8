#include "platform/LoadedLibrary.h"

#include <dlfcn.h>

namespace vl {

TLoadedLibrary::TLoadedLibrary(const QByteArray &ASoname) : FSoname(ASoname)
{
    // Local: nothing else binds to its symbols. Never closed: the table's
    // pointers stay valid.
    FHandle = ::dlopen(FSoname.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!FHandle) {
        const char *const why = ::dlerror();
        FError = why ? QString::fromLocal8Bit(why)
                     : QStringLiteral("%1 could not be loaded").arg(QString::fromLocal8Bit(FSoname));
    }
}

void *TLoadedLibrary::Symbol(const char *ASymbol)
{
    if (!FHandle)
        return nullptr;
    void *const found = ::dlsym(FHandle, ASymbol);
    if (!found && FError.isEmpty())
        FError = QStringLiteral("%1 has no %2").arg(QString::fromLocal8Bit(FSoname), QLatin1String(ASymbol));
    return found;
}

} // namespace vl
