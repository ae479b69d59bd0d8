// The notification-area icons of core/ShellUtils.h on QSystemTrayIcon.
// Balloons go to the desktop's notification service
// (org.freedesktop.Notifications on the session bus), else to the tray
// icon's own message. Where the desktop has no tray, every request fails
// softly (false) and nothing is shown.
//
// Icons come as handles of names (app/Tray.h): a name loads ":/icons/NAME.svg"
// or ".png" from the program's resources when present; otherwise a simple
// icon is drawn (an arrow in the colour of the run kind, turned by the
// animation frame).
#pragma once

#include "core/ShellUtils.h"

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <map>
#include <memory>
#include <utility>

class QAbstractNativeEventFilter;
class QMenu;

namespace vl {

class TMenuItemState;

class TQtTrayIcon : public QObject, public ITrayIcon {
    Q_OBJECT
public:
    explicit TQtTrayIcon(QObject *AParent = nullptr);
    ~TQtTrayIcon() override;

    bool AddIcon(const TTrayIconRequest &Request) override;
    bool ModifyIcon(const TTrayIconRequest &Request) override;
    bool DeleteIcon(TWindowHandle Wnd, uint32_t ID) override;

    // The menu of the icon (Wnd, ID), built from the logic's menu state; it
    // opens on a right click as the icon's context menu, or, without
    // AContextMenu, when its owner opens it (the right click then reaches
    // OnActivated as Context). The state must outlive this object.
    void SetMenu(TWindowHandle Wnd, uint32_t ID, TMenuItemState &AMenu, bool AContextMenu = true);
    QMenu *Menu(TWindowHandle Wnd, uint32_t ID) const;
    // A click on an icon (the reason as Qt reports it).
    std::function<void(TWindowHandle Wnd, uint32_t ID, QSystemTrayIcon::ActivationReason Reason)> OnActivated;

    // The icon is shown (added and not deleted since).
    bool HasIcon(TWindowHandle Wnd, uint32_t ID) const;
    // The icon object of (Wnd, ID); a deleted icon keeps its hidden object
    // for the next addition. Null before the first addition.
    QSystemTrayIcon *IconObject(TWindowHandle Wnd, uint32_t ID) const;
    // Whether the desktop has a tray (default: as Qt finds it).
    std::function<bool()> TrayAvailable;
    static QIcon IconByName(const QString &AName);

private:
    using TKey = std::pair<TWindowHandle, uint32_t>;
    struct TEntry {
        std::unique_ptr<QSystemTrayIcon> Icon;
        bool Shown = false;
    };
    void Apply(QSystemTrayIcon &AIcon, const TTrayIconRequest &Request);
    void ShowBalloon(QSystemTrayIcon &AIcon, const TTrayIconRequest &Request);

    std::map<TKey, TEntry> FIcons;
    std::map<TKey, std::unique_ptr<QMenu>> FMenus;
    // The menus that are their icon's context menu.
    std::map<TKey, bool> FContextMenus;
    uint32_t FLastNotification = 0;
    // Clicks on an embedded tray icon while a task window is modal.
    std::unique_ptr<QAbstractNativeEventFilter> FModalClicks;
};

} // namespace vl
