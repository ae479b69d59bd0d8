// A style manager that switches by name without a display, installed for
// the life of the object, with the desktop's colour preference answered by
// the test.
#pragma once

#include "ui/Styles.h"

#include <QStringList>

namespace vl::test {

class TFakeStyleManager : public TStyleManager {
public:
    QString Active = kSystemStyleName;
    QStringList Switches;

    QString ActiveStyleName() const override { return Active; }
    bool TrySetStyle(const QString &Name, QString &) override
    {
        Switches << Name;
        Active = Name;
        return true;
    }
    void ShowStyleError(const QString &) override {}
};

// Installs a TFakeStyleManager (starting in the system style) and a fixed
// desktop preference; both go at the end of the scope.
class TScopedStyles {
public:
    explicit TScopedStyles(TColorScheme AScheme = TColorScheme::csNoPreference)
    {
        InstallStyleManager(&Manager);
        SetColorSchemeReader([this] { return Scheme; });
        Scheme = AScheme;
    }
    ~TScopedStyles()
    {
        InstallStyleManager(nullptr);
        SetColorSchemeReader(nullptr);
    }
    TScopedStyles(const TScopedStyles &) = delete;
    TScopedStyles &operator=(const TScopedStyles &) = delete;

    // Shows the dark style (as "/dark" would) or the system style.
    void Show(bool ADark)
    {
        SetDarkStyleName(kDarkStyleName);
        ApplyDarkMode(ADark);
    }

    TFakeStyleManager Manager;
    TColorScheme Scheme = TColorScheme::csNoPreference;
};

} // namespace vl::test
