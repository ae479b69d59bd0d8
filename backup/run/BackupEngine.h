// State of the per-directory engine (BackupEngine.cpp, BackupCopy.cpp):
// the file whose copy is pending and what the walk of one source entry
// keeps across its directories.
#pragma once

#include "backup/run/BackupRun.h"
#include "backup/run/DestNames.h"
#include "backup/run/TempCopyRecord.h"
#include "core/FileInfo.h"
#include "core/FileSearch.h"
#include "platform/FileSystem.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace vl {

struct TBackupRun::TCopyProps {
    QString SName; // source as found
    QString RName; // where the data are read from (drive mapping applied)
    QString DName; // plain destination path (no method extension); zip/FTP: the name
    QString EName; // destination file with the method extension
    QString TName; // name the thread writes
    QString WName; // where the thread writes it before it takes TName
    bool Unnamed = false; // written without a name, named TName when complete (no WName)
    QString DDir;  // destination directory
    QString ErrMsg;
    TFileInfo SInfo;
    TFileTimestamps Timestamps;
    bool DExist = false;
    bool Valid = false;
    TFileTime LwTime = 0;
    int CRatio = -1;
    // Also kept for the completion: the relative path for the log, how the
    // copy is written, and the source's stat before the copy (an archive-bit
    // reset must not hide a change made while it was copied).
    QString RelPath;
    bool Compressed = false;
    bool Encrypted = false;
    bool ArchiveBit = false;
    TStatInfo Before;
    bool HaveBefore = false;
    // The copy created the destination with these permission bits and no
    // attributes of its own (see TCopyThread::CreatedDest).
    bool Created = false;
    uint32_t CreatedMode = 0;
    // Copies of the file in another method's form: removed once the new
    // copy is complete, so a failed copy leaves the old form in place.
    QStringList Variants;
};

// A local copy as it travels from the walk through the pipeline to its
// completion: what the walk found (Props) and what carries it out: the
// thread, where it reports (null while it reports through its progress
// handler), the worker it runs on and its own encryption object (one
// object never serves two copies at once).
struct TBackupRun::TCopyJob {
    TCopyProps Props;
    std::shared_ptr<TCopyThread> Thread;
    std::shared_ptr<TProgressMailbox<TCopyProgress>> Box;
    std::shared_ptr<TCopyWorker> Worker;
    std::shared_ptr<TEncryption> Encryption;
};

// One selected file of the file loop.
struct TBackupRun::TEngineFile {
    QString Source;   // S
    QString Name;     // N, the destination name part
    QString RelPath;  // relpath for the log
    QString AttrText; // " " + attribute letters
    TFileInfo Info;
    TFileTimestamps Times;
    bool ArchiveBit = false;
    bool Compressed = false;
    bool Encrypted = false;
    QString DestDir; // T
    // The walk's lstat of a regular file (not a link): the status of the
    // source before it is copied, without another look-up.
    TStatInfo Stat;
    bool HaveStat = false;
    // Info.Attr, ArchiveBit and AttrText hold only what the status tells
    // (no xattrs read): the walk reads the rest once a copy needs it.
    bool AttrPending = false;
};

struct TBackupRun::TEngineState {
    // The directory of the walk FinishFileCopy works for.
    struct TDir {
        QString SourceRoot;
        QString DestBase;
        QString SubDir;
        bool Interactive = false;
        int *FileCount = nullptr;
        int *CopiedCount = nullptr;
        int *ErrorCount = nullptr;
        int *WarningCount = nullptr;
        int64_t *CopiedBytes = nullptr;
        int64_t *TotalBytes = nullptr;
        int64_t *ErrorBytes = nullptr;
        bool ArchiveKept = false;
        bool StopLoop = false; // the file loop of the directory ends
        QString ZipPath;       // per-directory archive (methods 6 and 7)
    };
    TDir *Dir = nullptr;
    // A local copy is started and not yet completed.
    bool Pending = false;
    // The task's record of its temporary copies (made with the state, once
    // the leftovers of earlier runs are gone).
    std::unique_ptr<TTempCopyRecord> TempCopies;
    // Whether new files are written without a name in the folder asked
    // about last (the files of a folder come one after the other).
    QString UnnamedDir;
    bool UnnamedWorks = false;
    bool UnnamedRefused = false; // a file system refused to name a nameless copy

