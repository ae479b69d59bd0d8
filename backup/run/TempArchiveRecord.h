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
    // either empty: no record (nothing is kept, nothing is found).
    TTempArchiveRecord(const QString &AFolder, const QString &ATask);

    QStringList Entries() const;
    // Failures leave the record as it was: a leftover then stays, nothing
    // else is lost.
    void Add(const QString &AEntry);
    void Remove(const QStringList &AEntries);

    // The entry of a temporary archive on an FTP server.
    static QString FtpEntry(const QString &AUser, const QString &AHost, int APort, const QString &ARemotePath);

private:
    void Write(const QStringList &AEntries);

    QString FFile;
};

} // namespace vl
