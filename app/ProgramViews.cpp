#include "app/ProgramViews.h"

#include "core/ProgramEnv.h"
#include "platform/FileNames.h"

#include "VelkorInstallDirs.h"
#include "VelkorVersion.h"

#include <QDir>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

namespace vl {

namespace {

QString LoadError()
{
    const char *const why = ::dlerror();
    return why ? QString::fromLocal8Bit(why) : QStringLiteral("unknown error");
}

bool Exists(const QString &APath)
{
    struct stat st {};
    return ::stat(EncodeFileName(APath).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

TViewsModule Load(QString &AError)
{
    TViewsModule module;
    if (ProgramPath.isEmpty()) {
        AError = QStringLiteral("the program's folder is not known");
        return module;
    }
    const QString installed = QDir::cleanPath(ProgramPath + QStringLiteral(VL_MODULES_FROM_BIN) + QLatin1Char('/')
                                              + QLatin1String(kViewsModuleName));
    const QString path = Exists(installed) ? installed : ProgramPath + QLatin1String(kViewsModuleName);
    // Every symbol now: a module that does not fit fails here, not at a
    // later call. Local: nothing else binds to its symbols.
    void *const handle = ::dlopen(EncodeFileName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        AError = LoadError();
        return module;
    }
    const auto version = reinterpret_cast<TViewsVersionFunc>(::dlsym(handle, "VelkorViewsVersion"));
    const auto create = reinterpret_cast<TCreateViewsFunc>(::dlsym(handle, "VelkorCreateViews"));
    const auto print = reinterpret_cast<TAnswerPrintChildFunc>(::dlsym(handle, "VelkorAnswerPrintChild"));
    if (!version || !create || !print) {
        AError = path + QStringLiteral(": not a window module of Velkor");
        ::dlclose(handle);
        return module;
    }
    if (std::strcmp(version(), VL_VERSION) != 0) {
        AError = path + QStringLiteral(": belongs to version ") + QString::fromUtf8(version());
        ::dlclose(handle);
        return module;
    }
    // Kept loaded: its views live until the program ends.
    module.CreateViews = create;
    module.AnswerPrintChild = print;
    return module;
}

} // namespace

const TViewsModule *LoadViewsModule(QString &AError)
{
    static QString error;
    static const TViewsModule module = Load(error);
    if (!module.CreateViews) {
        AError = error;
        return nullptr;
    }
    return &module;
}

} // namespace vl
