#include "engine/ArchiveFiles.h"

#include "core/DateTime.h"
#include "core/FileStream.h"
#include "core/FileTimes.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/XlFileUtils.h"
#include "engine/ExtFileTools.h"
#include "engine/ZipFormat.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/ReplaceKeeping.h"
#include "platform/SysErrors.h"

#include <QDir>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace vl {

namespace {

// ANSI (Windows-1252) byte 0x80 + i to its OEM (CP437) byte; 0x20: none.
constexpr uint8_t kAnsiToOem[128] = {
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, // 0x80
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, // 0x90
    0x20, 0xAD, 0x9B, 0x9C, 0x20, 0x9D, 0x20, 0x15, 0x20, 0x20, 0x20, 0xAE, 0xAA, 0x20, 0x20, 0x20, // 0xA0
    0xF8, 0xF1, 0xFD, 0x20, 0x20, 0xE6, 0x14, 0x20, 0x20, 0x20, 0x20, 0xAF, 0xAC, 0xAB, 0x20, 0xA8, // 0xB0
    0x20, 0x20, 0x20, 0x20, 0x8E, 0x8F, 0x92, 0x80, 0x20, 0x90, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, // 0xC0
    0x20, 0xA5, 0x20, 0x20, 0x20, 0x20, 0x99, 0x20, 0x20, 0x20, 0x20, 0x20, 0x9A, 0x20, 0x20, 0xE1, // 0xD0
    0x85, 0x20, 0x83, 0x20, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B, // 0xE0
    0x20, 0xA4, 0x95, 0xA2, 0x93, 0x20, 0x94, 0xF6, 0x20, 0x97, 0xA3, 0x96, 0x81, 0x20, 0x20, 0x98, // 0xF0
};

// OEM byte 0x80 + i to its ANSI byte; 0xD7: none.
constexpr uint8_t kOemToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5, // 0x80
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0xD7, 0xD7, // 0x90
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xD7, 0xD7, 0xBF, 0xD7, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB, // 0xA0
    0xD7, 0xD7, 0xD7, 0xA6, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, // 0xB0
    0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, // 0xC0
    0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, // 0xD0
    0xD7, 0xDF, 0xD7, 0xD7, 0xD7, 0xD7, 0xB5, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, // 0xE0
    0xD7, 0xB1, 0xD7, 0xD7, 0xB6, 0xA7, 0xF7, 0xD7, 0xB0, 0xD7, 0xB7, 0xD7, 0xD7, 0xB2, 0xD7, 0xA0, // 0xF0
};

bool HasExtension(const QString &AFileName, const QString &AExt)
{
    return AFileName.endsWith(AExt, Qt::CaseInsensitive)
           && AFileName.size() > AExt.size()
           && AFileName.at(AFileName.size() - AExt.size() - 1) != QLatin1Char('/');
}

} // namespace

bool IsGzFile(const QString &AFileName)
{
    return HasExtension(AFileName, QStringLiteral(".gz"));
}

bool IsGzeFile(const QString &AFileName)
{
    return HasExtension(AFileName, QStringLiteral(".gze"));
}

bool IsEncFile(const QString &AFileName)
{
    return HasExtension(AFileName, QStringLiteral(".enc"));
}

bool IsZipFile(const QString &AFileName)
{
    return HasExtension(AFileName, QStringLiteral(".zip"));
}

QString ZipSegmentName(const QString &AArchive, int AIndex)
{
    const QString ext = QStringLiteral(".z%1").arg(AIndex + 1, 2, 10, QLatin1Char('0'));
    // The segments of an archive written under its temporary name keep the
    // reserved form: what a killed run left of them is known as a leftover.
    const qsizetype slash = AArchive.lastIndexOf(QLatin1Char('/'));
    const QString name = AArchive.mid(slash + 1);
    if (IsTempCopyName(name))
        return TempCopyName(AArchive.left(slash + 1) + ReplaceExtension(TempCopyBaseName(name), ext));
    return ReplaceExtension(AArchive, ext);
}

