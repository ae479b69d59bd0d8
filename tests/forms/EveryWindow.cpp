/*
 * Runs the screenshot renders, all but one, through the caller's sink, then puts the language
 * back.
 */
#include "forms/EveryWindow.h"

#include "core/Language.h"

#include <QByteArray>

namespace vl::test {

void RenderEveryWindow(const QString &ADir, const shots::TShotTheme &ATheme, shots::TShotSink ASink)
{
    // Taken before the renders, since a sink may itself call UseLanguage.
    const TLangCodeString language = LanguageInForce();
    shots::SetShotSink(std::move(ASink));
    for (const shots::TShotRender &render : shots::AllRenders())
        if (qstrcmp(render.Name, "RenderMainWindowGerman") != 0)
            render.Render(ADir, ATheme);
    // The tests' sinks capture locals by reference, so none may stay installed after the return.
    shots::SetShotSink(nullptr);
    UseLanguage(language);
}

} // namespace vl::test
