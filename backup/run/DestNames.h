// What one destination folder holds, read once, so that the file loop of
// an update run asks the file system about a name only when it may be
// there.
//
// The folder is read (its names only, no status of each) the first time a
// look-up finds a name missing; from then on a name the reading did not
// see is answered "not present" without a system call, and any other name
// is looked up as before, through the folder the walk holds open (same
// results: files, folders, links, broken links). The run itself writes
// into the folder while it walks: every name decided here counts as
// present from then on, so asking about it again looks it up; names the
// run writes without deciding them here (security copies beside the copy)
// call for Distrust. A name counts as listed by a hash of its bytes (ASCII
// letters folded, trailing dots and blanks left out): a hash that meets
// another only costs a look-up. Where the folder may fold case or
// normalise names beyond ASCII, names with other characters or a "~" (a
// short alias) are always looked up, and a folder holding names beyond
// ASCII is not used. Above a bound of names nothing is kept and every name
// is looked up.
//
// Where the walk says how many names of a folder it will ask for (Expect),
// the first question reads the folder with the status of each entry (and
// the attributes, where they are asked for), spread over the cores, and
// each name is answered once from that reading: the question a file's
// copy decision asks first. A name the run may change from then on
// (Forget), every name after Distrust and every name once the reading is
// older than kListedFor (a pause, a long copy) is looked up again.
//
// The names of such a folder may be read ahead (ReadAhead) on a thread of
// their own while the walk reads the source folder; the reading is taken
// only by the Expect of the same folder that follows, before the run has
// written anything into it. The folder the walk decides next may be read
// ahead too (ReadNextAhead) while the files of the current one are
// decided: the run writes only into the current folder meanwhile (not read
// ahead where it is the next one by another path), and the walk drops the
// reading wherever it goes elsewhere first.
#pragma once

#include "core/FileInfo.h"
#include "platform/DirNames.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vl {

class TDestNames {
public:
    // Folders with fewer names expected are not read with the status of
    // each entry; nor are folders of more than kMaxListedNames names, or of
    // more than twice the names expected (and 64): most of them would be
    // read for nothing.
    static constexpr size_t kMinExpected = 16;
    static constexpr size_t kMaxListedNames = 65536;
    // How long the status of a reading answers.
    static constexpr std::chrono::milliseconds kListedFor{2000};
    // AListedFor: how long the status of a reading answers (tests shorten it).
    explicit TDestNames(size_t AMaxNames = 1u << 18, std::chrono::milliseconds AListedFor = kListedFor);
    ~TDestNames();
    TDestNames(const TDestNames &) = delete;
    TDestNames &operator=(const TDestNames &) = delete;

    // GetFileStatusInfo of APath (AAttributes: XlGetFileInfo, with the
    // attributes kept in xattrs), answered from the reading of its folder
    // where it can be. ACaseInsensitive: the destination ignores case.
    bool FileInfo(const QString &APath, bool AAttributes, bool ACaseInsensitive, TFileInfo &AInfo);
    // False only when APath is certainly not there (not decided by FileInfo).
    bool MayExist(const QString &APath) const;
    // The run writes names into the current folder it does not decide
    // here: until the walk moves on, every name is looked up.
    void Distrust();
    // Forgets the folder (the end of a source entry).
    void Reset();
    // The walk will ask for about ANames names of ADir (with its trailing
    // "/"), all with AAttributes, and no other writer of the run puts
    // names into it meanwhile: a large enough folder is read with the
    // status of each entry at the first question.
    void Expect(const QString &ADir, size_t ANames, bool AAttributes);
    // The walk is about to read the source folder whose files it will
    // decide in ADir (with its trailing "/") and then call Expect for it:
    // the names of ADir are read meanwhile on a thread of their own, and
    // the status of each entry too (AAttributes: with the attributes), as
    // Expect's reading would read it. Where no thread can be had, or the
    // caller runs at another priority than that thread, nothing is read
    // ahead.
    // A reading of ADir already under way the same way is kept.
    void ReadAhead(const QString &ADir, bool AAttributes = false);
    // The folder the walk will decide next, after the one Expect named:
    // it is read ahead as ReadAhead reads it once that folder's reading is
    // taken. Only that folder's Expect following straight on takes it;
    // the walk drops it (DropReadAhead) where it writes into it before.
    void ReadNextAhead(const QString &ADir, bool AAttributes = false);
    // As ReadNextAhead, for the first folder of the next branch of the
    // tree, where the folders the walk passes on its way there hold no
    // files (the walk counted none in their sources): read ahead at once
    // where the current folder's reading is taken, and left by
    // DropReadAhead(ADir) of those folders.
    void ReadBranchAhead(const QString &ADir, bool AAttributes = false);
    // The names read ahead will not be asked for (the source folder could
    // not be read): the reading stops, and a reading of the next folder
    // is not started.
    void DropReadAhead();
    // The same for the pass of ADir (with its trailing "/") that decides
    // no file: a reading of a next branch's folder goes on.
    void DropReadAhead(const QString &ADir);
    // The folder being read ahead or waiting to be (with its trailing
    // "/"); empty where there is none.
    QString AheadDir() const { return FNextDir.isEmpty() ? FAheadDir : FNextDir; }
    // Whether what is read ahead may serve the walk that enters ADir (with
    // its trailing "/"): ADir's own reading, or that of a next branch's
    // folder within ADir.
    bool AheadOnWayTo(const QString &ADir) const;
    // The run may change or remove these entries of the current folder
    // (the names a copy's completion touches): they are looked up again.
    void Forget(const QStringList &APaths);

