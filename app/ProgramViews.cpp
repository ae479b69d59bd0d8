/*
 * Loads the module with the windows and hands out two of its entry points. LoadViewsModule keeps
 * the outcome of Load in function statics, so later calls get the same pointer or the same error
 * text without another attempt. Load picks the path, binds three symbols and compares versions
 * before it fills the result.
 */
#include "app/ProgramViews.h"

#include "core/ProgramEnv.h"
#include "core/XlFileUtils.h"
#include "platform/FileNames.h"
#include "platform/LoadedLibrary.h"

#include "VelkorInstallDirs.h"
#include "VelkorVersion.h"

#include <QDir>

#include <cstring>

namespace vl {

namespace {

TViewsModule Load(QString &AError)
{
    TViewsModule module;
    if (ProgramPath.isEmpty()) {
        AError = QStringLiteral("the program's folder is not known");
        return module;
    }
    const QString installed = QDir::cleanPath(ProgramPath + QStringLiteral(VL_MODULES_FROM_BIN) + QLatin1Char('/')
                                              + QLatin1String(kViewsModuleName));
    const QString path = XlFileExists(installed, true) ? installed : ProgramPath + QLatin1String(kViewsModuleName);
    // Every symbol now: a module that does not fit fails here, not at a
    // later call. Kept loaded: its views live until the program ends.
    TLoadedLibrary library(EncodeFileName(path));
    TViewsVersionFunc version = nullptr;
    TCreateViewsFunc create = nullptr;
    TAnswerPrintChildFunc print = nullptr;
    library.Resolve(version, "VelkorViewsVersion");
    library.Resolve(create, "VelkorCreateViews");
    library.Resolve(print, "VelkorAnswerPrintChild");
    if (!library.Error().isEmpty()) {
        AError = library.Error();
        return module;
    }
    // The whole text must match, so any difference in version refuses the module; the result is
    // still empty here, which LoadViewsModule takes as failure.
    if (std::strcmp(version(), VL_VERSION) != 0) {
        AError = path + QStringLiteral(": belongs to version ") + QString::fromUtf8(version());
        return module;
    }
    module.CreateViews = create;
    module.AnswerPrintChild = print;
    return module;
}

} // namespace

const TViewsModule *LoadViewsModule(QString &AError)
{
    // Declared before module because Load writes into it while module is being initialized.
    static QString error;
    static const TViewsModule module = Load(error);
    if (!module.CreateViews) {
        AError = error;
        return nullptr;
    }
    return &module;
}

} // namespace vl
