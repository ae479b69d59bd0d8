// The program's icons are compiled in: each is an SVG document with a
// square view box, and draws where Qt reads SVG.
#include "app/qt/AppIcons.h"

#include <QFile>
#include <QImageReader>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace vl;

TEST(AppIcons, EachIconIsASquareSvgInTheResources)
{
    const bool svgReadable = QImageReader::supportedImageFormats().contains("svg");
    for (const TAppIcon icon : {TAppIcon::aiApplication, TAppIcon::aiTrayIdle, TAppIcon::aiTrayActive,
                                TAppIcon::aiTrayClassic, TAppIcon::aiTrayError, TAppIcon::aiEncrypted}) {
        const QString path = AppIconPath(icon);
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        ASSERT_TRUE(xml.readNextStartElement());
        EXPECT_EQ(xml.name(), QLatin1String("svg"));
        const QStringList box = xml.attributes().value(QLatin1String("viewBox")).toString().split(QLatin1Char(' '));
        ASSERT_EQ(box.size(), 4);
        EXPECT_EQ(box[2], box[3]);
        while (!xml.atEnd())
            xml.readNext();
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        if (svgReadable) {
            EXPECT_FALSE(AppIcon(icon).pixmap(32, 32).isNull());
        }
    }
}

// The tray's states are different pictures, not one file under four names.
TEST(AppIcons, TrayStatesDiffer)
{
    QList<QByteArray> seen;
    for (const TAppIcon icon :
         {TAppIcon::aiTrayIdle, TAppIcon::aiTrayActive, TAppIcon::aiTrayClassic, TAppIcon::aiTrayError}) {
        QFile file(AppIconPath(icon));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(seen.contains(bytes)) << AppIconPath(icon).toStdString();
        seen << bytes;
    }
}
