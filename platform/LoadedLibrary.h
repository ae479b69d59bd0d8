// A system library loaded when first needed rather than at every program
// start, and kept for the life of the process: its functions are looked up
// by name into a table of pointers of the declared types.
#pragma once

#include <QByteArray>
#include <QString>

namespace vl {

class TLoadedLibrary {
public:
    // Loads ASoname (a soname, or a path) with every symbol bound at once.
    explicit TLoadedLibrary(const QByteArray &ASoname);

    // Sets AFunction to the library's ASymbol; a missing one is remembered
    // in Error.
    template <class F>
    void Resolve(F &AFunction, const char *ASymbol)
    {
        AFunction = reinterpret_cast<F>(Symbol(ASymbol));
    }

    // Empty when the library and every symbol asked for were found; else
    // the first thing missing.
    const QString &Error() const { return FError; }

private:
    void *Symbol(const char *ASymbol);

    QByteArray FSoname;
    void *FHandle = nullptr;
    QString FError;
};

} // namespace vl
