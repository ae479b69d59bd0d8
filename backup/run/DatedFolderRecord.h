// The date folders a task's security copies made, kept per task in the
// settings folder (DatedFolders-<id>.txt, the id from the task file's
// resolved path): a date folder goes by its age only when this record, or
// the mark of an earlier version (a user xattr holding the folder's device
// and inode), shows it as the task's own. The settings folder, not the
// destination: the record mixes with none of the backup's files, and
// whoever may write the destination cannot add an entry to it.
//
// The record is named by the task file's resolved path: a run through a
// symbolic link to the task file is the same task. A task file moved to
// another folder (or renamed) is a new record; its earlier folders then
// stay, logged as not known as made by the task.
//
// Each folder is proven by a mark file inside it (".vl-dated-folder")
// holding a random id that the record keeps with the folder's path: the
// file system hands out inode numbers again (a folder the user made under
// the name of a deleted one of ours may get its inode; vfat and exFAT give
// new node numbers at every mount) and not every one tells a creation
// time, but no folder holds our id unless we wrote it there. The entry is
// written before the folder is made; the folder is made and marked under a
// temporary name (UnfinishedName) and then takes its name, so a run killed
// in between leaves an entry without a folder (dropped once the folder
// that should hold it was listed) and an unfinished folder the next run
// removes, never a folder of ours that no entry names or that lacks its
// mark. Where the file system cannot rename without replacing, the folder
// is made in place and marked right after: a kill in between leaves it
// unmarked, kept as not known, never deleted. A folder renamed within the
// folder that holds it keeps its mark and stays known.
//
// Entries of earlier versions (no id) still prove a folder by the folder
// that holds it and its creation time together with its inode or its name.
// Their rule of inode and name alone, where no creation time was told,
// proves nothing any more: those folders stay.
//
// A "#" line names the task; then one line per folder, fields separated by
// tabs: "-", "-", path, id (32 hex digits); entries of earlier versions:
// inode, creation time ("<seconds>.<nanoseconds>", "-" when there is none),
// path. Paths as the file system's bytes, with line feeds and tabs of names
// escaped. Replaced whole through a flushed temporary file, readable by its
// owner only.
#pragma once

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace vl {

// The resolved path of the task file ATask: links in the file's name and
// on its way resolved; a file that is not there (yet) by its resolved
// folder. The records a task keeps are named by it.
QString ResolvedTaskPath(const QString &ATask);

class TDatedFolderRecord {
public:
    struct TEntry {
        QString Path; // the date folder, cleaned
        // The id of the folder's mark; empty for an entry of an earlier
        // version, which the fields below prove.
        QByteArray MarkId;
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
    // The task file's path the record is named by (links resolved).
    QString TaskPath() const { return FTask; }

    // The entries as stored; lines that cannot be read are left out. The
    // entries of the record an earlier version kept under the task file's
    // unresolved path are read too.
    QList<TEntry> Read() const;
    // Replaces the record (an empty list removes it), and removes the
    // earlier version's record of an unresolved path: 0 or an error number.
    uint32_t Write(const QList<TEntry> &AEntries) const;
    // Adds the folder APath, not yet made, that is to hold the mark AId (an
    // entry of that path is replaced): 0 or an error number.
    uint32_t AddIntent(const QString &APath, const QByteArray &AId) const;
    // Removes what a killed writer of this record left in the settings
    // folder: its temporary files (".DatedFolders-<id>.txt.<hex>.tmp"),
    // regular files of the user's own only, untouched for a minute; and the
    // unfinished folders of its entries (UnfinishedName) that hold nothing
    // but their entry's mark.
    void RemoveWriterLeftovers() const;

    // A new random mark id.
    static QByteArray NewMarkId();
    // Writes the mark AId into the folder AFolder, which must be a folder,
    // not a link, and hold no mark yet: 0 or an error number.
    static uint32_t WriteMark(const QString &AFolder, const QByteArray &AId);
    // Makes the folder AFolder (its parents as needed) holding the mark
    // AId. The folder is made and marked under a temporary name beside it
    // (UnfinishedName) and then takes its name without replacing anything,
    // so no instant shows it unmarked; where the file system cannot rename
    // so, it is made and marked in place. 0, ERROR_ALREADY_EXISTS when
    // AFolder exists (it is left as it is, unmarked), or an error number.
    static uint32_t MakeMarkedFolder(const QString &AFolder, const QByteArray &AId);
    // The temporary name of the folder AFolder while it gets the mark AId.
    static QString UnfinishedName(const QString &AFolder, const QByteArray &AId);
    // The mark id in the folder APath, empty when there is none that can
    // be read: the folder is opened without following a link and must be
    // the object ASt (its lstat); the mark must be a regular file of a few
    // bytes, not a link.
    static QByteArray ReadMark(const QString &APath, const TStatInfo &ASt);

    // Whether AEntry is the folder APath whose lstat is ASt and whose mark
    // (ReadMark) is AMark.
    static bool Matches(const TEntry &AEntry, const QString &APath, const TStatInfo &ASt, const QByteArray &AMark);
    // Whether AEntry's folder lies directly in AFolder.
    static bool IsIn(const TEntry &AEntry, const QString &AFolder);
    // A path as entries hold it.
    static QString CleanPath(const QString &APath);

private:
    QList<TEntry> ReadFile(const QString &AFile) const;

    QString FFile;
    QString FLegacyFile; // the earlier versions' name, when it differs
    QString FTask;
};

} // namespace vl
