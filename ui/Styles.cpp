/*
 * Remembers the installed manager and the names of the start, light and dark styles in one shared
 * state, and works out from them which style to switch to. A switch runs from a setting or the
 * desktop's answer through ApplyDarkMode to the manager, which does the real work. The colour
 * functions ask for the active style's name on each call and read the dark table only while that
 * is the dark style, so they follow a switch without being told. The manager has to be installed
 * before SetDarkStyleName, because installing resets both style names.
 */
#include "ui/Styles.h"
#include "ui/ProgramStyle.h"

#include "core/IniFile.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cmath>
#include <cstring>
#include <utility>

namespace vl {

namespace {

// Manager is not owned and must stay valid while installed. An empty Reader means that the portal
// is asked.
struct TStyleState {
    TStyleManager *Manager = nullptr;
    QString StartStyle = kSystemStyleName;
    QString LightStyle = kSystemStyleName;
    QString DarkStyle = kSystemStyleName;
    TColorSchemeReader Reader;
};

TStyleState &State()
{
    // Built on the first call and shared by all functions here.
    static TStyleState state;
    return state;
}

// The order counts: "All" entries stand before the "Disabled" ones, because a later match replaces
// an earlier one in DarkColor.
const TPaletteColor kDarkPalette[] = {
    {"All", "Window", RGBColor(53, 53, 53)},
    {"All", "WindowText", RGBColor(255, 255, 255)},
    {"All", "Base", RGBColor(42, 42, 42)},
    {"All", "AlternateBase", RGBColor(66, 66, 66)},
    {"All", "ToolTipBase", RGBColor(66, 66, 66)},
    {"All", "ToolTipText", RGBColor(255, 255, 255)},
    {"All", "PlaceholderText", RGBColor(160, 160, 160)}, // on Base: 5.5:1
    {"All", "Text", RGBColor(255, 255, 255)},
    {"All", "Button", RGBColor(53, 53, 53)},
    {"All", "ButtonText", RGBColor(255, 255, 255)},
    {"All", "BrightText", RGBColor(255, 0, 0)},
    {"All", "Light", RGBColor(80, 80, 80)},
    {"All", "Midlight", RGBColor(66, 66, 66)},
    {"All", "Mid", RGBColor(45, 45, 45)},
    {"All", "Dark", RGBColor(35, 35, 35)},
    {"All", "Shadow", RGBColor(20, 20, 20)},
    {"All", "Link", RGBColor(42, 130, 218)},
    {"All", "Highlight", RGBColor(30, 110, 190)}, // white on it: 5.2:1
    {"All", "HighlightedText", RGBColor(255, 255, 255)},
    // Grey enough to look disabled, light enough to read 4.5:1 (a label
    // saying "Disabled" is read too).
    {"Disabled", "WindowText", RGBColor(170, 170, 170)},
    {"Disabled", "Text", RGBColor(170, 170, 170)},
    {"Disabled", "ButtonText", RGBColor(170, 170, 170)},
    {"Disabled", "Base", RGBColor(53, 53, 53)},
    {"Disabled", "Highlight", RGBColor(80, 80, 80)},
    {"Disabled", "HighlightedText", RGBColor(127, 127, 127)},
};

// A palette role's colour; a disabled role falls back to "All".
TColor DarkColor(const char *Role, bool Disabled = false)
{
    // The search runs to the end and the last match wins. "Text" with Disabled first finds 255
    // grey under "All", then 170 under "Disabled"; "Button" has no disabled entry and keeps 53. An
    // unknown role gives clWindow.
    TColor found = clWindow;
    for (const TPaletteColor &c : kDarkPalette)
        if (std::strcmp(c.Role, Role) == 0
            && (std::strcmp(c.Group, "All") == 0 || (Disabled && std::strcmp(c.Group, "Disabled") == 0)))
            found = c.Color;
    return found;
}

bool DarkStyleActive()
{
    return ActiveStyleName().compare(kDarkStyleName, Qt::CaseInsensitive) == 0;
}

bool IsSpecialColor(TColor C)
{
    // Plain RGB values have a zero high byte; whatever sets it, such as a system colour, has no
    // usable red, green and blue.
    return (uint32_t(C) & 0xFF000000u) != 0;
}

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
// A missing portal can take the bus a while to give up on; a start-up
// should not wait longer than this for a colour preference.
constexpr int kPortalTimeoutMs = 1500;

} // namespace

std::span<const TPaletteColor> DarkPalette()
{
    return kDarkPalette;
}

void InstallStyleManager(TStyleManager *Manager)
{
    TStyleState &s = State();
    s.Manager = Manager;
    // Without a manager this name is also what ActiveStyleName reports from now on.
    s.StartStyle = Manager ? Manager->ActiveStyleName() : kSystemStyleName;
    s.LightStyle = s.StartStyle;
    s.DarkStyle = s.StartStyle;
}

void SetDarkStyleName(const QString &Name)
{
    TStyleState &s = State();
    s.LightStyle = s.StartStyle;
    s.DarkStyle = Name;
}

QString LightStyleName()
{
    return State().LightStyle;
}

QString DarkStyleName()
{
    return State().DarkStyle;
}

QString ActiveStyleName()
{
    const TStyleState &s = State();
    return s.Manager ? s.Manager->ActiveStyleName() : s.StartStyle;
}

void ApplyDarkMode(bool Dark)
{
    TStyleState &s = State();
    const QString target = Dark ? s.DarkStyle : s.LightStyle;
    // Comparing first avoids a needless restyle when the wanted style is already on.
    if (!s.Manager || ActiveStyleName().compare(target, Qt::CaseInsensitive) == 0)
        return;
    QString error;
    // A failed switch is only reported; the remembered names stay, so a later call tries again.
    if (!s.Manager->TrySetStyle(target, error))
        s.Manager->ShowStyleError(error);
}

bool SystemUsesDarkTheme()
{
    const TStyleState &s = State();
    // Without a reader this blocks on the session bus, up to kPortalTimeoutMs for each question
    // asked.
    const TColorScheme scheme = s.Reader ? s.Reader() : ReadPortalColorScheme();
    return scheme == TColorScheme::csPreferDark;
}

void ApplySystemDarkMode()
{
    // Checked first so that a run without a manager does not wait for a portal answer it could not
    // use.
    if (State().Manager)
        ApplyDarkMode(SystemUsesDarkTheme());
}

void ApplyProgramStyle(bool AUseDarkMode, bool AFollowDesktop)
{
    // Must come before the switch: until then the dark style's name is still the start style, and
    // ApplyDarkMode(true) would find nothing to change.
    SetDarkStyleName(kDarkStyleName);
    // The explicit setting wins and spares the portal question. With both flags off the active
    // style stays as it is.
    if (AUseDarkMode)
        ApplyDarkMode(true);
    else if (AFollowDesktop)
        ApplySystemDarkMode();
}

bool IsVclStyleActive()
{
    return ActiveStyleName().compare(kSystemStyleName, Qt::CaseInsensitive) != 0;
}

TColor StyledColor(TStyleColor Color, TColor Default)
{
    // Colours are known for the dark style only; under another one the caller's Default stands.
    if (!DarkStyleActive())
        return Default;
    switch (Color) {
    case TStyleColor::scWindow:
    case TStyleColor::scPanel:
    case TStyleColor::scButtonNormal: return DarkColor("Window");
    case TStyleColor::scPanelDisabled: return DarkColor("Window", true);
    case TStyleColor::scEdit:
    case TStyleColor::scComboBox:
    case TStyleColor::scListBox:
    case TStyleColor::scGrid: return DarkColor("Base");
    case TStyleColor::scEditDisabled:
    case TStyleColor::scComboBoxDisabled: return DarkColor("Base", true);
    case TStyleColor::scBorder: return DarkColor("Dark");
    }
    return Default;
}

TColor StyledFontColor(TStyleFont Font, TColor Default)
{
    if (!DarkStyleActive())
        return Default;
    switch (Font) {
    case TStyleFont::sfWindowTextNormal:
    case TStyleFont::sfPanelTextNormal: return DarkColor("WindowText");
    case TStyleFont::sfPanelTextDisabled: return DarkColor("WindowText", true);
    case TStyleFont::sfEditBoxTextNormal:
    case TStyleFont::sfComboBoxItemNormal:
    case TStyleFont::sfListItemTextNormal: return DarkColor("Text");
    case TStyleFont::sfEditBoxTextDisabled:
    case TStyleFont::sfComboBoxItemDisabled: return DarkColor("Text", true);
    case TStyleFont::sfComboBoxItemSelected:
    case TStyleFont::sfListItemTextSelected: return DarkColor("HighlightedText");
    case TStyleFont::sfButtonTextNormal: return DarkColor("ButtonText");
    case TStyleFont::sfButtonTextDisabled: return DarkColor("ButtonText", true);
    }
    return Default;
}

TColor StyledSystemColor(TColor Color)
{
    // Only a high byte of exactly 0xFF marks a system colour, so plain RGB values pass through
    // unchanged.
    if (!DarkStyleActive() || (uint32_t(Color) & 0xFF000000u) != 0xFF000000u)
        return Color;
    switch (Color) {
    // clWindow is the background of edit fields and lists, hence the role "Base" and not "Window",
    // which colours the window's own face.
    case clWindow: return DarkColor("Base");
    case clWindowText: return DarkColor("Text");
    case clHighlight: return DarkColor("Highlight");
    case clHighlightText: return DarkColor("HighlightedText");
    case clBtnFace: return DarkColor("Button");
    case clBtnShadow: return DarkColor("Dark");
    case clGrayText: return DarkColor("Text", true);
    case clBtnText: return DarkColor("ButtonText");
    case clBtnHighlight: return DarkColor("Light");
    case clInfoText: return DarkColor("ToolTipText");
    case clInfoBk: return DarkColor("ToolTipBase");
    case clHotLight: return DarkColor("Link");
    default: return Color;
    }
}

int ColorDistance(TColor A, TColor B)
{
    if (A == B)
        return 0;
    // A special colour has no RGB bytes to compare with a plain one, so the pair counts as far
    // apart.
    if (IsSpecialColor(A) != IsSpecialColor(B))
        return 255;
    double sum = 0;
    // One byte per round, red first. Black against RGB(10, 0, 0) sums to 100; the root of 100 / 3
    // is 5.77, rounded to 6.
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((uint32_t(A) >> shift) & 0xFF) - int((uint32_t(B) >> shift) & 0xFF);
        sum += double(d) * d;
    }
    return int(std::lround(std::sqrt(sum / 3)));
}