bool IsTempArchiveName(const QString &AName)
{
    if (!IsTempCopyName(AName))
        return false;
    const QString base = TempCopyBaseName(AName);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    const QString ext = base.mid(dot + 1);
    if (ext.compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0)
        return true;
    if (ext.size() < 3 || ext[0].toLower() != QLatin1Char('z'))
        return false;
    for (qsizetype i = 1; i < ext.size(); ++i)
        if (!ext[i].isDigit())
            return false;
    return true;
}

QString UniqueTempArchiveName(const QString &AArchiveName)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < 8; ++i)
        random += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
    const qsizetype dot = AArchiveName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot <= 0 ? AArchiveName : AArchiveName.left(dot);
    const QString ext = dot <= 0 ? QString() : AArchiveName.mid(dot);
    return TempCopyName(stem + QLatin1Char('.') + random + ext);
}

bool IsTempArchivePart(const QString &ATempName, const QString &AName)
{
    if (AName == ATempName)
        return true;
    const QString first = ZipSegmentName(ATempName, 0); // ".a.z01.vltmp"
    const qsizetype digitsAt = first.indexOf(QStringLiteral("01"), first.lastIndexOf(QStringLiteral(".z")));
    if (digitsAt < 0 || !IsTempArchiveName(ATempName))
        return false;
    const QString head = first.left(digitsAt), tail = first.mid(digitsAt + 2);
    if (AName.size() < head.size() + 2 + tail.size() || !AName.startsWith(head) || !AName.endsWith(tail))
        return false;
    const QString digits = AName.mid(head.size(), AName.size() - head.size() - tail.size());
    return std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

int GetZipSegmentCount(const QString &AArchive)
{
    TExtFileStream stream(AArchive, kOpenReadShared);
    try {
        const int64_t size = stream.Size();
        if (size < kZipEndSize)
            return 0;
        QByteArray b;
        stream.SetPosition(size - kZipEndSize);
        TZipEndRecord end;
        if (!ReadExact(stream, b, kZipEndSize) || !DecodeZipEndRecord(b, end))
            return 0;
        if (!ZipEndNeedsZip64(end))
            return end.DiskNumber;
        if (size < kZipEndSize + kZip64LocatorSize)
            return 0;
        stream.SetPosition(size - kZipEndSize - kZip64LocatorSize);
        TZip64Locator locator;
        if (!ReadExact(stream, b, kZip64LocatorSize) || !DecodeZip64Locator(b, locator) || locator.TotalDisks == 0)
            return 0;
        // A damaged count must not make callers walk millions of names.
        return int(std::min<uint32_t>(locator.TotalDisks - 1, 0xFFFF));
    } catch (const EStreamError &) {
        return 0;
    }
}

int64_t GetZipArchiveSize(const QString &AArchive)
{
    if (!XlFileExists(AArchive, true))
        return 0;
    int64_t total = 0;
    const int count = GetZipSegmentCount(AArchive);
    for (int i = 0; i < count; ++i)
        total += std::max<int64_t>(XlFileSize(ZipSegmentName(AArchive, i)), 0);
    return total + std::max<int64_t>(XlFileSize(AArchive), 0);
}

uint32_t DeleteZipArchive(const QString &AArchive, int ACount)
{
    if (!XlFileExists(AArchive, true))
        return 0;
    if (ACount < 0)
        ACount = GetZipSegmentCount(AArchive);
    for (int i = 0; i < ACount; ++i) {
        const uint32_t error = XlDeleteExistingFile(ZipSegmentName(AArchive, i), false);
        if (error != 0)
            return error;
    }
    return XlDeleteExistingFile(AArchive, false);
}

uint32_t CopyZipArchive(const QString &ASource, const QString &ADest)
{
    if (!XlFileExists(ASource, true))
        return 2;
    try {
        const int count = GetZipSegmentCount(ASource);
        for (int i = 0; i < count; ++i)
            CopyFileWithAttributes(ZipSegmentName(ASource, i), ZipSegmentName(ADest, i), -1, 0x40000);
        CopyFileWithAttributes(ASource, ADest, -1, 0x40000);
    } catch (const ECopyError &e) {
        return uint32_t(e.ErrorCode());
    }
    return 0;
}

namespace {

// A failed step is retried after AMaxWait*1000/25 ms, at most 26 attempts
// over all steps of one archive.
class TRetry {
public:
    explicit TRetry(int AMaxWait) : FPause(AMaxWait > 0 ? AMaxWait * 1000 / 25 : 0) {}
    template <typename F> uint32_t operator()(F AStep)
    {
        for (;;) {
            const uint32_t error = AStep();
            ++FAttempts;
            if (error == 0 || FPause == 0)
                return error;
            QThread::msleep(ulong(FPause));
            if (FAttempts >= 26)
                return error;
        }
    }

private:
    int FPause;
    int FAttempts = 0;
};

// rename(2): AFrom takes the name ATo in one step, replacing what stood there.
uint32_t RenameOver(const QString &AFrom, const QString &ATo)
{
    if (::rename(EncodeFileName(AFrom).constData(), EncodeFileName(ATo).constData()) == 0)
        return 0;
    return ErrnoToError(errno);
}

int SegmentCountOrNone(const QString &AArchive)
{
    try {
        return XlFileExists(AArchive, true) ? GetZipSegmentCount(AArchive) : 0;
    } catch (const std::exception &) {
        return 0; // unreadable: only its .zip part is known
    }
}

// The .zip part ANew takes the name AFinal while the previous one stays
// under the free name AKeepAs: it has that name before the new part takes
// its own, so no moment leaves AFinal missing or the previous archive
// under a name a later run would take for a leftover.
uint32_t ReplaceKeeping(const QString &ANew, const QString &AFinal, const QString &AKeepAs, TRetry &ARetry,
                        bool &APlaced, QString &AFailed)
{
    TReplaceStep step = TReplaceStep::rsNone;
    const uint32_t error = ARetry([&] { return ReplaceKeepingOld(ANew, AFinal, AKeepAs, &step); });
    APlaced = error == 0;
    if (error != 0 && step == TReplaceStep::rsKeep)
        AFailed = AKeepAs;
    return error;
}

} // namespace

namespace {

// ---- A split set put in place as one ----
//
// The files of a set cannot take their names in one step. A journal beside
// the archive, on disk before the first name changes, lists every move:
// the previous set's parts to names of their own (the .zip part first, so
// no archive stands under the final name while its segments change), then
// the new set's segments, then its .zip part, which is the commit. Whoever
// finds the journal (this run on a refused rename, or the next run after a
// kill) tells from the names alone how far it went: the new .zip part under
// the final name finishes the replacement, anything else moves every part
// back. A reader never finds a .zip part beside segments of another set.

constexpr const char kJournalMagic[] = "VelkorZipSet 1";
constexpr const char kJournalSuffix[] = ".vlswap";
constexpr const char kAsideSuffix[] = ".vlold";

std::function<bool()> SwapStepHook;

struct TSwapPlan {
    QString Final, Temp;
    bool KeepAside = false; // the previous set's new names are its security copy
    std::vector<std::pair<QString, QString>> Aside;   // previous part -> its name aside, .zip part first
    std::vector<std::pair<QString, QString>> Install; // new part -> final name, .zip part last
};

// A test stands in for a kill before a step: false ends the replacement
// there, leaving everything as it stands.
bool StepAllowed()
{
    return !SwapStepHook || SwapStepHook();
}

QString DirOf(const QString &APath)
{
    return APath.left(APath.lastIndexOf(QLatin1Char('/')) + 1);
}

QString HiddenName(const QString &ADir, const QString &AHead, const QString &AName, const char *ASuffix)
{
    const QByteArray name = EncodeFileName(AName);
    const QByteArray head = '.' + EncodeFileName(AHead);
    const qsizetype room = NAME_MAX - head.size() - qsizetype(strlen(ASuffix));
    return ADir + DecodeFileName(head + name.left(room) + ASuffix);
}

uint32_t SyncDir(const QString &ADir)
{
    const int fd = OpenPath(ADir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return ErrnoToError(errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    return rc == 0 ? 0 : ErrnoToError(err);
}

bool Exists(const QString &APath)
{
    TStatInfo st;
    return StatPathOnly(APath, false, st) == 0;
}

QByteArray EncodePlan(const TSwapPlan &APlan)
{
    const auto hex = [](const QString &p) { return EncodeFileName(p).toHex(); };
    QByteArray out = QByteArray(kJournalMagic) + '\n';
    out += "final " + hex(APlan.Final) + '\n';
    out += "temp " + hex(APlan.Temp) + '\n';
    out += APlan.KeepAside ? "keep 1\n" : "keep 0\n";
    for (const auto &[from, to] : APlan.Aside)
        out += "aside " + hex(from) + ' ' + hex(to) + '\n';
    for (const auto &[from, to] : APlan.Install)
        out += "install " + hex(from) + ' ' + hex(to) + '\n';
    return out + "end\n";
}

// False for anything but a whole journal of the archive AFinal: every name
// absolute and plain, the archive's own parts in its folder, the moves in
// the order they are made.
bool DecodePlan(const QByteArray &AText, const QString &AFinal, TSwapPlan &APlan)
{
    const QList<QByteArray> lines = AText.split('\n');
    if (lines.size() < 6 || lines.first() != kJournalMagic || lines.at(lines.size() - 2) != "end"
        || !lines.last().isEmpty())
        return false;
    const auto path = [](const QByteArray &AHex, QString &AOut) {
        const QByteArray raw = QByteArray::fromHex(AHex);
        if (raw.isEmpty() || raw.toHex() != AHex.toLower())
            return false;
        AOut = DecodeFileName(raw);
        return AOut.startsWith(QLatin1Char('/')) && QDir::cleanPath(AOut) == AOut;
    };
    APlan = TSwapPlan();
    bool keepSeen = false;
    for (qsizetype i = 1; i < lines.size() - 2; ++i) {
        const QList<QByteArray> f = lines.at(i).split(' ');
        QString a, b;
        if (f.size() == 2 && f[0] == "final" && path(f[1], a))
            APlan.Final = a;
        else if (f.size() == 2 && f[0] == "temp" && path(f[1], a))
            APlan.Temp = a;
        else if (f.size() == 2 && f[0] == "keep" && (f[1] == "0" || f[1] == "1")) {
            APlan.KeepAside = f[1] == "1";
            keepSeen = true;
        }
        else if (f.size() == 3 && f[0] == "aside" && path(f[1], a) && path(f[2], b))
            APlan.Aside.emplace_back(a, b);
        else if (f.size() == 3 && f[0] == "install" && path(f[1], a) && path(f[2], b))
            APlan.Install.emplace_back(a, b);
        else
            return false;
    }
    const QString dir = DirOf(AFinal);
    if (!keepSeen || APlan.Final != AFinal || DirOf(APlan.Temp) != dir || APlan.Temp == APlan.Final
        || APlan.Install.empty())
        return false;
    // Every move is one this archive's replacement makes: its parts in
    // their order, the new ones from the temporary name's parts. A name
    // aside that is deleted after the commit is one of the hidden names
    // beside the archive that only a replacement gives.
    for (size_t i = 0; i < APlan.Install.size(); ++i) {
        const bool last = i + 1 == APlan.Install.size();
        const std::pair<QString, QString> want = last ? std::pair(APlan.Temp, APlan.Final)
                                                      : std::pair(ZipSegmentName(APlan.Temp, int(i)),
                                                                  ZipSegmentName(APlan.Final, int(i)));
        if (APlan.Install[i] != want)
            return false;
    }
    for (size_t i = 0; i < APlan.Aside.size(); ++i) {
        const auto &[from, to] = APlan.Aside[i];
        if (from != (i == 0 ? APlan.Final : ZipSegmentName(APlan.Final, int(i - 1))))
            return false;
        if (APlan.KeepAside) {
            if (i > 0 && to != ZipSegmentName(APlan.Aside.front().second, int(i - 1)))
                return false;
        } else {
            const QString name = to.mid(dir.size());
            if (DirOf(to) != dir || !name.startsWith(QLatin1Char('.'))
                || !name.endsWith(QLatin1String(kAsideSuffix)) || name.contains(QLatin1Char('/')))
                return false;
        }
    }
    return true;
}

// The new .zip part stands under the final name: only the commit moves it
// away from its temporary name. The previous .zip part is aside then, until
// it is the last part aside deleted; a set none of whose parts was ever
// moved aside reads the same either way.
bool Committed(const TSwapPlan &APlan)
{
    if (!Exists(APlan.Final) || Exists(APlan.Temp))
        return false;
    return APlan.Aside.empty() || Exists(APlan.Aside.front().second)
           || std::none_of(APlan.Aside.begin(), APlan.Aside.end(), [](const auto &AMove) { return Exists(AMove.second); });
}

// Moves every part of a replacement that did not commit back to the name
// it had: the new segments to their temporary names, then the previous
// set's segments and last its .zip part. Only what the order of the moves
// proves to have been moved is moved back.
uint32_t UndoSwap(const TSwapPlan &APlan, QString &AFailed)
{
    // The previous set's segment i was moved aside before any new part took
    // a final name; where it still stands, the name is not the new part's.
    QSet<QString> stillOld;
    for (const auto &[from, to] : APlan.Aside)
        if (!Exists(to))
            stillOld.insert(from);
    for (size_t i = APlan.Install.size() - 1; i-- > 0;) {
        const auto &[temp, final] = APlan.Install[i];
        if (stillOld.contains(final) || Exists(temp) || !Exists(final))
            continue;
        if (const uint32_t e = MoveNoReplace(final, temp); e != 0) {
            AFailed = final;
            return e;
        }
    }
    for (auto it = APlan.Aside.rbegin(); it != APlan.Aside.rend(); ++it) {
        const auto &[old, aside] = *it;
        if (!Exists(aside))
            continue;
        if (const uint32_t e = MoveNoReplace(aside, old); e != 0) {
            AFailed = old;
            return e;
        }
    }
    if (!APlan.Aside.empty() && !Exists(APlan.Final)) {
        AFailed = APlan.Final; // the previous .zip part is gone: nobody can put it back
        return ERROR_FILE_NOT_FOUND;
    }
    return SyncDir(DirOf(APlan.Final));
}

// After the commit: the previous set's parts aside are deleted unless they
// are its security copy. They bear names only this replacement gave. Its
// .zip part goes last: while it stands, the next run can tell that the
// replacement had committed.
uint32_t FinishSwap(const TSwapPlan &APlan, QString &AFailed)
{
    if (APlan.KeepAside)
        return 0;
    // A part that stays ends the deletions, so that the .zip part still
    // tells.
    for (auto it = APlan.Aside.rbegin(); it != APlan.Aside.rend(); ++it) {
        const QString &aside = it->second;
        if (!StepAllowed())
            return ERROR_CANCELLED;
        if (!Exists(aside))
            continue;
        if (const uint32_t e = RemoveFile(aside); e != 0) {
            AFailed = aside;
            return e;
        }
    }
    return 0;
}

// Locks the journal open on AFd for this process; false when another one
// holds it (its replacement is in progress).
bool LockJournal(int AFd)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return ::fcntl(AFd, F_OFD_SETLK, &fl) == 0;
}

uint32_t DropJournal(const QString &AJournal)
{
    const uint32_t e = RemoveFile(AJournal);
    SyncDir(DirOf(AJournal));
    return e;
}

uint32_t ReplaceSet(const QString &ANew, const QString &AFinal, int ACount, int AOldCount, bool AOldExists,
                    const QString &AKeepAs, TRetry &ARetry, bool &APlaced, QString &AFailed)
{
    TSwapPlan plan;
    plan.Final = AFinal;
    plan.Temp = ANew;
    const QString dir = DirOf(AFinal);
    const QString journal = ZipSetJournalName(AFinal);
    if (AOldExists) {
        plan.KeepAside = !AKeepAs.isEmpty();
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        QString token;
        for (int i = 0; i < 8; ++i)
            token += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
        const auto asideName = [&](const QString &APart, int AIndex) {
            if (plan.KeepAside)
                return AIndex < 0 ? AKeepAs : ZipSegmentName(AKeepAs, AIndex);
            return HiddenName(dir, token + QLatin1Char('-') + QString::number(AIndex + 1) + QLatin1Char('.'),
                              APart.mid(dir.size()), kAsideSuffix);
        };
        plan.Aside.emplace_back(AFinal, asideName(AFinal, -1));
        for (int i = 0; i < AOldCount; ++i) {
            const QString part = ZipSegmentName(AFinal, i);
            plan.Aside.emplace_back(part, asideName(part, i));
        }
    }
    for (int i = 0; i < ACount; ++i)
        plan.Install.emplace_back(ZipSegmentName(ANew, i), ZipSegmentName(AFinal, i));
    plan.Install.emplace_back(ANew, AFinal);
    for (const auto &[from, to] : plan.Install)
        if (!Exists(from)) {
            AFailed = from;
            return ERROR_FILE_NOT_FOUND;
        }
    // Every name a part is to take is free once the previous set is aside:
    // a stranger under one is never replaced, and refuses the whole set
    // before anything moves.
    QSet<QString> freed;
    for (const auto &[from, to] : plan.Aside) {
        freed.insert(from);
        if (Exists(to)) {
            AFailed = to;
            return ERROR_ALREADY_EXISTS;
        }
    }
    for (const auto &[from, to] : plan.Install)
        if (!freed.contains(to) && Exists(to)) {
            AFailed = to;
            return ERROR_ALREADY_EXISTS;
        }

    // The journal is on disk, with its name, before the first move.
    AFailed = journal;
    const int fd = OpenPath(journal, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) // one that stands is another replacement's, or one to end first
        return errno == EEXIST ? uint32_t(ERROR_ALREADY_EXISTS) : ErrnoToError(errno);
    const auto closeJournal = qScopeGuard([fd] { ::close(fd); });
    const QByteArray text = EncodePlan(plan);
    if (!LockJournal(fd) || ::write(fd, text.constData(), size_t(text.size())) != text.size() || ::fsync(fd) != 0) {
        const uint32_t e = ErrnoToError(errno ? errno : EIO);
        RemoveFile(journal);
        return e;
    }
    if (const uint32_t e = SyncDir(dir); e != 0) {
        RemoveFile(journal);
        return e;
    }

    uint32_t error = 0;
    const auto step = [&](const QString &AFrom, const QString &ATo) {
        AFailed = AFrom;
        if (!StepAllowed())
            return error = ERROR_CANCELLED;
        return error = ARetry([&] { return MoveNoReplace(AFrom, ATo); });
    };
    bool moved = true;
    for (const auto &[from, to] : plan.Aside)
        if (moved && step(from, to) != 0)
            moved = false;
    for (const auto &[from, to] : plan.Install)
        if (moved && step(from, to) != 0)
            moved = false;
    if (!moved) {
        if (error == ERROR_CANCELLED && SwapStepHook)
            return error; // a test's kill: nothing more happens
        // A refused move: every part goes back where it was.
        QString undoFailed;
        if (UndoSwap(plan, undoFailed) == 0)
            DropJournal(journal);
        return error;
    }
    APlaced = true;
    SyncDir(dir);
    AFailed.clear();
    error = FinishSwap(plan, AFailed);
    if (error == ERROR_CANCELLED && SwapStepHook)
        return error;
    // A part left aside stays listed, so that the next run deletes it.
    if (error == 0)
        DropJournal(journal);
    return error;
}

} // namespace

QString ZipSetJournalName(const QString &AFinal)
{
    return HiddenName(DirOf(AFinal), QString(), AFinal.mid(AFinal.lastIndexOf(QLatin1Char('/')) + 1),
                      kJournalSuffix);
}

void SetZipSetStepHookForTesting(std::function<bool()> AHook)
{
    SwapStepHook = std::move(AHook);
}

uint32_t RecoverZipSet(const QString &AFinal, TZipSetRecovery &AOutcome, QString &AFailed)
{
    AOutcome = TZipSetRecovery::zsNone;
    AFailed.clear();
    const QString journal = ZipSetJournalName(AFinal);
    const int fd = OpenPath(journal, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return 0;
        AFailed = journal;
        return ErrnoToError(err);
    }
    const auto closeJournal = qScopeGuard([fd] { ::close(fd); });
    if (!LockJournal(fd)) {
        AOutcome = TZipSetRecovery::zsBusy;
        return 0;
    }
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            AFailed = journal;
            return ErrnoToError(errno);
        }
        if (n == 0)
            break;
        text.append(buffer, n);
        if (text.size() > 16 * 1024 * 1024)
            break; // no journal of ours is that long
    }
    TSwapPlan plan;
    if (!DecodePlan(text, AFinal, plan)) {
        // Written only part way, it was never acted on: nothing moved yet.
        // Anything else is not ours to act on.
        if (QByteArray(kJournalMagic).startsWith(text.left(qsizetype(strlen(kJournalMagic))))
            && !text.endsWith("end\n") && text.size() < 16 * 1024 * 1024) {
            AOutcome = TZipSetRecovery::zsRolledBack;
            return DropJournal(journal);
        }
        AFailed = journal;
        return ERROR_INVALID_DATA;
    }
    if (Committed(plan)) {
        AOutcome = TZipSetRecovery::zsCommitted;
        if (const uint32_t e = FinishSwap(plan, AFailed); e != 0)
            return e;
    } else {
        AOutcome = TZipSetRecovery::zsRolledBack;
        if (const uint32_t e = UndoSwap(plan, AFailed); e != 0)
            return e;
    }
    return DropJournal(journal);
}

