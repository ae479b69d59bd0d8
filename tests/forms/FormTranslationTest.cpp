// Every form under the German catalogue of the build folder: each text the
// form gives (not marked notr) shows as the catalogue translates it, and
// the catalogue holds every such text but numbers, symbols, units and
// names. Expected texts come from the catalogue, so any wording of the
// translation passes.
#include "forms/FormList.h"

#include "core/Language.h"
#include "core/Translate.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QToolBox>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <QScopeGuard>

#include <libintl.h>

#include <memory>

namespace vl {
namespace {

// The texts of a form file that uic hands to the translation.
QSet<QString> FormTexts(const QString &AFile)
{
    QSet<QString> texts;
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << AFile.toStdString();
        return texts;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("string") &&
            xml.attributes().value(QLatin1String("notr")) != QLatin1String("true")) {
            const QString text = xml.readElementText();
            if (!text.isEmpty())
                texts.insert(text);
        }
    }
    EXPECT_FALSE(xml.hasError()) << AFile.toStdString() << ": " << xml.errorString().toStdString();
    return texts;
}

// Every text the widget tree shows: the string properties of each object
// (captions, titles, hints, placeholders, actions) and the items of lists,
// combo boxes, tabs and tree headers.
QStringList ShownTexts(QWidget *ATop)
{
    QStringList texts;
    QList<QObject *> objects{ATop};
    objects += ATop->findChildren<QObject *>();
    for (QObject *o : objects) {
        const QMetaObject *meta = o->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            if (p.typeId() == QMetaType::QString && qstrcmp(p.name(), "objectName") != 0)
                texts += p.read(o).toString();
        }
        for (const QByteArray &name : o->dynamicPropertyNames())
            texts += o->property(name.constData()).toStringList();
        if (auto *combo = qobject_cast<QComboBox *>(o))
            for (int i = 0; i < combo->count(); ++i)
                texts += combo->itemText(i);
        if (auto *list = qobject_cast<QListWidget *>(o))
            for (int i = 0; i < list->count(); ++i)
                texts += list->item(i)->text();
        if (auto *tabs = qobject_cast<QTabWidget *>(o))
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i) << tabs->tabToolTip(i);
        if (auto *box = qobject_cast<QToolBox *>(o))
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i) << box->itemToolTip(i);
        if (auto *tree = qobject_cast<QTreeWidget *>(o))
            for (int i = 0; i < tree->columnCount(); ++i)
                texts << tree->headerItem()->text(i) << tree->headerItem()->toolTip(i);
    }
    return texts;
}

// Texts a translation may leave out: no letters at all (numbers, symbols),
// and units, formats and names that read the same in every language.
bool MayStayEnglish(const QString &AText)
{
    static const QRegularExpression letter(QStringLiteral("\\p{L}"));
    static const QSet<QString> same = {
        QStringLiteral("KiB"),        // unit
        QStringLiteral("s"),          // unit: seconds
        QStringLiteral("kByte/s"),    // unit
        QStringLiteral("gz/gze"),     // file extensions
        QStringLiteral("yyyy-MM-dd"), // date format pattern
    };
    return !AText.contains(letter) || same.contains(AText);
}

TEST(FormTranslationTest, EveryFormShowsTheGermanCatalogue)
{
    BindTextDomains(QStringLiteral(VL_BIN_DIR "/locale/"));
    UseLanguage(QStringLiteral("de"));
    InstallCatalogueTranslator();
    const auto back = qScopeGuard([] { UseLanguage(QStringLiteral("en")); });
    // Without a German catalogue every check below would be void.
    ASSERT_NE(Tr("&System default"), QStringLiteral("&System default")) << "no German catalogue in " VL_BIN_DIR;

    ASSERT_FALSE(test::AllForms().empty());
    for (const test::TFormEntry &form : test::AllForms()) {
        SCOPED_TRACE(form.File);
        // Many forms take every text from their window's logic: no texts.
        const QSet<QString> sources = FormTexts(QStringLiteral(VL_SOURCE_DIR "/") + QLatin1String(form.File));
        const std::unique_ptr<QWidget> widget(form.Create());
        const QStringList shown = ShownTexts(widget.get());
        for (const QString &source : sources) {
            const QByteArray id = source.toUtf8();
            const char *translated = dgettext(kDefaultDomain, id.constData());
            const bool inCatalogue = translated != id.constData();
            if (!inCatalogue) {
                EXPECT_TRUE(MayStayEnglish(source)) << "not in the catalogue: \"" << source.toStdString() << '"';
                continue;
            }
            const QString german = QString::fromUtf8(translated);
            EXPECT_TRUE(shown.contains(german)) << "not shown: \"" << german.toStdString() << '"';
            if (german != source) {
                EXPECT_FALSE(shown.contains(source)) << "shown in English: \"" << source.toStdString() << '"';
            }
        }
    }
}

} // namespace
} // namespace vl
