#include "app/qt/QtTrayIcon.h"

#include "app/Tray.h"
#include "ui/MenuState.h"
#include "ui/qt/MenuBinding.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vl {

namespace {

const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");

// A tray icon embedded into the panel's tray (the X11 embedding protocol) is
// a top-level window of its own, so an application-modal task window blocks
// its clicks, and the tray would be dead while a task or restore window is
// open. Its button presses are handed to the icon's widget directly (the
// block is in the window's event delivery, not in the widget): the tray's
// logic decides what a click does while a window is modal.
class TModalTrayClicks : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &AType, void *AMessage, qintptr *) override
    {
        if (AType != "xcb_generic_event_t" || !QApplication::activeModalWidget())
            return false;
        TPress press;
        if (!ReadPress(static_cast<const uint8_t *>(AMessage), press))
            return false;
        QWidget *icon = TrayIconWidget(press.Window);
        Qt::MouseButton button = Qt::NoButton;
        switch (press.Button) {
        case 1: button = Qt::LeftButton; break;
        case 2: button = Qt::MiddleButton; break;
        case 3: button = Qt::RightButton; break;
        default: return false;
        }
        if (!icon)
            return false;
        QMouseEvent click(QEvent::MouseButtonPress, press.Local, press.Local, press.Global, button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(icon, &click);
        return true;
    }

private:
    struct TPress {
        xcb_window_t Window = 0;
        uint32_t Button = 0;
        QPointF Local, Global;
    };

    // A core button press, or the input extension's (version 2) press, which
    // Qt asks for where the server has it. The latter's layout as the X
    // library delivers generic events: event type at byte 8, button at 16,
    // event window at 24, then (after the library's own full sequence
    // number) root and window positions as 16.16 fixed point from byte 36.
    static bool ReadPress(const uint8_t *AEvent, TPress &APress)
    {
        const uint8_t type = AEvent[0] & 0x7f;
        if (type == XCB_BUTTON_PRESS) {
            const auto *press = reinterpret_cast<const xcb_button_press_event_t *>(AEvent);
            APress = {press->event, press->detail, QPointF(press->event_x, press->event_y),
                      QPointF(press->root_x, press->root_y)};
            return true;
        }
        constexpr uint16_t kInputButtonPress = 4;
        if (type != XCB_GE_GENERIC || AEvent[1] != InputExtensionOpcode() ||
            Read<uint16_t>(AEvent, 8) != kInputButtonPress)
            return false;
        const auto fixed = [AEvent](int AOffset) { return Read<int32_t>(AEvent, AOffset) / 65536.0; };
        APress = {Read<uint32_t>(AEvent, 24), Read<uint32_t>(AEvent, 16), QPointF(fixed(44), fixed(48)),
                  QPointF(fixed(36), fixed(40))};
        return true;
    }
    // The input extension's major opcode on the application's connection
    // (0, which no extension has, without one): generic events of other
    // extensions are no presses.
    static uint8_t InputExtensionOpcode()
    {
        static const uint8_t opcode = [] {
            auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
            xcb_connection_t *c = x11 ? x11->connection() : nullptr;
            if (!c)
                return uint8_t(0);
            static const char kName[] = "XInputExtension";
            std::unique_ptr<xcb_query_extension_reply_t, decltype(&std::free)> reply(
                xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kName - 1, kName), nullptr), &std::free);
            return reply && reply->present ? reply->major_opcode : uint8_t(0);
        }();
        return opcode;
    }
    template <typename T>
    static T Read(const uint8_t *AEvent, int AOffset)
    {
        T value;
        std::memcpy(&value, AEvent + AOffset, sizeof value);
        return value;
    }

    // The embedded icon's widget that owns the X window AWindow.
    static QWidget *TrayIconWidget(xcb_window_t AWindow)
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->internalWinId() == WId(AWindow) && qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0)
                return w;
        return nullptr;
    }
};

