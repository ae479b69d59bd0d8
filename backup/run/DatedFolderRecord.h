// The date folders a task's security copies made, kept per task in the
// settings folder (DatedFolders-<id>.txt, the id from the task file's
// path): a date folder goes by its age only when this record, or the mark
// of an earlier version (a user xattr holding the folder's device and
// inode), shows it as the task's own. The settings folder, not the
// destination: the record mixes with none of the backup's files, and
// whoever may write the destination cannot add an entry to it.
//
// The record needs no user xattrs (vfat and exFAT have none) and holds no
// device number, which changes when a disk comes back as another device.
// A folder is known by the path of the folder that holds it and by its
// creation time together with its inode or its name: vfat and exFAT give
// a folder another inode at every mount, and a renamed folder keeps its
// inode. Where the file system tells no creation time, inode and name
// must both match. A user's folder of the same name, a link in its place
// and the date folders of other tasks are in no entry of this task.
//
// A "#" line names the task; then one line per folder: inode, creation
// time ("<seconds>.<nanoseconds>", "-" when there is none) and path,
// separated by tabs; paths as the file system's bytes, with line feeds and
// tabs of names escaped. Replaced whole through a flushed temporary file,
// readable by its owner only.
#pragma once

#include "platform/FileSystem.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace vl {

class TDatedFolderRecord {
public:
    struct TEntry {
        QString Path; // the date folder, cleaned
        uint64_t Ino = 0;
        bool HasBTime = false;
        int64_t BTimeSec = 0;
        int64_t BTimeNsec = 0;
    };

    // The record of the task file ATask in the settings folder AFolder;
    // either empty: no record (nothing is kept, nothing is found).
    TDatedFolderRecord(const QString &AFolder, const QString &ATask);

    bool IsAvailable() const { return !FFile.isEmpty(); }
    QString FileName() const { return FFile; }

    // The entries as stored; lines that cannot be read are left out.
    QList<TEntry> Read() const;
    // Replaces the record (an empty list removes it): 0 or an error number.
    uint32_t Write(const QList<TEntry> &AEntries) const;
    // Adds the folder APath whose lstat is ASt (an entry of that path is
    // replaced): 0 or an error number.
    uint32_t Add(const QString &APath, const TStatInfo &ASt) const;

    static TEntry EntryOf(const QString &APath, const TStatInfo &ASt);
    // Whether AEntry is the folder APath whose lstat is ASt.
    static bool Matches(const TEntry &AEntry, const QString &APath, const TStatInfo &ASt);
    // Whether AEntry's folder lies directly in AFolder.
    static bool IsIn(const TEntry &AEntry, const QString &AFolder);
    // A path as entries hold it.
    static QString CleanPath(const QString &APath);

private:
    QString FFile;
    QString FTask;
};

} // namespace vl