uint32_t ReplaceZipArchive(const QString &ANew, const QString &AFinal, int AMaxWait, const QString &AKeepAs,
                           bool &APlaced, QString &AFailed)
{
    APlaced = false;
    AFailed = ANew;
    if (!XlFileExists(ANew, true))
        return 2;
    TRetry retry(AMaxWait);
    const int count = GetZipSegmentCount(ANew);
    const bool oldExists = XlFileExists(AFinal, false);
    const int oldCount = SegmentCountOrNone(AFinal);
    // A set of several files is replaced through its journal.
    if (count > 0 || oldCount > 0 || Exists(ZipSetJournalName(AFinal)))
        return ReplaceSet(ANew, AFinal, count, oldCount, oldExists, oldExists ? AKeepAs : QString(), retry, APlaced,
                          AFailed);
    // One file each: the new one takes the name in one step.
    uint32_t error;
    if (!AKeepAs.isEmpty() && oldExists) {
        error = ReplaceKeeping(ANew, AFinal, AKeepAs, retry, APlaced, AFailed);
    } else {
        error = retry([&] { return RenameOver(ANew, AFinal); });
        APlaced = error == 0;
    }
    return error;
}

uint32_t RenameZipArchive(const QString &AOldName, const QString &ANewName, int AMaxWait)
{
    if (!XlFileExists(AOldName, true))
        return 2;
    TRetry retry(AMaxWait);
    const auto move = [&](const QString &from, const QString &to) {
        return retry([&] { return XlMoveFile(from, to); });
    };
    const int count = GetZipSegmentCount(AOldName);
    for (int i = 0; i < count; ++i) {
        const uint32_t error = move(ZipSegmentName(AOldName, i), ZipSegmentName(ANewName, i));
        if (error != 0)
            return error;
    }
    return move(AOldName, ANewName);
}

