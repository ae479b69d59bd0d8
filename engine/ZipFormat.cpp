/*
 * Converts zip archive structures between fields and bytes: headers and end records, extra fields,
 * entry names, encrypted names, attributes and DOS times. The record encoders append little-endian
 * fields in a fixed order, and the decoders check size and signature before reading the same
 * fields back by offset. ReadZipDirectoryInfo builds on them to locate the central directory,
 * following the locator to the Zip64 record when the plain end record is too small. Names pass
 * through EncodeZipName on the way in and DecodeZipName on the way out, with the UTF-8 flag
 * deciding how the bytes are read. The functions share no mutable state, so what links two calls
 * is the stream's position or the bytes and flags the caller carries over.
 */
#include "engine/ZipFormat.h"

#include "core/Translate.h"
#include "engine/Encryption.h"
#include "engine/ZLibEx.h"
#include "platform/FileNames.h"

#include <QRandomGenerator>

#include <sys/stat.h>

#include <cstring>

namespace vl {

namespace {

} // namespace

// ---- Records ----

QByteArray EncodeZipLocalHeader(const TZipLocalHeader &h)
{
    // Gives the fixed part only; NameLength and ExtraLength announce bytes that the caller must
    // write directly after it, name first, as ReadZipLocalRecord expects.
    QByteArray b;
    b.reserve(kZipLocalHeaderSize);
    PutLe32(b, kZipLocalSignature);
    PutLe16(b, h.VersionNeeded);
    PutLe16(b, h.Flags);
    PutLe16(b, h.Method);
    // One 32-bit write covers the two 16-bit DOS fields: the time is the low half and so comes
    // first, the date is the high half.
    PutLe32(b, h.Time);
    PutLe32(b, h.Crc);
    PutLe32(b, h.CSize);
    PutLe32(b, h.USize);
    PutLe16(b, h.NameLength);
    PutLe16(b, h.ExtraLength);
    return b;
}

bool DecodeZipLocalHeader(const QByteArray &b, TZipLocalHeader &h)
{
    // The size test must come first, as the signature is read from the bytes. When either test
    // fails, h keeps its former contents; bytes after the fixed part are ignored.
    if (b.size() < kZipLocalHeaderSize || Le32(b, 0) != kZipLocalSignature)
        return false;
    h.VersionNeeded = Le16(b, 4);
    h.Flags = Le16(b, 6);
    h.Method = Le16(b, 8);
    h.Time = Le32(b, 10);
    h.Crc = Le32(b, 14);
    h.CSize = Le32(b, 18);
    h.USize = Le32(b, 22);
    h.NameLength = Le16(b, 26);
    h.ExtraLength = Le16(b, 28);
    return true;
}

// The field order is the file layout, so DecodeZipCentralHeader's offsets must change along with
// it. Name, extra data and comment are not included, only their lengths.
QByteArray EncodeZipCentralHeader(const TZipCentralHeader &h)
{
    QByteArray b;
    b.reserve(kZipCentralHeaderSize);
    PutLe32(b, kZipCentralSignature);
    PutLe16(b, h.VersionMadeBy);
    PutLe16(b, h.VersionNeeded);
    PutLe16(b, h.Flags);
    PutLe16(b, h.Method);
    PutLe32(b, h.Time);
    PutLe32(b, h.Crc);
    PutLe32(b, h.CSize);
    PutLe32(b, h.USize);
    PutLe16(b, h.NameLength);
    PutLe16(b, h.ExtraLength);
    PutLe16(b, h.CommentLength);
    PutLe16(b, h.DiskStart);
    PutLe16(b, h.InternalAttr);
    PutLe32(b, h.ExternalAttr);
    PutLe32(b, h.LocalOffset);
    return b;
}

bool DecodeZipCentralHeader(const QByteArray &b, TZipCentralHeader &h)
{
    if (b.size() < kZipCentralHeaderSize || Le32(b, 0) != kZipCentralSignature)
        return false;
    h.VersionMadeBy = Le16(b, 4);
    h.VersionNeeded = Le16(b, 6);
    h.Flags = Le16(b, 8);
    h.Method = Le16(b, 10);
    h.Time = Le32(b, 12);
    h.Crc = Le32(b, 16);
    h.CSize = Le32(b, 20);
    h.USize = Le32(b, 24);
    h.NameLength = Le16(b, 28);
    h.ExtraLength = Le16(b, 30);
    h.CommentLength = Le16(b, 32);
    h.DiskStart = Le16(b, 34);
    h.InternalAttr = Le16(b, 36);
    h.ExternalAttr = Le32(b, 38);
    // Offset 42 follows from the widths before it: DiskStart at 34 and InternalAttr at 36 take two
    // bytes each, ExternalAttr at 38 takes four.
    h.LocalOffset = Le32(b, 42);
    return true;
}

QByteArray EncodeZipEndRecord(const TZipEndRecord &r)
{
    QByteArray b;
    b.reserve(kZipEndSize);
    PutLe32(b, kZipEndSignature);
    PutLe16(b, r.DiskNumber);
    PutLe16(b, r.CentralDisk);
    PutLe16(b, r.DiskEntries);
    PutLe16(b, r.TotalEntries);
    PutLe32(b, r.CentralSize);
    PutLe32(b, r.CentralOffset);
    PutLe16(b, r.CommentLength);
    return b;
}

bool DecodeZipEndRecord(const QByteArray &b, TZipEndRecord &r)
{
    if (b.size() < kZipEndSize || Le32(b, 0) != kZipEndSignature)
        return false;
    r.DiskNumber = Le16(b, 4);
    r.CentralDisk = Le16(b, 6);
    r.DiskEntries = Le16(b, 8);
    r.TotalEntries = Le16(b, 10);
    r.CentralSize = Le32(b, 12);
    r.CentralOffset = Le32(b, 16);
    r.CommentLength = Le16(b, 20);
    return true;
}

// A 32-bit or 16-bit field at its maximum is a marker that the real value stands in the Zip64 end
// record. One marked field is enough; the test is for equality, so a count of exactly 65535
// entries also leads to the Zip64 record.
bool ZipEndNeedsZip64(const TZipEndRecord &r)
{
    return r.CentralOffset == kZipMax32 || r.CentralSize == kZipMax32 || r.TotalEntries == kZipMax16;
}

// Disk numbers and entry counts are wider here than in the plain end record (4 and 8 bytes instead
// of 2), so the two layouts cannot share code. Remaining is written as given, not computed.
QByteArray EncodeZip64EndRecord(const TZip64EndRecord &r)
{
    QByteArray b;
    b.reserve(kZip64EndSize);
    PutLe32(b, kZip64EndSignature);
    PutLe64(b, r.Remaining);
    PutLe16(b, r.VersionMadeBy);
    PutLe16(b, r.VersionNeeded);
    PutLe32(b, r.DiskNumber);
    PutLe32(b, r.CentralDisk);
    PutLe64(b, r.DiskEntries);
    PutLe64(b, r.TotalEntries);
    PutLe64(b, r.CentralSize);
    PutLe64(b, r.CentralOffset);
    return b;
}

bool DecodeZip64EndRecord(const QByteArray &b, TZip64EndRecord &r)
{
    if (b.size() < kZip64EndSize || Le32(b, 0) != kZip64EndSignature)
        return false;
    r.Remaining = Le64(b, 4);
    r.VersionMadeBy = Le16(b, 12);
    r.VersionNeeded = Le16(b, 14);
    r.DiskNumber = Le32(b, 16);
    r.CentralDisk = Le32(b, 20);
    r.DiskEntries = Le64(b, 24);
    r.TotalEntries = Le64(b, 32);
    r.CentralSize = Le64(b, 40);
    r.CentralOffset = Le64(b, 48);
    return true;
}

QByteArray EncodeZip64Locator(const TZip64Locator &l)
{
    QByteArray b;
    b.reserve(kZip64LocatorSize);
    PutLe32(b, kZip64LocatorSignature);
    PutLe32(b, l.EndDisk);
    PutLe64(b, l.EndOffset);
    PutLe32(b, l.TotalDisks);
    return b;
}

bool DecodeZip64Locator(const QByteArray &b, TZip64Locator &l)
{
    if (b.size() < kZip64LocatorSize || Le32(b, 0) != kZip64LocatorSignature)
        return false;
    l.EndDisk = Le32(b, 4);
    l.EndOffset = Le64(b, 8);
    l.TotalDisks = Le32(b, 16);
    return true;
}

// Fills AInfo from the plain end record first and replaces the values by the Zip64 ones when
// needed. False covers a short file, a missing record and a stream that throws; AInfo may then
// already hold values of the plain record, so use it only after true. The stream's position is
// changed.
bool ReadZipDirectoryInfo(TStream &AStream, TZipDirectoryInfo &AInfo)
{
    AInfo = TZipDirectoryInfo();
    try {
        const int64_t size = AStream.Size();
        if (size < kZipEndSize)
            return false;
        QByteArray b;
        // The end record is looked for only at the very end of the stream; there is no backward
        // search for its signature.
        AStream.SetPosition(size - kZipEndSize);
        TZipEndRecord end;
        if (!ReadExact(AStream, b, kZipEndSize) || !DecodeZipEndRecord(b, end))
            return false;
        AInfo.EndOffset = size - kZipEndSize;
        AInfo.DiskNumber = end.DiskNumber;
        AInfo.CentralDisk = end.CentralDisk;
        AInfo.DiskEntries = end.DiskEntries;
        AInfo.TotalEntries = end.TotalEntries;
        AInfo.CentralSize = end.CentralSize;
        AInfo.CentralOffset = end.CentralOffset;
        if (!ZipEndNeedsZip64(end))
            return true;
        if (AInfo.EndOffset < kZip64LocatorSize)
            return false;
        // The locator has a fixed place, directly before the end record, so it needs no search
        // either.
        AStream.SetPosition(AInfo.EndOffset - kZip64LocatorSize);
        TZip64Locator locator;
        if (!ReadExact(AStream, b, kZip64LocatorSize) || !DecodeZip64Locator(b, locator))
            return false;
        // The Zip64 record must fit completely before the locator. With records of 22, 20 and 56
        // bytes and a file of 1000 bytes, the end record is at 978 and the locator at 958, so the
        // offset may be at most 902. The unsigned comparison comes first, so that a huge offset is
        // refused before the cast to int64_t could turn it negative.
        if (locator.EndOffset > uint64_t(AInfo.EndOffset - kZip64LocatorSize)
            || AInfo.EndOffset - kZip64LocatorSize - int64_t(locator.EndOffset) < kZip64EndSize)
            return false;
        AStream.SetPosition(int64_t(locator.EndOffset));
        TZip64EndRecord end64;
        if (!ReadExact(AStream, b, kZip64EndSize) || !DecodeZip64EndRecord(b, end64))
            return false;
        // EndOffset is not replaced: it still gives the position of the plain end record.
        AInfo.Zip64 = true;
        AInfo.DiskNumber = end64.DiskNumber;
        AInfo.CentralDisk = end64.CentralDisk;
        AInfo.DiskEntries = end64.DiskEntries;
        AInfo.TotalEntries = end64.TotalEntries;
        AInfo.CentralSize = end64.CentralSize;
        AInfo.CentralOffset = end64.CentralOffset;
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// ---- Extra fields ----

bool ParseZipExtraFields(const QByteArray &AExtra, std::vector<TZipExtraField> &AFields)
{
    // Each field is an id, a length and that many bytes. True means the fields fill AExtra
    // exactly; on false, AFields still holds those read before the damage. Nine bytes whose first
    // field has length 2 give one field of 6 bytes, then 3 bytes too few for another header:
    // false.
    AFields.clear();
    int pos = 0;
    while (pos + 4 <= AExtra.size()) {
        TZipExtraField f;
        f.Id = Le16(AExtra, pos);
        const int len = Le16(AExtra, pos + 2);
        if (pos + 4 + len > AExtra.size())
            return false;
        f.Data = AExtra.mid(pos + 4, len);
        AFields.push_back(f);
        pos += 4 + len;
    }
    return pos == AExtra.size();
}

bool FindZipExtraField(const QByteArray &AExtra, uint16_t AId, QByteArray &AData)
{
    std::vector<TZipExtraField> fields;
    // The result is ignored on purpose: a field in front of a damaged tail can still be found. Of
    // several fields with the same id the first one counts.
    ParseZipExtraFields(AExtra, fields);
    for (const auto &f : fields) {
        if (f.Id == AId) {
            AData = f.Data;
            return true;
        }
    }
    AData.clear();
    return false;
}

QByteArray MakeZipExtraField(uint16_t AId, const QByteArray &AData)
{
    QByteArray b;
    PutLe16(b, AId);
    // The length has 16 bits, so AData must not exceed 65535 bytes. Empty data gives the 4-byte
    // header alone.
    PutLe16(b, uint32_t(AData.size()));
    b.append(AData);
    return b;
}

// Writes the whole field, with id and length in front, unlike DecodeAesExtraData, which takes only
// the data behind them, as FindZipExtraField returns it.
QByteArray EncodeAesExtra(const TPKExtraEncField &f)
{
    QByteArray b;
    b.reserve(kZipAesExtraSize);
    PutLe16(b, f.Tag);
    PutLe16(b, f.ESize);
    PutLe16(b, f.Version);
    PutLe16(b, f.Vendor);
    b.append(char(f.Mode));
    PutLe16(b, f.Method);
    return b;
}

bool DecodeAesExtraData(const QByteArray &AData, TPKExtraEncField &f)
{
    // Seven bytes are version (2), vendor (2), mode (1) and method (2); longer data is accepted
    // and its rest ignored.
    if (AData.size() < 7)
        return false;
    f.Tag = kZipExtraAes;
    f.ESize = uint16_t(AData.size());
    f.Version = Le16(AData, 0);
    f.Vendor = Le16(AData, 2);
    f.Mode = uint8_t(AData[4]);
    f.Method = Le16(AData, 5);
    // The fields of f are already set when this check fails, so f must not be used after false.
    return f.Vendor == kZipAesVendor && f.Mode >= 1 && f.Mode <= 3;
}

TPKExtraEncField MakeAesExtraFor(int64_t ASize, int32_t AKeyMode)
{
    TPKExtraEncField f;
    f.Version = ZipAesVersionFor(ASize);
    f.Mode = uint8_t(AKeyMode);
    // An empty entry is marked as stored, as there is nothing to deflate. Method is the
    // compression beneath the encryption.
    f.Method = ASize > 0 ? kZipMethodDeflate : kZipMethodStored;
    return f;
}

// Writes both sizes whatever their values, so the field always has the same length, unlike the
// central one.
QByteArray MakeZip64LocalExtra(uint64_t AUSize, uint64_t ACSize)
{
    QByteArray d;
    PutLe64(d, AUSize);
    PutLe64(d, ACSize);
    return MakeZipExtraField(kZipExtraZip64, d);
}

QByteArray MakeZip64CentralExtra(uint64_t AUSize, uint64_t ACSize, uint64_t AOffset)
{
    QByteArray d;
    // Only values too large for 32 bits are written, in the order that ApplyZip64ExtraData reads
    // them. The header must hold kZipMax32 in exactly the fields written here, or the reader
    // assigns the values to the wrong fields. No large value means no field at all.
    for (uint64_t v : {AUSize, ACSize, AOffset})
        if (v >= kZip32Limit)
            PutLe64(d, v);
    return d.isEmpty() ? QByteArray() : MakeZipExtraField(kZipExtraZip64, d);
}

bool ApplyZip64ExtraData(const QByteArray &AData, uint32_t AUSize32, uint32_t ACSize32, uint32_t AOffset32,
                         uint64_t &AUSize, uint64_t &ACSize, uint64_t &AOffset)
{
    AUSize = AUSize32;
    ACSize = ACSize32;
    AOffset = AOffset32;
    int pos = 0;
    bool complete = true;
    // Takes the next 8 bytes only for a field marked with kZipMax32. If only the compressed size
    // is marked, it is read from offset 0, not 8. When the data runs out, the value stays at
    // kZipMax32 and the result becomes false.
    const auto take = [&](uint32_t field, uint64_t &value) {
        if (field != kZipMax32)
            return;
        if (pos + 8 <= AData.size()) {
            value = Le64(AData, pos);
            pos += 8;
        } else {
            complete = false;
        }
    };
    // This order is part of the format, since the data does not say which values it contains.
    take(AUSize32, AUSize);
    take(ACSize32, ACSize);
    take(AOffset32, AOffset);
    return complete;
}

// ---- Encrypted names ----

QByteArray ZipEncNamePlaceholder(int64_t AIndex)
{
    // Eight upper-case hex digits of the low 32 bits: index 26 gives "0000001A". The mask keeps
    // the length at 8 for any index.
    return QByteArray::number(qulonglong(AIndex) & 0xFFFFFFFFULL, 16).toUpper().rightJustified(8, '0');
}

QByteArray MakeEncNamePlain(const QByteArray &AName)
{
    QByteArray b;
    PutLe16(b, uint32_t(AName.size()));
    b.append(AName);
    // Short names are filled up with random characters (codes 33 to 96), so the enciphered size
    // does not show their length. The length in front lets ParseEncNamePlain cut the filling off
    // again.
    while (b.size() < 2 + kZipEncNameMinLength)
        b.append(char(33 + QRandomGenerator::system()->bounded(64)));
    return b;
}

bool ParseEncNamePlain(const QByteArray &APlain, QByteArray &AName)
{
    if (APlain.size() < 2)
        return false;
    const int len = Le16(APlain, 0);
    // An empty name or a length beyond the data is refused, with AName left unchanged; bytes after
    // the name are filling and are dropped.
    if (len == 0 || 2 + len > APlain.size())
        return false;
    AName = APlain.mid(2, len);
    return true;
}

bool EncryptZipEntryName(TEncryption &AEncryption, const QByteArray &AName, QByteArray &AEnciphered)
{
    TMemoryStream plain(MakeEncNamePlain(AName)), out;
    // AEnciphered is set only after success, so a failure leaves the caller's bytes as they were.
    if (AEncryption.EncryptStreamEx(plain, out, false, TStatusEvent()) != TOpResult::orOk)
        return false;
    AEnciphered = out.Data();
    return true;
}

bool DecryptZipEntryName(TEncryption &AEncryption, const QByteArray &AEnciphered, QByteArray &AName)
{
    TMemoryStream in(AEnciphered), out;
    if (AEncryption.DecryptStreamEx(in, &out, AEnciphered.size(), false, TStatusEvent()) != TOpResult::orOk)
        return false;
    // Deciphering alone is not enough: the plain text must also contain a valid length and name.
    return ParseEncNamePlain(out.Data(), AName);
}

int ZipEncNameDataSize(int32_t AKeyMode, int ANameLength)
{
    // Must agree with MakeEncNamePlain: one of the 2s is its length field and the maximum is its
    // filling. With a minimum of m, names of 1 to m bytes all give the same size.
    return SaltLength(AKeyMode) + 2 + 2 + std::max(ANameLength, kZipEncNameMinLength) + kAesTrailerSize;
}

// ---- Entry names ----

namespace {

const QChar kBackslash(u'\\');

// Whether a name without the UTF-8 flag would be read as CP437: every byte
// above 0x7F maps to a character and back.
bool ReadsBackAsOem(const QByteArray &ABytes)
{
    for (char c : ABytes)
        if (uint8_t(c) >= 0x80 && !IsOemNameByte(uint8_t(c)))
            return false;
    return true;
}
const QChar kSlash(u'/');

bool IsPlainAscii(const QByteArray &ABytes)
{
    for (char c : ABytes)
        if (uint8_t(c) >= 0x80)
            return false;
    return true;
}

// Bytes and UTF-8 flag of a name already checked. Every name that is not
// plain ASCII is stored as UTF-8 with the flag, even where CP437 could hold
// it: readers on Linux show names without the flag as CP437 or as raw
// bytes, so a CP437 name came out garbled there. Names without the flag
// are still read as CP437 (archives of older versions).
void EncodeCheckedName(const QString &AName, QByteArray &ABytes, bool &AUtf8)
{
    ABytes = EncodeFileName(AName);
    if (HasEscapedBytes(AName)) {
        // Not UTF-8: the raw bytes, unless they would read back as CP437;
        // then the UTF-8 flag, whose decoding keeps the bytes as they are.
        AUtf8 = ReadsBackAsOem(ABytes);
        return;
    }
    // Control characters 0x14 and 0x15 would read back as the CP437
    // pilcrow and section signs without the flag.
    const bool controlClash = AName.contains(QChar(0x14)) || AName.contains(QChar(0x15));
    AUtf8 = controlClash || !IsPlainAscii(ABytes);
}

} // namespace

bool EncodeZipName(const QString &ARelPath, QByteArray &ABytes, bool &AUtf8, QString &AError)
{
    // The outputs are cleared first, so after a refusal ABytes is empty and only AError is set.
    AError.clear();
    ABytes.clear();
    AUtf8 = false;
    // Refused rather than converted: on reading, "\" counts as a separator, so a file named "a\b"
    // would come back as "b" in the folder "a".
    if (ARelPath.contains(kBackslash)) {
        AError = Tr(VL_TR_NOOP("The name \"%1\" contains \"\\\", which zip archives use as the folder separator; "
                               "it cannot be stored in a zip archive."))
                     .arg(ARelPath);
        return false;
    }
    // The zip format separates folders by "/"; readers of every kind
    // take it (a "\" of older archives is read as one too).
    // UTF-8 is the longest form the name can take.
    if (EncodeFileName(ARelPath).size() > kZipMaxNameBytes) {
        AError = Tr(VL_TR_NOOP("The name \"%1\" is too long to be stored in a zip archive.")).arg(ARelPath);
        return false;
    }
    EncodeCheckedName(ARelPath, ABytes, AUtf8);
    return true;
}

// Converts "\" to "/" where EncodeZipName refuses it, and checks no length, so there is no error
// to report.
QByteArray EncodeZipStreamName(const QString &AName, bool &AUtf8)
{
    QString name = AName;
    name.replace(kBackslash, kSlash);
    QByteArray bytes;
    EncodeCheckedName(name, bytes, AUtf8);
    return bytes;
}

QByteArray MakeZipUnicodePathExtra(const QByteArray &AName, uint16_t AFlags)
{
    // An empty result means that no field is needed or possible: the header name is not UTF-8, is
    // encrypted, is plain ASCII and reads the same everywhere, or contains bytes that are not
    // valid UTF-8.
    if (!(AFlags & kZipFlagUtf8) || (AFlags & kZipFlagEncryptedName) || IsPlainAscii(AName)
        || HasEscapedBytes(DecodeFileName(AName)))
        return QByteArray();
    QByteArray d;
    d.append(char(1));
    // The field holds a version byte, the CRC-32 of the header's name and the UTF-8 name. A reader
    // compares the CRC with the header name to notice a name changed without this field. Both
    // cover the same bytes here, as the header name is UTF-8 already.
    PutLe32(d, UpdateCrc32(0, AName.constData(), AName.size()));
    d.append(AName);
    return MakeZipExtraField(kZipExtraUnicodePath, d);
}

QString DecodeZipName(const QByteArray &ABytes, bool AUtf8)
{
    QString result;
    if (AUtf8) {
        result = DecodeFileName(ABytes);
    } else {
        // Without the flag, one byte that CP437 cannot give back sends the whole name to
        // DecodeFileName. EncodeCheckedName relies on this when it stores raw bytes without the
        // flag.
        result = ReadsBackAsOem(ABytes) ? QString::fromLatin1(OemToAnsiName(ABytes)) : DecodeFileName(ABytes);
    }
    // Decoded names use "\" between folders; ZipNameToPath turns them into paths with "/".
    result.replace(kSlash, kBackslash);
    return result;
}

QString ZipNameToPath(const QString &AName)
{
    QString s = AName;
    s.replace(kBackslash, kSlash);
    return s;
}

// ---- Directories and attributes ----

bool IsZipDirectoryEntry(uint32_t AExternalAttr, const QString &AName)
{
    // A last element "." names the folder it stands in ("a/."); a name
    // that is "." alone names no folder of its own.
    return (AExternalAttr & kZipAttrDirectory) != 0 || AName.endsWith(kBackslash) || AName.endsWith(kSlash)
           || AName.endsWith(QLatin1String("/.")) || AName.endsWith(QLatin1String("\\."));
}

// The same test for a name not yet decoded, where either separator can still occur.
bool IsZipDirectoryEntry(uint32_t AExternalAttr, const QByteArray &ARawName)
{
    return (AExternalAttr & kZipAttrDirectory) != 0 || ARawName.endsWith('\\') || ARawName.endsWith('/')
           || ARawName.endsWith("/.") || ARawName.endsWith("\\.");
}

uint32_t MakeZipExternalAttr(uint16_t AAttr, uint32_t AMode, bool ADirectory)
{
    const uint32_t type = ADirectory ? S_IFDIR : S_IFREG;
    // The Unix type and mode go into the high half, the DOS attributes into the low one. A regular
    // file with mode 0644 and attribute 0x20 gives 0x81A40020. The mask 07777 keeps type bits in
    // AMode from mixing with the chosen type.
    return uint32_t(AAttr) | ((type | (AMode & 07777)) & 0xFFFF) << 16;
}

bool ZipExternalMode(uint32_t AExternalAttr, uint32_t &AMode)
{
    const uint32_t high = AExternalAttr >> 16;
    const uint32_t type = high & S_IFMT;
    // Only regular files and folders count. Other types, and a high half of 0 as in entries
    // without Unix data, return false and leave AMode alone.
    if (type != S_IFREG && type != S_IFDIR)
        return false;
    AMode = high & 07777;
    return true;
}

// ---- DOS times ----

uint32_t FileTimeToZipTime(TFileTime AFileTime)
{
    const int32_t dos = FileTimeToLocalFileDate(AFileTime);
    // Times before 1980 (or unreadable) become the earliest DOS time.
    return dos == -1 || dos == 0 ? 0x00210000u : uint32_t(dos);
}

uint32_t NowZipTime()
{
    return FileTimeToZipTime(NowFileTime());
}

bool ZipTimeToFileTime(uint32_t ADosTime, TFileTime &AFileTime)
{
    const uint32_t unix = FileDateToUnixSeconds(ADosTime);
    // 0 seconds stands for a date that cannot be converted; AFileTime is then not touched.
    if (unix == 0)
        return false;
    UnixSecondsToFileTime(unix, AFileTime);
    return true;
}

uint32_t ZipTimeToUnixSeconds(uint32_t ADosTime)
{
    return FileDateToUnixSeconds(ADosTime);
}

// ---- Local records ----

bool ReadZipLocalRecord(TStream &AStream, TZipLocalHeader &AHeader, QByteArray &AName, QByteArray &AExtra)
{
    try {
        QByteArray b;
        // The stream must stand at the record's signature. The three reads follow each other
        // without gaps, so after true it stands at the first byte of the entry's data. After false
        // the position is undefined and the outputs may be partly filled.
        if (!ReadExact(AStream, b, kZipLocalHeaderSize) || !DecodeZipLocalHeader(b, AHeader))
            return false;
        if (!ReadExact(AStream, AName, AHeader.NameLength))
            return false;
        return ReadExact(AStream, AExtra, AHeader.ExtraLength);
    } catch (const std::exception &) {
        return false;
    }
}

int64_t TEntrySizeCap::Write(const void *buffer, int64_t count)
{
    // Passes on only what still fits below FLimit. With a limit of 10, 8 bytes written and 5 more
    // offered, 2 go to the target, FWritten becomes 13 and 5 is returned. The next call finds a
    // negative remainder, which counts as 0, so nothing is passed on.
    const int64_t n = std::min(count, std::max<int64_t>(0, FLimit - FWritten));
    if (n > 0 && FTarget) {
        const int64_t w = FTarget->Write(buffer, n);
        // A short write of the target is reported as it is, so the caller can tell it from bytes
        // dropped by the limit.
        if (w < n)
            return w;
    }
    // Counts the bytes offered, not those passed on, so FWritten above FLimit shows that the entry
    // was too large. Without a target the data is only counted.
    FWritten += count;
    return count;
}

} // namespace vl
