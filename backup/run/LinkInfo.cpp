/*
 * Turns a directory link's target and kind into a small text record and back, and works out which
 * file name holds it. Writing goes from LinkInfoBytes either through an atomic local write or
 * through a memory stream to FTP; reading goes from the file's bytes to ParseLinkInfo. The two
 * TBackupRun methods sit on top and decide what a failure costs: the local one logs and counts it,
 * the FTP one lets the run continue. No state is kept between calls.
 */
#include "backup/run/LinkInfo.h"
#include "backup/run/RunContext.h"

#include "backup/run/BackupRun.h"
#include "core/Destinations.h"
#include "core/FileErrors.h"
#include "core/PathUtils.h"
#include "core/Stream.h"
#include "core/XlFileUtils.h"
#include "engine/FtpUtils.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"

namespace vl {

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kLinkInfoHead("# Junction");

QString LinkInfoSuffix() { return QLatin1Char('.') + QLatin1String(kLinkInfoExt); }

} // namespace

QByteArray LinkInfoBytes(const QString &Target, uint8_t Kind)
{
    QByteArray data = kUtf8Bom;
    data += kLinkInfoHead + "\r\n";
    data += EncodeFileName(Target) + "\r\n";
    // The uint8_t is promoted to an integer here, so kind 1 is stored as the digit "1" and not as
    // a byte of value 1.
    data += QByteArray::number(Kind) + "\r\n";
    return data;
}

bool ParseLinkInfo(const QByteArray &Data, QString &Target, int &Kind)
{
    QByteArray text = Data.startsWith(kUtf8Bom) ? Data.mid(kUtf8Bom.size()) : Data;
    // "# Junction\r\n/data\r\n1\r\n" splits into four pieces, the last one empty; once each
    // trailing CR is dropped, lines[1] is "/data" and lines[2] is "1".
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // Line 1 only says what the file is; its text is not relied on.
    if (lines.size() < 2 || lines[1].isEmpty())
        return false;
    // Stays false when there is no third line, which makes the kind fall back to symbolic link
    // below. Target and Kind are assigned only past the check above, so a false return leaves the
    // caller's values as they were.
    bool ok = false;
    const int kind = lines.size() > 2 ? lines[2].trimmed().toInt(&ok) : 0;
    Target = DecodeFileName(lines[1]);
    Kind = ok && kind == kLinkKindJunction ? kLinkKindJunction : kLinkKindSymlink;
    return true;
}

QString LinkInfoFileName(const QString &DestPath)
{
    QString path = DestPath;
    // The suffix must follow the name itself: "/b/My.Docs/" becomes "/b/My.Docs.vllink", not a
    // file inside the directory. The size check keeps a lone "/" from becoming empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path + LinkInfoSuffix();
}

QString LegacyLinkInfoFileName(const QString &DestPath)
{
    QString path = DestPath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return ReplaceExtension(path, QLatin1String(kLinkInfoExt));
}

QString FindLinkInfoFile(const QString &DestPath)
{
    for (const QString &name : {LinkInfoFileName(DestPath), LegacyLinkInfoFileName(DestPath)}) {
        if (XlFileExists(name, true))
            return name;
    }
    return QString();
}

QString LinkNameOfInfoFile(const QString &InfoFileName)
{
    // A name that is not recognised as an information file comes back unchanged.
    return IsLinkInfoFile(InfoFileName) ? StripExtension(InfoFileName) : InfoFileName;
}

bool ReadLinkInfoFile(const QString &FileName, QString &Target, int &Kind)
{
    QByteArray data;
    if (ReadFileBytes(FileName, data) != 0)
        return false;
    return ParseLinkInfo(data, Target, Kind);
}

uint32_t WriteLinkInfoFile(const QString &DestPath, const QString &Target, uint8_t Kind)
{
    return WriteFileAtomically(LinkInfoFileName(DestPath), LinkInfoBytes(Target, Kind));
}

int32_t UploadLinkInfo(TExtFtp &AFtp, const QString &DestPath, const QString &Target, uint8_t Kind)
{
    TMemoryStream stream(LinkInfoBytes(Target, Kind));
    stream.Seek(0, TSeekOrigin::soBeginning);
    // Only the last path element is passed, because the upload goes into the current remote
    // directory.
    return AFtp.Flush(stream, LinkInfoFileName(LastPathElement(DestPath)), false);
}

// ---- TBackupRun ----

bool TBackupRun::WriteJunctionInfo(const QString &DestPath, const QString &Target, uint8_t Kind)
{
    // The folder error line comes from ForceDestDirectory.
    if (!ForceDestDirectory(ParentDirectory(DestPath), QStringLiteral("B"), true))
        return false;
    const uint32_t code = WriteLinkInfoFile(DestPath, Target, Kind);
    if (code == 0)
        return true;
    // A link file that cannot be written costs this one link, not the run.
    WriteErrorToLog(1, QStringLiteral("B"), FileErrorMessage(MakeFileError(feCreateFile), LinkInfoFileName(DestPath)),
                    int(code));
    // Reached only when the write fails; a folder failure has already returned above without being
    // counted here.
    ++Run().ErrorCnt;
    return false;
}

void TBackupRun::WriteFtpJunctionInfo(TExtFtp &AFtp, const QString &DestPath, const QString &Target, uint8_t Kind)
{
    try {
        // The returned code is not looked at, so a failed transfer is neither logged nor counted
        // here.
        UploadLinkInfo(AFtp, DestPath, Target, Kind);
    } catch (const std::exception &) {
        // The link file is a convenience for a restore; the transfer of the
        // backed-up files goes on.
    }
}

} // namespace vl
