// The German catalogue the build ships, in force while the object lives.
// The target defines VL_BIN_DIR (the folder of the built programs) and
// depends on vl_translations.
#pragma once

#include "core/Language.h"
#include "core/ProgramEnv.h"

namespace vl::test {

class TGermanCatalogue {
public:
    TGermanCatalogue() : FBefore(CurrentLangCode())
    {
        BindTextDomains(QStringLiteral(VL_BIN_DIR "/locale/"));
        UseLanguage(QStringLiteral("de"));
    }
    ~TGermanCatalogue()
    {
        UseLanguage(FBefore);
        BindTextDomains(ProgramPath + QStringLiteral("locale/"));
    }
    TGermanCatalogue(const TGermanCatalogue &) = delete;
    TGermanCatalogue &operator=(const TGermanCatalogue &) = delete;

private:
    QString FBefore;
};

} // namespace vl::test