bool ReadZipLocalHeader(TStream &AStream, TZipFileInfo &AInfo)
{
    TZipLocalHeader header;
    QByteArray name, extra;
    if (!ReadZipLocalRecord(AStream, header, name, extra))
        return false;
    AInfo = TZipFileInfo();
    AInfo.Flag = header.Flags;
    AInfo.Method = header.Method;
    AInfo.TimeStamp = header.Time;
    AInfo.Crc = header.Crc;
    AInfo.CSize = header.CSize;
    AInfo.USize = header.USize;
    AInfo.RawName = name;
    AInfo.Filename = DecodeZipName(name, (header.Flags & kZipFlagUtf8) != 0);
    std::vector<TZipExtraField> fields;
    if (!ParseZipExtraFields(extra, fields))
        return false;
    for (const auto &f : fields) {
        if (f.Id == kZipExtraZip64) {
            uint64_t u, c, o;
            if (!ApplyZip64ExtraData(f.Data, header.USize, header.CSize, 0, u, c, o))
                return false;
            if (u > uint64_t(INT64_MAX) || c > uint64_t(INT64_MAX))
                return false;
            AInfo.USize = int64_t(u);
            AInfo.CSize = int64_t(c);
        } else if (f.Id == kZipExtraAes) {
            TPKExtraEncField aes;
            if (!DecodeAesExtraData(f.Data, aes))
                return false;
            AInfo.KeyMode = aes.Mode;
            AInfo.AesVersion = aes.Version;
            AInfo.AesMethod = aes.Method;
        } else if (f.Id == kZipExtraEncName) {
            AInfo.EncName = f.Data;
        }
    }
    return true;
}

