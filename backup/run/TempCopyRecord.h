// The temporary copies a task's runs make at a local destination (a new
// copy before it takes its name, the previous version before it becomes
// the security copy), kept per task in the settings folder. A run removes
// what a killed run left only when this record names it: a file of the
// user's named alike is never touched.
//
// Proof of ownership: every name carries 16 random letters and digits
// (".<name>.<random>.vltmp"), is entered here before the file is created,
// and the file is created anew (O_EXCL), never taken over. So an entry
// names a file this task made, or none, on every file system (xattrs or
// inode numbers, which a file system may lack or reuse, play no part).
//
// The record is a journal, appended to (owner-only): "+<path>" before a
// file is created, "-<path>" once it is gone. The "-" lines wait for the
// next "+" write (or a few dozen of them, or the end), so most files cost
// one write: a kill before they are written leaves entries of files that
// are gone, which the next run only looks at and forgets. A line
// cut by a kill, or one that does not parse, proves nothing and is passed
// over. It is written anew (temporary file and rename) when it grows, and
// removed once nothing in it is left.
#pragma once

#include <QString>
#include <QStringList>

namespace vl {

class TTempCopyRecord {
public:
    // The record of the task file ATask in the settings folder AFolder;
    // either empty: no record (nothing is kept, nothing is found).
    TTempCopyRecord(const QString &AFolder, const QString &ATask);
    ~TTempCopyRecord();
    TTempCopyRecord(const TTempCopyRecord &) = delete;
    TTempCopyRecord &operator=(const TTempCopyRecord &) = delete;

    // A fresh name for a temporary copy in the folder of APath, named after
    // its last element (shortened to fit one name element).
    static QString NewName(const QString &APath);
    // Whether APath is absolute and its last element has NewName's form.
    static bool HasRecordedForm(const QString &APath);

    // The names entered and not taken off: of earlier runs until Forget.
    const QStringList &Entries() const { return FLive; }
    // Enters APaths before they are created. A record that cannot be
    // written only means a kill would leave them behind.
    void Add(const QStringList &APaths);
    // Takes APaths off the record (call once they are gone); written with
    // the next Add at the latest.
    void Forget(const QStringList &APaths);

    // Where the record is kept (tests).
    const QString &FileName() const { return FFile; }

private:
    void Append(char AOp, const QStringList &APaths);
    void Rewrite();
    void Close();
    // Writes the "-" lines not written yet.
    void FlushGone();

    QString FFile;
    QStringList FLive;
    int FFd = -1;
    int64_t FSize = 0;
    // "-" lines of names taken off, not written yet (a few dozen at most).
    QByteArray FGone;
    int FGoneCount = 0;
};

} // namespace vl
