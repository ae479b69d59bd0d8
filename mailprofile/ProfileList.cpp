#include "mailprofile/ProfileList.h"

#include "core/Format.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "core/TextEncoding.h"
#include "core/Translate.h"
#include "core/XlFileUtils.h"
#include "engine/WinExecute.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/SysErrors.h"

#include <QList>

namespace vl::MvMain {

namespace {

const QString kDefaultName = QStringLiteral("default-release");
const QString kProfilesIni = QStringLiteral("profiles.ini");
const QString kInstallsIni = QStringLiteral("installs.ini");
const QString kInstallPrefix = QStringLiteral("Install");
const QString kNameKey = QStringLiteral("Name");
const QString kPathKey = QStringLiteral("Path");
const QString kIsRelativeKey = QStringLiteral("IsRelative");
const QString kDefaultKey = QStringLiteral("Default");
// Morvane lists the sections Profile0 to Profile9 and no others.
constexpr int kMaxProfileSections = 10;

QString WithoutTrailingSlashes(QString APath)
{
    while (APath.size() > 1 && APath.endsWith(QLatin1Char('/')))
        APath.chop(1);
    return APath;
}

// Paths as Thunderbird compares them: exactly, a trailing "/" aside.
bool SamePath(const QString &A, const QString &B)
{
    return !A.isEmpty() && !B.isEmpty() && WithoutTrailingSlashes(A) == WithoutTrailingSlashes(B);
}

bool IsAscii(const QString &AText)
{
    for (const QChar c : AText)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

QString FileErrorText(uint32_t ACode)
{
    return SystemErrorMessage(ACode);
}

// A Path value is a file name, and file names are bytes: in a file of the
// 8-bit code page the value's bytes are the name's bytes, so a folder whose
// name is not UTF-8 is still found, and a new one is written as it lies on
// disk. In a UTF-8 file the text is the name (escaped bytes included).
QString PathOfValue(const QString &AValue, TTextEncoding AEncoding)
{
    return AEncoding == TTextEncoding::teWindows1252 ? DecodeFileName(EncodeWindows1252(AValue)) : AValue;
}

QString ValueOfPath(const QString &APath, TTextEncoding AEncoding)
{
    return AEncoding == TTextEncoding::teWindows1252 ? DecodeWindows1252(EncodeFileName(APath)) : APath;
}

// A Thunderbird INI file edited line by line: what is not changed keeps its
// bytes (line ends, blanks, comments, order), so Thunderbird finds its file
// as it left it apart from the values Morvane sets.
class TIniLines {
public:
    explicit TIniLines(const QString &AText)
    {
        const qsizetype n = AText.size();
        qsizetype start = 0;
        while (start < n) {
            qsizetype end = start;
            while (end < n && AText[end] != QLatin1Char('\r') && AText[end] != QLatin1Char('\n'))
                ++end;
            qsizetype next = end;
            if (next < n)
                next += (AText[next] == QLatin1Char('\r') && next + 1 < n && AText[next + 1] == QLatin1Char('\n')) ? 2 : 1;
            FLines.append(TLine{AText.mid(start, end - start), AText.mid(end, next - end)});
            if (FEol.isEmpty())
                FEol = AText.mid(end, next - end);
            start = next;
        }
        if (FEol.isEmpty())
            FEol = QStringLiteral("\n"); // Thunderbird's own line end
    }

    QString Text() const
    {
        QString out;
        for (const TLine &line : FLines)
            out += line.Body + line.Eol;
        return out;
    }

    bool Changed() const { return FChanged; }

    // Every section name in file order.
    QStringList SectionNames() const
    {
        QStringList names;
        for (const TLine &line : FLines) {
            QString name;
            if (IsHeader(line.Body, name))
                names.append(name);
        }
        return names;
    }

    bool HasSection(const QString &ASection) const
    {
        qsizetype header, end;
        return FindSection(ASection, header, end);
    }

    // False when the section or the key is missing.
    bool ReadValue(const QString &ASection, const QString &AKey, QString &AValue) const
    {
        qsizetype header, end;
        if (!FindSection(ASection, header, end))
            return false;
        const qsizetype i = FindKey(header, end, AKey);
        if (i < 0)
            return false;
        const QString body = FLines[i].Body;
        AValue = body.mid(body.indexOf(QLatin1Char('=')) + 1).trimmed();
        return true;
    }

    // Sets the key's value as "Key=Value". A line that already holds the
    // value stays as it is, and so does a missing key whose absence means
    // AValue (AImplied); a new key goes after the section's last line, a
    // new section to the end of the file.
    void WriteValue(const QString &ASection, const QString &AKey, const QString &AValue,
                    const QString &AImplied = QString())
    {
        qsizetype header, end;
        if (!FindSection(ASection, header, end)) {
            if (!FLines.isEmpty() && FLines.last().Eol.isEmpty())
                FLines.last().Eol = FEol;
            if (!FLines.isEmpty() && !FLines.last().Body.trimmed().isEmpty())
                FLines.append(TLine{QString(), FEol});
            FLines.append(TLine{QLatin1Char('[') + ASection + QLatin1Char(']'), FEol});
            FLines.append(TLine{AKey + QLatin1Char('=') + AValue, FEol});
            FChanged = true;
            return;
        }
        const qsizetype i = FindKey(header, end, AKey);
        if (i >= 0) {
            const QString &body = FLines[i].Body;
            const qsizetype eq = body.indexOf(QLatin1Char('='));
            if (body.mid(eq + 1).trimmed() == AValue)
                return;
            FLines[i].Body = body.left(eq).trimmed() + QLatin1Char('=') + AValue;
            FChanged = true;
            return;
        }
        if (!AImplied.isNull() && AValue == AImplied)
            return;
        qsizetype last = end - 1;
        while (last > header && FLines[last].Body.trimmed().isEmpty())
            --last;
        if (FLines[last].Eol.isEmpty())
            FLines[last].Eol = FEol;
        FLines.insert(last + 1, TLine{AKey + QLatin1Char('=') + AValue, FEol});
        FChanged = true;
    }

private:
    struct TLine {
        QString Body;
        QString Eol; // "", "\n", "\r\n" or "\r"
    };

    static bool IsHeader(const QString &ABody, QString &AName)
    {
        const QString t = ABody.trimmed();
        if (t.size() < 2 || !t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
            return false;
        AName = t.mid(1, t.size() - 2).trimmed();
        return true;
    }

    // The first section of that name (ignoring case): its header line and
    // the line after its last one.
    bool FindSection(const QString &ASection, qsizetype &AHeader, qsizetype &AEnd) const
    {
        AHeader = -1;
        for (qsizetype i = 0; i < FLines.size(); ++i) {
            QString name;
            if (!IsHeader(FLines[i].Body, name))
                continue;
            if (AHeader >= 0) {
                AEnd = i;
                return true;
            }
            if (name.compare(ASection, Qt::CaseInsensitive) == 0)
                AHeader = i;
        }
        AEnd = FLines.size();
        return AHeader >= 0;
    }

    qsizetype FindKey(qsizetype AHeader, qsizetype AEnd, const QString &AKey) const
    {
        for (qsizetype i = AHeader + 1; i < AEnd; ++i) {
            const QString t = FLines[i].Body.trimmed();
            if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
                continue;
            const qsizetype eq = t.indexOf(QLatin1Char('='));
            if (eq >= 0 && QStringView(t).left(eq).trimmed().compare(AKey, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }

    QList<TLine> FLines;
    QString FEol;
    bool FChanged = false;
};

// A Thunderbird file read as text, with the encoding of its bytes.
struct TIniFileText {
    QString Text;
    TTextEncoding Encoding = TTextEncoding::teUtf8;
};

uint32_t ReadIniFileText(const QString &AFile, TIniFileText &AOut)
{
    QByteArray bytes;
    const uint32_t code = ReadFileBytes(AFile, bytes);
    if (code == ERROR_SUCCESS)
        AOut.Text = DecodeText(bytes, &AOut.Encoding);
    return code;
}

// The text's bytes in AEncoding. UTF-8 keeps escaped bytes of file names
// as those bytes. False, with ABad the first character it lacks, when the
// 8-bit code page cannot hold the text: writing the file as UTF-8 instead
// would change the raw bytes of every other Path in it, and a "?" would
// name the wrong thing.
bool EncodeIniText(const QString &AText, TTextEncoding AEncoding, QByteArray &ABytes, QChar &ABad)
{
    switch (AEncoding) {
    case TTextEncoding::teWindows1252: {
        bool ok = true;
        ABytes = EncodeWindows1252(AText, &ok);
        if (!ok) {
            for (const QChar c : AText) {
                EncodeWindows1252(QString(c), &ok);
                if (!ok) {
                    ABad = c;
                    break;
                }
            }
            return false;
        }
        return true;
    }
    case TTextEncoding::teUtf8:
    case TTextEncoding::teUtf8Bom:
        ABytes = EncodeFileName(AText);
        if (AEncoding == TTextEncoding::teUtf8Bom)
            ABytes.prepend("\xEF\xBB\xBF");
        return true;
    default:
        ABytes = EncodeText(AText, AEncoding);
        return true;
    }
}

// The Profile<n> section holding AProfile: its kept section when that one
// still names it, else the first Profile<n> that does, else a new one with
// the first free number. Another profile's section is never taken.
QString ProfileSectionFor(const TIniLines &AIni, const TMailProfile &AProfile)
{
    auto names = [&](const QString &ASection) {
        QString name;
        if (!AIni.ReadValue(ASection, kNameKey, name) || name.isEmpty())
            name = kDefaultName;
        return name.compare(AProfile.ProfileName, Qt::CaseInsensitive) == 0;
    };
    if (!AProfile.Section.isEmpty() && AIni.HasSection(AProfile.Section) && names(AProfile.Section))
        return AProfile.Section;
    const QStringList sections = AIni.SectionNames();
    for (const QString &section : sections) {
        if (!section.startsWith(QStringLiteral("Profile"), Qt::CaseInsensitive))
            continue;
        bool isNumber = false;
        section.mid(7).toInt(&isNumber);
        if (isNumber && names(section))
            return section;
    }
    for (int n = 0;; ++n) {
        const QString section = QStringLiteral("Profile") + QString::number(n);
        if (!AIni.HasSection(section))
            return section;
    }
}

// Every Default of the sections AAccept takes that names one of AOldPaths
// is set to ANewPath (paths as file names, the file in AEncoding).
template <typename TAccept>
void RepointDefaults(TIniLines &AIni, TTextEncoding AEncoding, const QStringList &AOldPaths, const QString &ANewPath,
                     TAccept AAccept)
{
    const QStringList sections = AIni.SectionNames();
    for (const QString &section : sections) {
        if (!AAccept(section))
            continue;
        QString value;
        if (!AIni.ReadValue(section, kDefaultKey, value))
            continue;
        for (const QString &old : AOldPaths) {
            if (SamePath(PathOfValue(value, AEncoding), old)) {
                AIni.WriteValue(section, kDefaultKey, ValueOfPath(ANewPath, AEncoding));
                break;
            }
        }
    }
}

} // namespace

// ---- TProfileList ----

int TProfileList::AddProfile(const QString &AProfile, const QString &APath, const QString &AFull, bool ARelative,
                             bool ADefault, const QString &ASection)
{
    FItems.push_back(std::make_unique<TMailProfile>(AProfile, APath, AFull, ARelative, ADefault, ASection));
    if (ADefault && DefProfile.isEmpty())
        DefProfile = AProfile;
    return Count() - 1;
}

void TProfileList::Clear()
{
    FItems.clear();
    DefProfile.clear();
}

QString TProfileList::Name(int AIndex) const
{
    const TMailProfile *p = Profile(AIndex);
    return p ? p->ProfileName : QString();
}

TMailProfile *TProfileList::Profile(int AIndex) const
{
    return AIndex >= 0 && AIndex < Count() ? FItems[size_t(AIndex)].get() : nullptr;
}

int TProfileList::IndexOf(const QString &AProfile) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->ProfileName.compare(AProfile, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TMailProfile *TProfileList::Find(const QString &AProfile) const
{
    return Profile(IndexOf(AProfile));
}

QString TProfileList::GetProfileName(const QString &AProfile) const
{
    const TMailProfile *p = Find(AProfile);
    if (!p)
        return AProfile;
    return p->Default ? Tr("Default user") : p->ProfileName;
}

QString TProfileList::GetPathName(const QString &AProfile) const
{
    const TMailProfile *p = Find(AProfile);
    if (!p)
        return QString();
    return p->Relative ? QStringLiteral("<Thunderbird>/") + p->Path : p->Path;
}

QString TProfileList::GetFullPath(const QString &AProfile) const
{
    const TMailProfile *p = Find(AProfile);
    return p ? p->FullPath : QString();
}

void TProfileList::SetDefault(const QString &AProfile)
{
    for (auto &p : FItems)
        p->Default = false;
    if (TMailProfile *p = Find(AProfile))
        p->Default = true;
    DefProfile = AProfile;
}

QString TProfileList::DefaultProfile()
{
    if (FItems.empty())
        return QString();
    int index = 0;
    if (Count() > 1) {
        // A DefProfile that is no longer listed names nothing to back up.
        index = IndexOf(DefProfile);
        if (DefProfile.isEmpty() || index < 0)
            index = IndexOf(kDefaultName);
        if (index < 0)
            index = IndexOf(QStringLiteral("default"));
        for (int i = 0; index < 0 && i < Count(); ++i)
            if (FItems[size_t(i)]->Path.endsWith(QStringLiteral(".default-release"), Qt::CaseInsensitive))
                index = i;
        if (index < 0)
            index = 0;
    }
    const QString name = FItems[size_t(index)]->ProfileName;
    SetDefault(name);
    return name;
}

void TProfileList::SetDefaultFromPath(const QString &APath)
{
    for (const auto &p : FItems) {
        if (SamePath(p->Path, APath)) {
            SetDefault(p->ProfileName);
            return;
        }
    }
}

// ---- files ----

bool HasUtf8Sequence(const QString &AText)
{
    for (qsizetype i = 0; i + 1 < AText.size(); ++i)
        if ((AText[i].unicode() & 0xC0) == 0xC0 && (AText[i + 1].unicode() & 0xC0) == 0x80)
            return true;
    return false;
}

QString ReadInstallDefault(const QString &AFile, const QString &ASection)
{
    // An unreadable installs.ini only means there is no installation default.
    TIniFileText file;
    if (ReadIniFileText(AFile, file) != ERROR_SUCCESS)
        return QString();
    TMemIniFile ini;
    ini.SetText(file.Text);
    return PathOfValue(ini.ReadString(ASection, kDefaultKey, QString()), file.Encoding);
}

bool ReadProfiles(const QString &ATbApp, TProfileList &AList, TTbEncoding &AEnc)
{
    AList.Clear();
    TIniFileText file;
    if (ReadIniFileText(ATbApp + kProfilesIni, file) != ERROR_SUCCESS)
        return false;
    // Valid UTF-8 (or a mark) is UTF-8; anything else is the 8-bit code page
    // older versions wrote.
    AEnc = file.Encoding == TTextEncoding::teWindows1252 ? TTbEncoding::teWindows1252 : TTbEncoding::teUtf8;
    TMemIniFile ini;
    ini.SetText(file.Text);

    QString installDefault;
    for (const QString &section : ini.ReadSections()) {
        if (section.startsWith(kInstallPrefix, Qt::CaseInsensitive)) {
            const QString id = section.mid(kInstallPrefix.size());
            if (!id.isEmpty())
                installDefault = ReadInstallDefault(ATbApp + kInstallsIni, id);
            break;
        }
    }

    for (int n = 0; n < kMaxProfileSections; ++n) {
        const QString section = QStringLiteral("Profile") + QString::number(n);
        if (!ini.SectionExists(section))
            continue;
        QString name = ini.ReadString(section, kNameKey, QString()).trimmed();
        if (name.isEmpty())
            name = kDefaultName;
        const QString path = PathOfValue(ini.ReadString(section, kPathKey, QString()), file.Encoding);
        const bool relative = ini.ReadBool(section, kIsRelativeKey, true);
        const bool isDefault = ini.ReadBool(section, kDefaultKey, false);
        // An empty Path would make the Thunderbird folder itself a profile.
        if (WithoutTrailingSlashes(path).isEmpty())
            continue;
        const QString full = WithoutTrailingSlashes(relative ? ATbApp + path : path);
        if (!full.startsWith(QLatin1Char('/')) || !XlDirectoryExists(full, true) || AList.IsInList(name))
            continue;
        AList.AddProfile(name, path, full, relative, isDefault, section);
    }
    if (AList.Count() == 0)
        return false;
    if (!installDefault.isEmpty())
        AList.SetDefaultFromPath(installDefault);
    AList.DefaultProfile();
    return true;
}

bool UpdateProfilesIni(const QString &ATbApp, TTbEncoding AEnc, TMailProfile &AProfile, const QString &ANewDir,
                       QString &AErrText, QString *AFailedFile)
{
    AErrText.clear();
    auto failText = [&](const QString &AFile, const QString &AReason) {
        AErrText = AReason;
        if (AFailedFile)
            *AFailedFile = AFile;
        return false;
    };
    auto fail = [&](const QString &AFile, uint32_t ACode) { return failText(AFile, FileErrorText(ACode)); };
    // Nothing is written when the text does not fit the file's encoding.
    auto write = [&](const QString &AFile, const QString &AText, TTextEncoding AEncoding) {
        QByteArray bytes;
        QChar bad;
        if (!EncodeIniText(AText, AEncoding, bytes, bad))
            return failText(AFile, GuardedFormat(Tr("The file is written in the Windows-1252 character set, which "
                                                    "has no \"%s\"; it was left unchanged."),
                                                 QString(bad)));
        if (const uint32_t code = WriteFileAtomically(AFile, bytes); code != ERROR_SUCCESS)
            return fail(AFile, code);
        return true;
    };
    const QString newDir = WithoutTrailingSlashes(ANewDir);
    QStringList oldPaths{AProfile.Path};

    QString rel = RelativePathTo(WithoutTrailingSlashes(ATbApp), newDir);
    // The Thunderbird folder itself is no profile folder below it.
    if (rel.isEmpty())
        rel = newDir;
    AProfile.FullPath = newDir;
    AProfile.Path = WithoutTrailingSlashes(rel);
    AProfile.Relative = AProfile.Path != AProfile.FullPath;

    const QString profilesIni = ATbApp + kProfilesIni;
    TIniFileText profiles;
    if (const uint32_t code = ReadIniFileText(profilesIni, profiles); code != ERROR_SUCCESS)
        return fail(profilesIni, code);
    TIniLines ini(profiles.Text);
    const QString section = ProfileSectionFor(ini, AProfile);
    AProfile.Section = section;
    // Bytes that are plain ASCII read the same either way: then the file
    // keeps the code page it was last read with.
    TTextEncoding encoding = profiles.Encoding;
    if (AEnc == TTbEncoding::teWindows1252 && encoding == TTextEncoding::teUtf8 && IsAscii(profiles.Text))
        encoding = TTextEncoding::teWindows1252;
    QString current;
    if (ini.ReadValue(section, kPathKey, current))
        oldPaths.append(PathOfValue(current, profiles.Encoding));

    // The entry names the profile already unless it is new; its spelling
    // is Thunderbird's. A new entry gets every key written out.
    const bool existed = ini.HasSection(section);
    if (!existed)
        ini.WriteValue(section, kNameKey, AProfile.ProfileName);
    ini.WriteValue(section, kIsRelativeKey, AProfile.Relative ? QStringLiteral("1") : QStringLiteral("0"),
                   existed ? QStringLiteral("1") : QString());
    ini.WriteValue(section, kPathKey, ValueOfPath(AProfile.Path, encoding));
    // An installation whose default was this profile must still find it.
    RepointDefaults(ini, encoding, oldPaths, AProfile.Path,
                    [](const QString &ASection) { return ASection.startsWith(kInstallPrefix, Qt::CaseInsensitive); });

    if (ini.Changed() && !write(profilesIni, ini.Text(), encoding))
        return false;

    const QString installsIni = ATbApp + kInstallsIni;
    TIniFileText installs;
    const uint32_t code = ReadIniFileText(installsIni, installs);
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        return true;
    if (code != ERROR_SUCCESS)
        return fail(installsIni, code);
    TIniLines inst(installs.Text);
    RepointDefaults(inst, installs.Encoding, oldPaths, AProfile.Path, [](const QString &) { return true; });
    return !inst.Changed() || write(installsIni, inst.Text(), installs.Encoding);
}

} // namespace vl::MvMain
