/*
 * Converts a preset of file types to and from an INI file, with the keys packed into one comma
 * text. Saving stores only the list of the active mode. Loading takes two steps: ReadTypeListFile
 * fills a TTypeListFileData with the raw texts, and ApplyTypeListFile picks the mode and splits
 * the matching text into keys. Apply the data only after a successful read, since a failed one can
 * leave it empty or partly filled.
 */
#include "backup/model/TypeListFile.h"

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/ProgramEnv.h"
#include "core/Translate.h"
#include "platform/AtomicFile.h"
#include "platform/SysErrors.h"

namespace vl {

namespace {

const QString kFilter = QStringLiteral("Filter");
const QString kName = QStringLiteral("Name");
const QString kMode = QStringLiteral("Mode");
const QString kInclude = QStringLiteral("Include");
const QString kExclude = QStringLiteral("Exclude");

const QChar kQuote = QLatin1Char('"');
const QChar kComma = QLatin1Char(',');

// The test up to 0x20 covers the blank and the control characters below it. An empty key gets no
// quotes, so it leaves nothing between its commas and is lost when the text is split again.
bool NeedsQuotes(const QString &AKey)
{
    for (QChar c : AKey)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == kComma || c == kQuote)
            return true;
    return false;
}

// Outside quotes a comma, a blank or a control character ends a key.
bool IsSeparator(QChar c)
{
    return c == kComma || c.unicode() <= 0x20;
}

} // namespace

QString TypeKeysToCommaText(const QStringList &AKeys)
{
    QStringList parts;
    parts.reserve(AKeys.size());
    for (const QString &key : AKeys) {
        if (NeedsQuotes(key)) {
            QString quoted = key;
            // Inner quotes are doubled before the outer pair is added, so the outer pair stays
            // single: x"y becomes "x""y".
            quoted.replace(kQuote, QStringLiteral("\"\""));
            parts << kQuote + quoted + kQuote;
        } else {
            parts << key;
        }
    }
    return parts.join(kComma);
}

// Each pass skips separators and then collects one key. For mp3,, "a b"c the result is mp3 and a
// bc, because text right after a closing quote joins the same key.
QStringList TypeKeysFromCommaText(const QString &AText)
{
    QStringList keys;
    const qsizetype n = AText.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && IsSeparator(AText[i]))
            ++i;
        if (i >= n)
            break;
        QString key;
        // Only a quote at the start of a key opens a quoted part; in a"b it is an ordinary
        // character.
        if (AText[i] == kQuote) {
            ++i;
            while (i < n) {
                if (AText[i] == kQuote) {
                    // A doubled quote stands for one quote and the quoted part goes on. A single
                    // one closes it; without a closing quote the key runs to the end of the text.
                    if (i + 1 < n && AText[i + 1] == kQuote) {
                        key += kQuote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                key += AText[i++];
            }
        }
        // Unquoted text, or what directly follows a closing quote.
        while (i < n && !IsSeparator(AText[i]))
            key += AText[i++];
        // Reached with an empty key for a bare pair of quotes.
        if (!key.isEmpty())
            keys << key;
    }
    return keys;
}

void SaveTypeListFile(const QString &AFileName, const QString &AName, const TExtensionList &AList)
{
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(AFileName, true);
    ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Velkor"));
    ini.WriteProgramInfo(QStringLiteral("Version"), ProgramInfo.Version);
    ini.WriteString(kFilter, kName, AName);
    // This one flag picks the mode number, the key name and the list, so the three agree in the
    // file.
    const bool include = AList.InclMode == TIncludeMode::buInclude;
    ini.WriteInteger(kFilter, kMode, include ? 0 : 1);
    const TTypeList &keys = include ? AList.Include : AList.Exclude;
    ini.WriteStoredText(kFilter, include ? kInclude : kExclude, TypeKeysToCommaText(keys.NamesList()));
    ini.Save();
}

bool ReadTypeListFile(const QString &AFileName, TTypeListFileData &AData, QString &AError)
{
    // Resets the data first, so nothing from an earlier read survives a failure.
    AData = TTypeListFileData();
    QByteArray bytes;
    // The bytes themselves are not used: this read supplies the error code for the messages below,
    // and the INI object then reads the file by name.
    const uint32_t code = ReadFileBytes(AFileName, bytes);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        AError = Tr("File not found") + QStringLiteral(": ") + AFileName;
        return false;
    }
    if (code != ERROR_SUCCESS) {
        const char *reason = SysErrorText(code);
        // A code without a known text is shown as its number.
        AError = GuardedFormat(Tr("Cannot open file \"%s\". %s"), AFileName,
                               reason ? Tr(reason) : QString::number(code));
        return false;
    }
    try {
        const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(AFileName);
        AData.Name = ini.ReadString(kFilter, kName, QString());
        if (!ini.SectionExists(kFilter) || AData.Name.isEmpty()) {
            AError = GuardedFormat(Tr("\"%s\" holds no file type list."), AFileName);
            return false;
        }
        // Recorded separately because ReadInteger returns 1 for a missing key, which would look
        // like a stored mode.
        AData.HasMode = ini.ValueExists(kFilter, kMode);
        AData.Mode = ini.ReadInteger(kFilter, kMode, 1);
        AData.IncludeText = ini.ReadStoredText(kFilter, kInclude, QString());
        AData.ExcludeText = ini.ReadStoredText(kFilter, kExclude, QString());
    } catch (const Exception &e) {
        // Gone or locked between the two reads.
        AError = e.Message();
        return false;
    }
    return true;
}

void ApplyTypeListFile(const TTypeListFileData &AData, TIncludeMode ADefaultMode, TExtensionList &APreset)
{
    // Must precede the mode and the keys, which are then set on an emptied preset.
    APreset.Clear();
    if (AData.HasMode)
        APreset.InclMode = AData.Mode == 0 ? TIncludeMode::buInclude : TIncludeMode::buExclude;
    else
        APreset.InclMode = ADefaultMode;
    const bool include = APreset.InclMode == TIncludeMode::buInclude;
    // Only the text of the chosen mode is used. Without a stored mode and with buInclude as the
    // default, IncludeText is split and ExcludeText is ignored, even if it holds keys.
    TTypeList &keys = include ? APreset.Include : APreset.Exclude;
    for (const QString &key : TypeKeysFromCommaText(include ? AData.IncludeText : AData.ExcludeText))
        keys.Add(key);
}

} // namespace vl
