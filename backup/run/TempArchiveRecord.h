// What a task's runs write under the temporary names of archives, kept
// per task in the settings folder: a run removes a killed run's leftovers
// only when they are its own task's, also when the archive had another
// name then (one with a date in it). Temporary archives of other tasks or
// programs in the same folder are never touched.
//
// Entries: the temporary .zip part's path, local ("/dest/.a.zip.vltmp") or
// on a server ("ftp://user@host:21/dir/.a.zip.vltmp"); the segments are
// found beside it by name. One line each, UTF-8.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

class TTempArchiveRecord {
public:
    // The record of the task file ATask in the settings folder AFolder;
    // either empty: no record (nothing is kept, nothing is found). AKind
    // names the record: each kind of leftover has its own file. ADurable:
    // each write reaches the disk before it counts as done (a record that
    // a power cut loses would leave a file hidden, not merely a leftover).
    TTempArchiveRecord(const QString &AFolder, const QString &ATask,
                       const QString &AKind = QStringLiteral("TempArchives"), bool ADurable = false);

    QStringList Entries() const;
    // Failures leave the record as it was: a leftover then stays, nothing
    // else is lost. Add: whether the record holds the entry afterwards.
    bool Add(const QString &AEntry);
    void Remove(const QStringList &AEntries);
    // AOld gives way to ANew in one write (ANew alone kept when it fails
    // half way is not possible: the file is replaced whole). Whether the
    // record holds ANew afterwards.
    bool Replace(const QString &AOld, const QString &ANew);

    // The entry of a temporary archive on an FTP server.
    static QString FtpEntry(const QString &AUser, const QString &AHost, int APort, const QString &ARemotePath);

private:
    bool Write(const QStringList &AEntries);

    QString FFile;
    bool FDurable = false;
};

} // namespace vl
