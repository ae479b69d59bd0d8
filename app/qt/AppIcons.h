// The program's icons, compiled into vl_app_qt from resources/icons/:
// the application icon and the tray's four states.
#pragma once

#include <QIcon>
#include <QString>

namespace vl {

enum class TAppIcon {
    aiApplication, // "velkor": windows and the launcher entry
    aiTrayIdle,    // "BIC": white arrow
    aiTrayActive,  // "BICC": yellow arrow, a backup runs
    aiTrayClassic, // "BICB": the older look
    aiTrayError,   // "BICA": errors have occurred
    aiEncrypted,   // "lock": a backup task that encrypts its files
};

// The resource path of an icon (":/icons/<name>.svg").
QString AppIconPath(TAppIcon AIcon);
// The icon itself; null where Qt cannot read SVG (no SVG plugin).
QIcon AppIcon(TAppIcon AIcon);

} // namespace vl