int64_t ReadZipEntryCount(TStream &AStream)
{
    TZipDirectoryInfo info;
    const bool ok = ReadZipDirectoryInfo(AStream, info);
    try {
        AStream.SetPosition(0);
    } catch (const std::exception &) {
        return -1;
    }
    if (!ok || info.TotalEntries > uint64_t(INT64_MAX))
        return -1;
    return int64_t(info.TotalEntries);
}

int ReadZipFileInfo(const QString &AFileName, TGzFileInfo &AInfo)
{
    int result = 2;
    if (!XlFileExists(AFileName, true))
        return result;
    TExtFileStream stream(AFileName, kOpenReadShared);
    AInfo.UnixTime = uint32_t(std::clamp<int64_t>(DateTimeToUnixSeconds(Now()), 0, UINT32_MAX));
    const int64_t count = ReadZipEntryCount(stream);
    AInfo.Count = count;
    TZipFileInfo entry;
    if (count > 0 && ReadZipLocalHeader(stream, entry)) {
        AInfo.Filename = entry.Filename;
        AInfo.UnixTime = FileDateToUnixSeconds(entry.TimeStamp);
        AInfo.Encrypted = (entry.Flag & kZipFlagEncrypted) != 0;
        AInfo.CSize = entry.CSize;
        AInfo.USize = entry.USize;
        AInfo.EncMode = entry.KeyMode;
        result = count == 1 && (entry.Flag & kZipFlagSingleFile) != 0 ? 0 : 1;
    }
    if (result != 2)
        AInfo.Attr = uint16_t(XlFileGetAttr(AFileName, true));
    return result;
}

