// What the tests of the restore passes share: sample file contents, the
// names in a target folder and the lines of a task log.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <random>

namespace vl::test {

// Half text, half random bytes: compresses, but not to nothing.
inline QByteArray SampleData(int64_t ASize, uint32_t ASeed = 1)
{
    std::mt19937 rng(ASeed);
    QByteArray data;
    data.reserve(ASize);
    while (data.size() < ASize) {
        if (rng() & 1)
            data.append("Velkor restores every form it writes. ");
        else
            for (int i = 0; i < 40; ++i)
                data.append(char(rng()));
    }
    data.truncate(ASize);
    return data;
}

// Names below ADir, hidden temporary files of a copy included.
inline QStringList Names(const QString &ADir)
{
    return QDir(ADir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The lines of a log text without their line ends.
inline QStringList LogLinesOf(const QString &ALog)
{
    QStringList lines = ALog.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

// The error lines of the restore's group "R" in a log written with
// numbered errors.
inline QStringList RestoreErrorLinesOf(const QString &ALog)
{
    QStringList out;
    for (const QString &line : LogLinesOf(ALog))
        if (line.startsWith(QStringLiteral("  *** (")) && line.contains(QStringLiteral(" R: ")))
            out << line;
    return out;
}

} // namespace vl::test
