#include "core/TaskFileCheck.h"

#include "core/Format.h"
#include "core/TextEncoding.h"
#include "core/Translate.h"
#include "platform/AtomicFile.h"
#include "platform/SysErrors.h"

#include <algorithm>
#include <limits>

namespace vl {

namespace {

enum class TTaskFileState { tfWhole, tfCut, tfDamaged };

// AText from AData, and whether the file was cut short or (with ASection)
// is no task file of that kind.
TTaskFileState DecodeWholeTaskFile(const QByteArray &AData, const QString &ASection, QString &AText)
{
    TTextEncoding encoding = TTextEncoding::teUtf8;
    AText = DecodeText(AData, &encoding);
    const bool utf16 = encoding == TTextEncoding::teUtf16LE || encoding == TTextEncoding::teUtf16BE;
    if (AText.contains(QChar(0)))
        return TTaskFileState::tfDamaged;
    // Half a character: cut inside it.
    if (utf16 && (AData.size() % 2) != 0)
        return TTaskFileState::tfCut;
    TMemIniFile probe;
    probe.SetText(AText);
    // A cut loses the end of a file: one the program saved (it carries the
    // line count) ends with the end mark, and lines removed, joined or
    // added before it are an edit that reads by the defaults. Without the
    // end mark (saved before it existed) the count decides: a cut at any
    // byte or line leaves fewer whole lines. Files without the count (by
    // hand, from scripts, older builds) read by their defaults.
    const QString countKey = QLatin1String(kIniLineCountKey);
    if (probe.ValueExists(QStringLiteral("Unicode"), countKey) && !EndsWithEndMark(AText)) {
        bool ok = false;
        const qlonglong lines = probe.ReadString(QStringLiteral("Unicode"), countKey, QString()).trimmed().toLongLong(&ok);
        if (!ok || lines < 0 || CountWholeLines(AText) < lines)
            return TTaskFileState::tfCut;
        // A cut inside the count itself leaves a smaller number.
        const qsizetype lastBreak = std::max(AText.lastIndexOf(QLatin1Char('\n')), AText.lastIndexOf(QLatin1Char('\r')));
        if (AText.mid(lastBreak + 1).trimmed().startsWith(countKey, Qt::CaseInsensitive))
            return TTaskFileState::tfCut;
    }
    return ASection.isEmpty() || probe.SectionExists(ASection) ? TTaskFileState::tfWhole : TTaskFileState::tfDamaged;
}

QString DamagedTaskFileText(const QString &AFileName)
{
    return GuardedFormat(Tr("The task file \"%s\" is damaged or incomplete!"), AFileName);
}

// What the check of the end tells about a file: that it looks cut short,
// and what the user can do.
QString CutTaskFileCause()
{
    return GuardedFormat(Tr("the file is damaged or incomplete: it looks cut short, its last line \"%s\" is "
                            "missing. Restore the file from a copy, or save the task anew. If you edited it by "
                            "hand, end it with that line again or remove the key \"%s\" from its section "
                            "[Unicode]."),
                         kIniEndMarkLine, kIniLineCountKey);
}

QString CutTaskFileText(const QString &AFileName)
{
    return GuardedFormat(Tr("The task file \"%s\" is damaged or incomplete: it looks cut short, its last line "
                            "\"%s\" is missing. Restore the file from a copy, or save the task anew. If you "
                            "edited it by hand, end it with that line again or remove the key \"%s\" from its "
                            "section [Unicode]."),
                         AFileName, kIniEndMarkLine, kIniLineCountKey);
}

} // namespace

bool ReadTaskFileText(const QString &AFileName, const QString &ASection, QString &AText, QString &AError)
{
    QByteArray data;
    const uint32_t code = ReadRegularFileBytes(AFileName, data);
    if (code != ERROR_SUCCESS) {
        const char *reason = SysErrorText(code);
        AError = GuardedFormat(Tr("Cannot open file \"%s\". %s"), AFileName, reason ? Tr(reason) : QString::number(code));
        return false;
    }
    return CheckTaskFileData(AFileName, data, ASection, AText, AError);
}

bool CheckTaskFileData(const QString &AFileName, const QByteArray &AData, const QString &ASection, QString &AText,
                       QString &AError)
{
    switch (DecodeWholeTaskFile(AData, ASection, AText)) {
    case TTaskFileState::tfWhole:
        break;
    case TTaskFileState::tfCut:
        AError = CutTaskFileText(AFileName);
        return false;
    case TTaskFileState::tfDamaged:
        AError = DamagedTaskFileText(AFileName);
        return false;
    }
    return true;
}

ETaskFileInvalid::ETaskFileInvalid(const QString &AFileName, const QString &ACause)
    : Exception(Tr("Invalid task configuration") + QStringLiteral(": ") + AFileName + QStringLiteral(" - ") + ACause)
{
}

TUnicodeIniFile ReadCheckedTaskFile(const QString &AFileName, const QString &ASection)
{
    // A missing file reads as empty, as it always did; the caller's
    // checks of its keys refuse it where it must not run.
    if (AFileName.isEmpty())
        return TUnicodeIniFile::CreateForRead(AFileName);
    QByteArray data;
    const uint32_t code = ReadRegularFileBytes(AFileName, data);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return TUnicodeIniFile::CreateForRead(AFileName);
    if (code != ERROR_SUCCESS) {
        const char *reason = SysErrorText(code);
        throw EFOpenError(GuardedFormat(Tr("Cannot open file \"%s\". %s"), AFileName,
                                        reason ? Tr(reason) : QString::number(code)));
    }
    QString text;
    switch (DecodeWholeTaskFile(data, ASection, text)) {
    case TTaskFileState::tfWhole:
        break;
    case TTaskFileState::tfCut:
        throw ETaskFileInvalid(AFileName, CutTaskFileCause());
    case TTaskFileState::tfDamaged:
        throw ETaskFileInvalid(AFileName, Tr("the file is damaged or incomplete"));
    }
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(QString());
    ini.SetText(text);
    return ini;
}

void RequireTaskKey(const TMemIniFile &AIni, const QString &AFileName, const QString &ASection, const QString &AKey)
{
    if (!AIni.ValueExists(ASection, AKey))
        throw ETaskFileInvalid(AFileName, GuardedFormat(Tr("the key \"%s\" of [%s] is missing"), AKey, ASection));
}

QStringList MissingTaskKeys(const TMemIniFile &AIni, const QString &AMainSection, const QString &ASection,
                            const QStringList &AKeys)
{
    QStringList missing;
    const QString prefix =
        ASection.compare(AMainSection, Qt::CaseInsensitive) == 0 ? QString() : ASection + QLatin1Char('/');
    for (const QString &key : AKeys)
        if (!AIni.ValueExists(ASection, key))
            missing << prefix + key;
    return missing;
}

QStringList MissingRangedTaskKeys(const TMemIniFile &AIni, const QString &AMainSection, const QString &ASection,
                                  const QList<TRangedTaskKey> &AKeys)
{
    QStringList missing;
    const QString prefix =
        ASection.compare(AMainSection, Qt::CaseInsensitive) == 0 ? QString() : ASection + QLatin1Char('/');
    for (const TRangedTaskKey &key : AKeys) {
        constexpr int kNone = std::numeric_limits<int>::min();
        const int value = AIni.ReadInteger(ASection, key.Key, kNone);
        if (value == kNone || value < key.Min || value > key.Max)
            missing << prefix + key.Key;
    }
    return missing;
}

QStringList MissingFilterKeys(const TMemIniFile &AIni, const QString &AMainSection, const QString &ASection,
                              const QString &APrefix)
{
    const QString mode = APrefix + QStringLiteral("FilterMode");
    QStringList keys{APrefix + QStringLiteral("Regular"), mode};
    // Without a mode that selects by names the pattern is not used.
    if (AIni.ReadInteger(ASection, mode, 0) != 0)
        keys << APrefix + QStringLiteral("Filter");
    return MissingTaskKeys(AIni, AMainSection, ASection, keys);
}

QString MissingTaskKeysText(const QStringList &AMissing)
{
    return GuardedFormat(Tr("missing or invalid key: %s"), AMissing.join(QStringLiteral(", ")));
}

void RefuseMissingTaskKeys(const QString &AFileName, const QStringList &AMissing)
{
    if (!AMissing.isEmpty())
        throw ETaskFileInvalid(AFileName, MissingTaskKeysText(AMissing));
}

} // namespace vl