    // Look-ups by path, folder readings and answers from a reading with
    // the status of each entry, since construction.
    int PathLookups() const { return FPathLookups; }
    int Readings() const { return FReadings; }
    int ListedAnswers() const { return FListedAnswers; }
    // Readings whose names were read ahead; of them, those whose status
    // was read ahead too.
    int ReadAheadTaken() const { return FAheadTaken; }
    int ReadAheadStatusTaken() const { return FAheadStatusTaken; }
    // Of them, those that ReadNextAhead asked for; of those, ReadBranchAhead.
    int NextAheadTaken() const { return FNextAheadTaken; }
    int BranchAheadTaken() const { return FBranchAheadTaken; }


private:
    enum class TState { stUnread, stListed, stLookUp };

    // ANames: where given, the names read too, until there are more than
    // AMaxNames (then none).
    void Read(bool ACaseInsensitive, std::vector<QByteArray> *ANames = nullptr, size_t AMaxNames = 0);
    bool Trusted(std::string_view AName) const;
    static uint64_t Key(std::string_view AName);
    bool Contains(uint64_t AKey) const;
    bool Insert(uint64_t AKey);
    void Abandon();
    // Reset, the names read ahead aside.
    void ForgetFolder();
    void ReadWithStatus(bool ACaseInsensitive);
    // The names read ahead for FDir, if Expect armed them and they are
    // complete and young enough; false: read the folder now.
    bool TakeReadAhead(std::vector<QByteArray> &ANames, bool &ABytewise, uint32_t &AError);
    // Drops a status read ahead that was not used.
    void DropAheadStatus();
    // Starts the reading ReadNextAhead asked for.
    void StartNextAhead();
    // Stops the reading ahead under way, leaving ReadNextAhead's folder.
    void CancelAhead();

    // One entry of the reading with status.
    struct TListed {
        QByteArray Name; // as the folder holds it
        TStatInfo Stat;
        uint32_t Attr = 0;
        bool Shared = false; // another entry has the same key: never answered from here
    };

    size_t FMaxNames;
    std::chrono::milliseconds FListedFor;
    QString FDir; // with its trailing "/"
    TState FState = TState::stUnread;
    bool FBytewise = false;
    std::vector<uint64_t> FKeys; // open addressing, 0 = free
    size_t FCount = 0;
    int FPathLookups = 0;
    int FReadings = 0;
    int FListedAnswers = 0;
    size_t FExpected = 0;
    bool FExpectAttributes = false;
    std::unordered_map<uint64_t, TListed> FListed;
    std::chrono::steady_clock::time_point FListedAt;
    TDirNamesReadAhead FReader;
    QString FAheadDir;     // the folder of the last ReadAhead, until Expect takes it or anything else comes
    bool FAheadArmed = false; // Expect of FAheadDir came: its first reading takes the names read ahead
    uint64_t FAheadJob = 0;
    std::chrono::steady_clock::time_point FAheadAt;
    int FAheadTaken = 0;
    bool FAheadAttributes = false;
    // The status of the entries read ahead, from the reading Read took
    // last (FAheadHaveStatus), and when it began.
    std::vector<TDirEntry> FAheadEntries;
    bool FAheadHaveStatus = false;
    std::chrono::steady_clock::time_point FAheadStatusAt;
    int FAheadStatusTaken = 0;
    // ReadNextAhead's folder until the current folder's reading is taken.
    QString FNextDir;
    bool FNextAttributes = false;
    bool FAheadIsNext = false; // the reading ahead is ReadNextAhead's
    bool FNextIsBranch = false;  // FNextDir came from ReadBranchAhead
    bool FAheadIsBranch = false; // the reading ahead is ReadBranchAhead's
    int FNextAheadTaken = 0;
    int FBranchAheadTaken = 0;
};

} // namespace vl
