// A name the user gave, shown as a caption of a menu item, button or box.
#pragma once

#include <QString>

namespace vl {

// AText as a caption that shows it as written: each '&' doubled, so none
// marks an access key or vanishes.
inline QString LiteralCaption(QString AText)
{
    return AText.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace vl
