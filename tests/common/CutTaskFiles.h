// Task files cut at each line boundary, as a full disk, a crash or a copy
// that stopped may leave them: the text the program wrote (UTF-16LE with
// its mark, lines ending in CR LF), kept up to each line in turn.
#pragma once

#include "common/TestUtils.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QString>
#include <QStringList>

#include <vector>

namespace vl::test {

// The lines of the task file AFile as the program writes them.
inline QStringList TaskFileLines(const QString &AFile)
{
    const QByteArray data = ReadBytes(AFile);
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData() + 2),
                                            (data.size() - 2) / 2);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The Lines value a file the program saved must carry: its lines that are
// not blank, counted here apart from the program's own counting.
inline QString SavedLineCountLine(const QString &AFile)
{
    QStringList lines = TaskFileLines(AFile);
    lines.removeAll(QString());
    return QStringLiteral("Lines=") + QString::number(lines.size());
}

// The first ACount of ALines as the program writes a file.
inline QByteArray TaskFileBytes(const QStringList &ALines, qsizetype ACount)
{
    QString text;
    for (qsizetype i = 0; i < ACount && i < ALines.size(); ++i)
        text += ALines.at(i) + QStringLiteral("\r\n");
    QByteArray out("\xFF\xFE", 2);
    out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return out;
}

// ALines less every line that sets AKey (in any section).
inline QStringList WithoutKey(const QStringList &ALines, const QString &AKey)
{
    QStringList out;
    for (const QString &line : ALines)
        if (!line.startsWith(AKey + QLatin1Char('=')))
            out << line;
    return out;
}

// The regular files below ARoot by relative path with a digest of their
// bytes: what a run selected, whatever times it gave its folders.
inline QStringList FilesWithDigests(const QString &ARoot)
{
    QStringList out;
    QDirIterator it(ARoot, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out << path.mid(ARoot.size()) + QLatin1Char(' ')
                   + QString::fromLatin1(QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Sha256).toHex());
    }
    out.sort();
    return out;
}

} // namespace vl::test