bool IsSingleFileZip(const QString &ANameWithoutExt)
{
    TGzFileInfo info;
    try {
        return ReadZipFileInfo(ANameWithoutExt + QStringLiteral(".zip"), info) == 0;
    } catch (const EStreamError &) {
        return false;
    }
}

bool IsZipEncrypted(const QString &AArchive, int32_t &AKeyMode)
{
    AKeyMode = -1;
    const QString first = GetZipSegmentCount(AArchive) > 0 ? ZipSegmentName(AArchive, 0) : AArchive;
    TExtFileStream stream(first, kOpenReadShared);
    QByteArray b;
    if (!ReadExact(stream, b, 4))
        return false;
    if (Le32(b, 0) != kZipSpanSignature)
        stream.SetPosition(0);
    TZipFileInfo info;
    if (!ReadZipLocalHeader(stream, info))
        return false;
    AKeyMode = info.KeyMode;
    return (info.Flag & (kZipFlagEncrypted | kZipFlagEncryptedName)) != 0;
}

bool NameFitsOem(const QString &AName)
{
    for (QChar c : AName) {
        const char16_t u = c.unicode();
        if (u >= 0x100)
            return false;
        if (u >= 0x80 && kAnsiToOem[u - 0x80] == 0x20)
            return false;
    }
    return true;
}

QByteArray AnsiToOemName(const QByteArray &AName)
{
    QByteArray r = AName;
    for (char &c : r)
        if (uint8_t(c) >= 0x80)
            c = char(kAnsiToOem[uint8_t(c) - 0x80]);
    return r;
}

QByteArray OemToAnsiName(const QByteArray &AName)
{
    QByteArray r = AName;
    for (char &c : r) {
        const uint8_t b = uint8_t(c);
        if (b >= 0x80)
            c = char(kOemToAnsi[b - 0x80]);
        else if (b == 0x15)
            c = char(0xA7);
        else if (b == 0x14)
            c = char(0xB6);
    }
    return r;
}

bool IsOemNameByte(uint8_t AByte)
{
    if (AByte < 0x80)
        return true;
    const uint8_t ansi = kOemToAnsi[AByte - 0x80];
    return ansi >= 0x80 && kAnsiToOem[ansi - 0x80] == AByte;
}

bool IsLatin1Text(const QString &AText)
{
    for (QChar c : AText)
        if (c.unicode() >= 0x100)
            return false;
    return true;
}

} // namespace vl
