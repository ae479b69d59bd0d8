// The state of a whole test tree in one text, to show that a run changed
// nothing in it: every entry (hidden ones too) with its kind, mode, size,
// modification time and a digest of its bytes, or its target for a link.
#pragma once

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace vl::test {

inline QString TreeState(const QString &ARoot)
{
    QStringList lines;
    QDirIterator it(ARoot, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QString line = path.mid(ARoot.size()) + QStringLiteral(" %1 %2 %3.%4")
                                                      .arg(st.st_mode, 0, 8)
                                                      .arg(qint64(st.st_size))
                                                      .arg(qint64(st.st_mtim.tv_sec))
                                                      .arg(qint64(st.st_mtim.tv_nsec));
        if (S_ISLNK(st.st_mode)) {
            line += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                line += QLatin1Char(' ') +
                        QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        }
        lines << line;
    }
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

} // namespace vl::test
