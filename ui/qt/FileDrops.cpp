#include "ui/qt/FileDrops.h"

#include "platform/FileNames.h"

#include <QMimeData>

#include <unistd.h>

namespace vl {

namespace {

const char kUriList[] = "text/uri-list";

QByteArray HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return QByteArray();
    return QByteArray(name).toLower();
}

// The path of a file URL of this machine: "file:///p", "file://localhost/p"
// or "file://<this host>/p"; empty for anything else.
QByteArray LocalUrlPath(const QByteArray &AUrl)
{
    static const QByteArray scheme("file://");
    if (!AUrl.toLower().startsWith(scheme))
        return QByteArray();
    const QByteArray rest = AUrl.mid(scheme.size());
    const qsizetype slash = rest.indexOf('/');
    if (slash < 0)
        return QByteArray();
    const QByteArray host = rest.left(slash).toLower();
    if (!host.isEmpty() && host != "localhost" && host != HostName())
        return QByteArray();
    QByteArray path = rest.mid(slash);
    // A query or fragment is no part of a file's name ("#" and "?" in a
    // name come escaped).
    const qsizetype end = path.indexOf('?') >= 0 ? path.indexOf('?') : path.indexOf('#');
    if (end >= 0)
        path.truncate(end);
    return path;
}

} // namespace

QStringList FileNamesOfUriList(const QByteArray &AUriList)
{
    QStringList names;
    for (QByteArray line : AUriList.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QByteArray path = LocalUrlPath(line);
        if (path.isEmpty())
            continue;
        QByteArray bytes = QByteArray::fromPercentEncoding(path);
        // "file:///dir/" names the folder "/dir".
        while (bytes.size() > 1 && bytes.endsWith('/'))
            bytes.chop(1);
        names << DecodeFileName(bytes);
    }
    return names;
}

QStringList DroppedFileNames(const QMimeData *AData)
{
    if (!AData || !AData->hasFormat(QLatin1String(kUriList)))
        return QStringList();
    return FileNamesOfUriList(AData->data(QLatin1String(kUriList)));
}

bool HasDroppedFiles(const QMimeData *AData)
{
    return !DroppedFileNames(AData).isEmpty();
}

} // namespace vl