TColorScheme ColorSchemeFromPortalValue(const QVariant &Value)
{
    QVariant v = Value;
    // ReadOne answers a variant, the older Read a variant in a variant.
    while (v.metaType() == QMetaType::fromType<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    // Only integer types pass. A text "1" would convert to a number too, but is no valid answer
    // here.
    switch (v.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong: break;
    default: return TColorScheme::csNoPreference;
    }
    switch (v.toLongLong()) {
    case 1: return TColorScheme::csPreferDark;
    case 2: return TColorScheme::csPreferLight;
    default: return TColorScheme::csNoPreference;
    }
}

TColorScheme ReadPortalColorScheme()
{
    return ReadPortalColorScheme(QDBusConnection::sessionBus());
}

TColorScheme ReadPortalColorScheme(const QDBusConnection &Bus)
{
    QDBusConnection bus = Bus;
    if (!bus.isConnected())
        return TColorScheme::csNoPreference;
    // The newer method comes first; at most two blocking calls are made.
    for (const char *method : {"ReadOne", "Read"}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QLatin1String(method));
        call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return reply.arguments().isEmpty() ? TColorScheme::csNoPreference
                                               : ColorSchemeFromPortalValue(reply.arguments().first());
        // Only an older portal without ReadOne deserves a second question.
        if (reply.type() != QDBusMessage::ErrorMessage
            || QDBusError(reply).type() != QDBusError::UnknownMethod)
            break;
    }
    return TColorScheme::csNoPreference;
}

TColorSchemeReader SetColorSchemeReader(TColorSchemeReader Reader)
{
    // Hands back the old reader so that a caller can restore it afterwards.
    return std::exchange(State().Reader, std::move(Reader));
}

bool DarkStyleAllowed(bool AUseDarkMode, const QString &AConfigFile)
{
    // With the switch given, or no file named, the answer is fixed and no file is read.
    if (AUseDarkMode || AConfigFile.isEmpty())
        return true;
    try {
        return ReadIniBool(AConfigFile, QStringLiteral("Config"), QStringLiteral("DarkMode"), true);
    } catch (const std::exception &) {
        // An unreadable file counts as a missing one.
        return true;
    }
}

} // namespace vl
