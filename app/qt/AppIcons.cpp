#include "app/qt/AppIcons.h"

// Outside any namespace, as Q_INIT_RESOURCE requires: registers the icons
// of the static library, whose initialiser a linker could drop otherwise.
static void InitVelkorIcons()
{
    Q_INIT_RESOURCE(velkor);
}

namespace vl {

QString AppIconPath(TAppIcon AIcon)
{
    static const bool registered = (InitVelkorIcons(), true);
    (void)registered;
    switch (AIcon) {
    case TAppIcon::aiApplication:
        return QStringLiteral(":/icons/velkor.svg");
    case TAppIcon::aiTrayIdle:
        return QStringLiteral(":/icons/BIC.svg");
    case TAppIcon::aiTrayActive:
        return QStringLiteral(":/icons/BICC.svg");
    case TAppIcon::aiTrayClassic:
        return QStringLiteral(":/icons/BICB.svg");
    case TAppIcon::aiTrayError:
        return QStringLiteral(":/icons/BICA.svg");
    case TAppIcon::aiEncrypted:
        return QStringLiteral(":/icons/lock.svg");
    }
    return QString();
}

QIcon AppIcon(TAppIcon AIcon)
{
    return QIcon(AppIconPath(AIcon));
}

} // namespace vl