    // The walk's counters and commits at one moment: what a stop takes
    // back of the files walked after it (CopyPipeline.cpp).
    struct TCounterMark {
        int FileCount = 0, CopiedCount = 0, ErrorCount = 0, WarningCount = 0;
        int64_t CopiedBytes = 0, TotalBytes = 0, ErrorBytes = 0;
        TCounterMark &operator+=(const TCounterMark &A);
        TCounterMark &operator-=(const TCounterMark &A);
    };
    // A local copy started and not yet completed (CopyPipeline.cpp). The
    // walk goes on while several copies run; each one's completion comes
    // where a run copying one file at a time would have waited for it
    // (when the next copy starts), and what the walk logs after that point
    // is held until it is done.
    struct TInFlight {
        TCopyJob Job;
        QStringList Names;         // destination names its completion may touch
        bool Due = false;          // a later copy has started
        TCounterMark Mark;           // the counters when it became due
        TCounterMark CompletedSince; // what completions have counted since
        std::vector<std::function<void()>> After; // log calls that follow its completion
    };
    std::deque<TInFlight> InFlight;
    QHash<QString, int> InFlightNames; // Names of InFlight (folded), with their count
    int InFlightLimit = 0;             // 0: not chosen yet
    size_t HeldLogCalls = 0;
    // Objects for the encrypting copies, all of one password: the run's
    // Encryption and its siblings (CopyPipeline.cpp).
    std::vector<std::shared_ptr<TEncryption>> SpareEncryption;
    QSet<const TEncryption *> EncryptionFamily;
    TWalkAncestors Ancestors;
    int Depth = 0;
    // Work that waits for the entry's copies to be on disk.
    struct TCommit {
        QString Path;
        TStatInfo Before;
        bool HaveBefore = false;
        bool IsDir = false;
        bool ResetArchive = false;
        bool DeleteSource = false;
        // The local copy the reset or deletion relies on; it must still be
        // there when the entry is committed.
        QString Dest;
    };
    std::vector<TCommit> Commits;
    // The destination's names ignore case (vfat, exfat, cifs).
    bool CaseInsensitive = false;
    QStringList DestDirs; // destinations written since the last commit
    // Destination folders this source entry has created (with a trailing
    // delimiter): none of their files predates the run.
    QSet<QString> NewDestDirs;
    // The destination folder of the files being decided, read once.
    TDestNames DestNames;
    // The listing of the source folder the walk will likely decide next,
    // read while it decides the files of the one before.
    TFindAhead SourceAhead;
    // Its search for subfolders, read with it.
    TFindAhead SubfoldersAhead;
    // Several entries of the one-folder method write into one folder: the
    // entry that took each destination name (folder + name as the
    // destination compares it) this run.
    QHash<QString, const TExtensionList *> SharedFolderOwners;
    // The names the files of the source folder SourceNamesDir take at the
    // destination (case-folded), read once a copy there has other forms.
    QString SourceNamesDir;
    QSet<QString> SourceNames;
};

// The extension a method adds: ".zip", ".gze", ".gz", ".enc" or none.
QString BackupExtension(bool AsZip, bool ACompressed, bool AEncrypted);

// One folder of the walk while the steps of BackupDirectory work on it.
struct TBackupRun::TFolderPass {
    TFolderPass(TWalk &AWalk, const TWalkFolder &AFolder) : Walk(AWalk), Folder(AFolder) {}
    TWalk &Walk;
    // A junction followed to another drive changes SourceRoot, DestBase,
    // SubDir, Times and Attr; the subfolders take them on.
    TWalkFolder Folder;
    bool IsRoot = false;
    QString D;        // the folder, with a trailing delimiter
    QString DNoDelim; // the same without it
    bool Selected = false;
    bool PassIncluded = false; // ParentIncluded of the subfolders
    QString Resolved;          // D, or the target of a followed link
    bool IsReparse = false;
    bool ViaJunction = false;
    QString T; // the destination folder
    bool LocalDest = false;
    TEngineState::TDir Dir;
    bool Ok = false; // the folder's destination is ready
    TFtpDirState FtpState;
    QString AttrText;      // " (attributes)" of the folder
    bool FilesOk = false;  // the file loop may run
    int FilesAdded = 0;    // files added to a zip archive
    bool Processed = false; // the file loop ran
    size_t CommitMark = 0; // commits queued before the file loop
};

} // namespace vl
