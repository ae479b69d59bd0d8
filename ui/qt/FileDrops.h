// Names of files dropped from a file manager. A drop carries them as
// "text/uri-list": file URLs whose path bytes are %-escaped. The escapes are
// undone to bytes and the bytes made a name by platform/FileNames.h, so a
// name that is not UTF-8 arrives as the file system holds it (a URL turned
// into a local file by Qt would replace such bytes).
#pragma once

#include <QByteArray>
#include <QStringList>

class QMimeData;

namespace vl {

// The local file names of a "text/uri-list" text, in its order. Comment
// lines, other schemes and files of another host are left out.
QStringList FileNamesOfUriList(const QByteArray &AUriList);
// The same for a drop's data; empty when it carries no uri-list.
QStringList DroppedFileNames(const QMimeData *AData);
// Whether a drop carries files.
bool HasDroppedFiles(const QMimeData *AData);

} // namespace vl
