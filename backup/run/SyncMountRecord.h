// The source folders of a task that were mount points when its
// synchronisation last ran, kept per task in the settings folder
// (SyncMounts-<id>.txt, the id from the task file's path). A disk, share
// or tmpfs that is not mounted leaves its folder empty, or holding what
// lay beneath it: a synchronisation must then not take that for the
// source. The record names folders by path only; a device number changes
// at every replug and proves nothing.
//
// A "#" line names the task; then one path a line, as the file system's
// bytes with line feeds, carriage returns, tabs and "%" escaped. Replaced
// whole through a flushed temporary file, readable by its owner only.
// The record can only hold a synchronisation back: a line that does not
// read as an absolute path proves nothing and is dropped.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace vl {

class TSyncMountRecord {
public:
    // The record of the task file ATask in the settings folder AFolder;
    // either empty: no record (nothing is kept, nothing is found).
    TSyncMountRecord(const QString &AFolder, const QString &ATask);

    bool IsAvailable() const { return !FFile.isEmpty(); }
    QString FileName() const { return FFile; }

    // The folders as stored (cleaned paths).
    QStringList Read() const;
    // Whether ASource was a mount point at its last synchronisation.
    bool WasMountPoint(const QString &ASource) const;
    // Records whether ASource is a mount point now; the file is written
    // only when that changes it: 0 or an error number.
    uint32_t Set(const QString &ASource, bool AMountPoint) const;

    static QString CleanPath(const QString &APath);

private:
    QString FFile;
    QString FTask;
};

} // namespace vl
