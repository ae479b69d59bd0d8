// The texts the programs show name what Velkor does on Linux, not the
// services of another desktop system: no drive letters, archive bits,
// alternate data streams, registry files, run-as-administrator, taskbar,
// hybrid shutdown or code pages, in English (the catalogue's source texts)
// or German. Log lines keep their bytes: logs already written and the
// readers of logs compare them, so they are left out here.
#include "core/Language.h"
#include "core/ProgramTexts.h"
#include "core/Translate.h"

#include <QFile>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vl;

namespace {

struct TEntry {
    QString Id;
    QString Str;
};

// The entries of a catalogue: each text and its translation, with the
// continued lines joined.
std::vector<TEntry> CatalogueEntries(const QString &AFile)
{
    std::vector<TEntry> entries;
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << AFile.toStdString();
        return entries;
    }
    static const QRegularExpression quoted(QStringLiteral("^(?:msgid |msgstr )?\"(.*)\"$"));
    QString *current = nullptr;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("msgid "))) {
            entries.push_back({});
            current = &entries.back().Id;
        } else if (line.startsWith(QLatin1String("msgstr "))) {
            current = entries.empty() ? nullptr : &entries.back().Str;
        } else if (!line.startsWith(QLatin1Char('"'))) {
            current = nullptr;
        }
        const QRegularExpressionMatch m = quoted.match(line);
        if (current && m.hasMatch())
            *current += m.captured(1).replace(QLatin1String("\\\""), QLatin1String("\""));
    }
    return entries;
}

TEST(LinuxWordsTest, ShownTextsNameLinuxServices)
{
    // Words of the other system, as a text in either language names them.
    const struct {
        const char *Word;
        const char *Pattern;
    } words[] = {
        {"drive letter", "drive letter"},
        {"Laufwerksbuchstabe", "Laufwerksbuchstabe"},
        {"run as administrator", "as administrator"},
        {"als Administrator", "als Administrator"},
        {"taskbar", "taskbar"},
        {"Taskleiste", "Taskleiste"},
        {"hybrid shutdown", "hybrid shutdown"},
        {"hybrides Herunterfahren", "hybrides Herunterfahren"},
        {"code page", "code ?page"},
        {"Codepage", "Codepage"},
        {"registry file", "registry file"},
        {"Registrierungsdatei", "Registrierungsdatei"},
        {"archive bit", "archive bit"},
        {"Archivbit", "Archivbit"},
        {"alternate data streams", "alternate data stream"},
        {"alternative Datenströme", "alternative[nr]? Datenstr"},
        {"system drive", "system drive"},
        {"Systemlaufwerk", "Systemlaufwerk"},
        {"administrator rights", "administrator rights"},
        {"Administratorrechte", "Administrator ?rechte"},
        {"hybrider Standbymodus", "hybride[nr]? Standby"},
    };
    // Texts of log lines (and of the error texts logs carry).
    const QSet<QString> logLines = {
        QStringLiteral("Archive bit is set"),
        QStringLiteral("Archive bit:"),
        QStringLiteral("Only files with archive bit set"),
        QStringLiteral("Copy alternate data streams"),
        QStringLiteral("Skipped - archive bit not set at source: \"%s\""),
        QStringLiteral("Archive bits cannot be reset on this file system: \"%s\""),
        QStringLiteral("Copies could not be written to disk at \"%s\": archive bits are not reset and source "
                       "files are not deleted"),
        QStringLiteral("Error copying alternate data streams"),
        QStringLiteral("The file system at the %s does not support alternate data streams!"),
    };
    const std::vector<TEntry> entries = CatalogueEntries(QStringLiteral(VL_SOURCE_DIR "/resources/locale/de/velkor.po"));
    ASSERT_GT(entries.size(), size_t(1000));
    QStringList found;
    for (const auto &w : words) {
        const QRegularExpression pattern(QString::fromUtf8(w.Pattern), QRegularExpression::CaseInsensitiveOption);
        for (const TEntry &entry : entries) {
            if (logLines.contains(entry.Id))
                continue;
            for (const QString &text : {entry.Id, entry.Str})
                if (text.contains(pattern))
                    found << QString::fromUtf8(w.Word) + QStringLiteral(": ") + text;
        }
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The usage texts of "--help" (and of the manual pages) name how Linux
// grants rights: root through polkit, not an administrator.
TEST(LinuxWordsTest, UsageTextsNameLinuxRights)
{
    const QRegularExpression administrator(QStringLiteral("administrator"), QRegularExpression::CaseInsensitiveOption);
    for (const char *name : {"velkor", "vlstarter", "morvane", "vlscheduler"}) {
        QFile file(QStringLiteral(VL_SOURCE_DIR "/docs/usage/%1.txt").arg(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            EXPECT_FALSE(line.contains(administrator)) << name << ": " << line.toStdString();
    }
}

// The copyright line of the start screen reads in the user's language.
TEST(LinuxWordsTest, TheCopyrightLineIsTranslated)
{
    BindTextDomains(QStringLiteral(VL_BIN_DIR "/locale/"));
    UseLanguage(QStringLiteral("de"));
    const auto back = qScopeGuard([] { UseLanguage(QStringLiteral("en")); });
    const QString line = CopyrightText();
    EXPECT_TRUE(line.startsWith(QStringLiteral("\u00A9 2002-"))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral(" die Velkor-Entwickler"))) << line.toStdString();
}

} // namespace