QColor KindColour(QChar AKind)
{
    switch (AKind.unicode()) {
    case 'C': return QColor(0xE0, 0x8A, 0x1E); // cleanup
    case 'R': return QColor(0x2E, 0x9E, 0x4F); // restore
    case 'V': return QColor(0x8A, 0x4F, 0xD1); // verify
    default: return QColor(0x2A, 0x7A, 0xE2);  // backup
    }
}

// A round badge with an arrow pointing down (into the backup), turned by
// AAngle degrees.
QIcon DrawIcon(const QColor &ABadge, const QColor &AArrow, qreal AAngle, bool ASquare)
{
    QIcon icon;
    for (const int size : {16, 22, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ABadge);
        const QRectF r(0.5, 0.5, size - 1.0, size - 1.0);
        if (ASquare)
            p.drawRoundedRect(r, size / 6.0, size / 6.0);
        else
            p.drawEllipse(r);
        p.translate(size / 2.0, size / 2.0);
        p.rotate(AAngle);
        const qreal u = size / 32.0;
        QPainterPath arrow;
        arrow.moveTo(-4 * u, -10 * u);
        arrow.lineTo(4 * u, -10 * u);
        arrow.lineTo(4 * u, 1 * u);
        arrow.lineTo(9 * u, 1 * u);
        arrow.lineTo(0, 11 * u);
        arrow.lineTo(-9 * u, 1 * u);
        arrow.lineTo(-4 * u, 1 * u);
        arrow.closeSubpath();
        p.setBrush(AArrow);
        p.drawPath(arrow);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

QIcon TQtTrayIcon::IconByName(const QString &AName)
{
    for (const char *ext : {".svg", ".png"}) {
        const QString file = QStringLiteral(":/icons/") + AName + QLatin1String(ext);
        if (QFile::exists(file))
            return QIcon(file);
    }
    const QColor white(Qt::white);
    if (AName == QLatin1String(kAppIconName) || AName.isEmpty()) {
        const QIcon app = QApplication::windowIcon();
        if (!app.isNull())
            return app;
        return DrawIcon(KindColour(u'B'), white, 0, false);
    }
    if (AName == QLatin1String("BICC"))
        return DrawIcon(KindColour(u'B'), QColor(0xF5, 0xD0, 0x20), 0, false);
    if (AName == QLatin1String("BICB"))
        return DrawIcon(QColor(0x5B, 0x63, 0x70), white, 0, true);
    if (AName == QLatin1String(kErrorIconName))
        return DrawIcon(QColor(0xD0, 0x34, 0x2C), white, 0, false);
    // "?M0".."?M5": the frames of a run; "?IC": the icon a run leaves.
    if (AName.size() == 3 && AName[1] == QLatin1Char('M') && AName[2].isDigit())
        return DrawIcon(KindColour(AName[0]), white, AName[2].digitValue() * 60.0, false);
    return DrawIcon(KindColour(AName.isEmpty() ? u'B' : AName[0]), white, 0, false);
}

TQtTrayIcon::TQtTrayIcon(QObject *AParent) : QObject(AParent), FModalClicks(std::make_unique<TModalTrayClicks>())
{
    TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    QCoreApplication::instance()->installNativeEventFilter(FModalClicks.get());
}

TQtTrayIcon::~TQtTrayIcon()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(FModalClicks.get());
    for (auto &[key, entry] : FIcons)
        if (entry.Icon)
            entry.Icon->setContextMenu(nullptr);
}

bool TQtTrayIcon::HasIcon(TWindowHandle Wnd, uint32_t ID) const
{
    const auto it = FIcons.find({Wnd, ID});
    return it != FIcons.end() && it->second.Shown;
}

QSystemTrayIcon *TQtTrayIcon::IconObject(TWindowHandle Wnd, uint32_t ID) const
{
    const auto it = FIcons.find({Wnd, ID});
    return it == FIcons.end() ? nullptr : it->second.Icon.get();
}

QMenu *TQtTrayIcon::Menu(TWindowHandle Wnd, uint32_t ID) const
{
    const auto it = FMenus.find({Wnd, ID});
    return it == FMenus.end() ? nullptr : it->second.get();
}

void TQtTrayIcon::SetMenu(TWindowHandle Wnd, uint32_t ID, TMenuItemState &AMenu, bool AContextMenu)
{
    auto menu = std::make_unique<QMenu>();
    BindMenu(menu.get(), AMenu);
    const auto it = FIcons.find({Wnd, ID});
    if (it != FIcons.end())
        it->second.Icon->setContextMenu(AContextMenu ? menu.get() : nullptr);
    FContextMenus[{Wnd, ID}] = AContextMenu;
    FMenus[{Wnd, ID}] = std::move(menu);
}

void TQtTrayIcon::Apply(QSystemTrayIcon &AIcon, const TTrayIconRequest &Request)
{
    if (Request.SetIcon)
        AIcon.setIcon(IconByName(TrayIconHandleName(Request.Icon)));
    if (Request.SetTip)
        AIcon.setToolTip(QString(Request.Tip).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    if (Request.ShowBalloon)
        ShowBalloon(AIcon, Request);
}

bool TQtTrayIcon::AddIcon(const TTrayIconRequest &Request)
{
    if (!TrayAvailable || !TrayAvailable())
        return false;
    const TKey key{Request.Wnd, Request.ID};
    TEntry &entry = FIcons[key];
    if (!entry.Icon) {
        entry.Icon = std::make_unique<QSystemTrayIcon>();
        const TWindowHandle wnd = Request.Wnd;
        const uint32_t id = Request.ID;
        connect(entry.Icon.get(), &QSystemTrayIcon::activated, this,
                [this, wnd, id](QSystemTrayIcon::ActivationReason AReason) {
                    if (OnActivated)
                        OnActivated(wnd, id, AReason);
                });
        if (QMenu *menu = Menu(Request.Wnd, Request.ID); menu && FContextMenus[key])
            entry.Icon->setContextMenu(menu);
    }
    // The icon must have an image before it is shown.
    if (!Request.SetIcon && entry.Icon->icon().isNull())
        entry.Icon->setIcon(IconByName(QString::fromLatin1(kAppIconName)));
    Apply(*entry.Icon, Request);
    entry.Icon->show();
    entry.Shown = entry.Icon->isVisible();
    return entry.Shown;
}

bool TQtTrayIcon::ModifyIcon(const TTrayIconRequest &Request)
{
    const auto it = FIcons.find({Request.Wnd, Request.ID});
    if (it == FIcons.end() || !it->second.Shown)
        return false;
    Apply(*it->second.Icon, Request);
    return true;
}

bool TQtTrayIcon::DeleteIcon(TWindowHandle Wnd, uint32_t ID)
{
    const auto it = FIcons.find({Wnd, ID});
    if (it == FIcons.end() || !it->second.Shown)
        return false;
    // Hidden, not destroyed: the request may come from the icon's own menu
    // or click, which still runs in the object.
    it->second.Icon->hide();
    it->second.Shown = false;
    return true;
}

void TQtTrayIcon::ShowBalloon(QSystemTrayIcon &AIcon, const TTrayIconRequest &Request)
{
    const QString text = QString(Request.BalloonText).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kNotifyService)) {
        QDBusMessage call = QDBusMessage::createMethodCall(kNotifyService, QStringLiteral("/org/freedesktop/Notifications"),
                                                           kNotifyService, QStringLiteral("Notify"));
        QVariantMap hints;
        if (Request.BalloonFlags & tbfNoSound)
            hints.insert(QStringLiteral("suppress-sound"), true);
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("velkor"));
        call.setArguments({QStringLiteral("Velkor"), FLastNotification, QStringLiteral("velkor"), Request.BalloonTitle,
                           text, QStringList(), hints, -1});
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            const QDBusPendingReply<uint32_t> reply = *w;
            // A newer balloon replaces the one still shown.
            if (reply.isValid())
                FLastNotification = reply.value();
            w->deleteLater();
        });
        return;
    }
    AIcon.showMessage(Request.BalloonTitle, text, QSystemTrayIcon::Information);
}

} // namespace vl
