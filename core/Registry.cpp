/*
 * Keeps registry-like keys and values in one INI file per root. Each read or write loads the file
 * afresh, and a change is made in memory and then saved as a whole, so nothing is cached between
 * calls. Paths and names are normalised on the way in, so that different spellings of a key reach
 * the same section.
 */
#include "core/Registry.h"

#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/PathUtils.h"
#include "platform/FileSystem.h"
#include "platform/XdgDirs.h"


namespace vl {

namespace {

const QChar kKeySep = QLatin1Char('\\');

// Strips separators at both ends only: "\Software\Velkor6\" becomes "Software\Velkor6". A path
// made of nothing but separators becomes empty, which the writing and key functions refuse.
QString Section(const QString &Key)
{
    QString k = Key;
    while (k.startsWith(kKeySep))
        k.remove(0, 1);
    while (k.endsWith(kKeySep))
        k.chop(1);
    return k;
}

QString ValueName(const QString &Name)
{
    return Name.isEmpty() ? QStringLiteral("@") : Name;
}

TMemIniFile Load(TRegistryRoot Root)
{
    try {
        return TMemIniFile(RegistryFileName(Root));
    } catch (const Exception &) {
        // This object carries no file name, and Save tells a failed load by that. Giving it the
        // name would let the next write replace the unread file with almost nothing.
        TMemIniFile empty;
        return empty;
    }
}

bool Save(TRegistryRoot Root, TMemIniFile &Ini)
{
    const QString name = RegistryFileName(Root);
    if (Ini.FileName() != name)
        return false; // the file existed but could not be read: never overwrite it
    // The folder may not exist before the first write; 0 means success.
    if (MakeDirs(ParentDirectory(name)) != 0)
        return false;
    // The machine-wide file is read by every account; it holds no secrets.
    Ini.SetOwnerOnly(Root != TRegistryRoot::rrLocalMachine);
    try {
        Ini.UpdateFile();
        return true;
    } catch (const Exception &) {
        return false;
    }
}

// The separator is part of the prefix, so "Software\Velkor60" is not taken for a subkey of
// "Software\Velkor6", while "Software\Velkor6\View" is.
bool IsKeyOrSubkey(const QString &Section, const QString &Key)
{
    return Section.compare(Key, Qt::CaseInsensitive) == 0
           || Section.startsWith(Key + kKeySep, Qt::CaseInsensitive);
}

} // namespace

QString RegistryFileName(TRegistryRoot Root)
{
    if (Root == TRegistryRoot::rrLocalMachine) {
        // Looked up on each call; a variable that is set but empty counts as not set.
        const QString over = qEnvironmentVariable("VELKOR_MACHINE_REGISTRY");
        return over.isEmpty() ? QStringLiteral("/etc/velkor/registry.ini") : over;
    }
    return JoinPath(XdgConfigHome(), QStringLiteral("velkor-registry.ini"));
}

bool RegistryKeyExists(TRegistryRoot Root, const QString &Key)
{
    const QString key = Section(Key);
    if (key.isEmpty())
        return false;
    // A parent needs no section of its own: with only "A\B" in the file, "A" exists as well.
    const QStringList sections = Load(Root).ReadSections();
    for (const QString &s : sections)
        if (IsKeyOrSubkey(s, key))
            return true;
    return false;
}

bool RegistryValueExists(TRegistryRoot Root, const QString &Key, const QString &Name)
{
    return Load(Root).ValueExists(Section(Key), ValueName(Name));
}

QString ReadRegistryString(TRegistryRoot Root, const QString &Key, const QString &Name, const QString &Default)
{
    return Load(Root).ReadString(Section(Key), ValueName(Name), Default);
}

int ReadRegistryInteger(TRegistryRoot Root, const QString &Key, const QString &Name, int Default)
{
    return Load(Root).ReadInteger(Section(Key), ValueName(Name), Default);
}

bool WriteRegistryString(TRegistryRoot Root, const QString &Key, const QString &Name, const QString &Value)
{
    const QString key = Section(Key);
    if (key.isEmpty())
        return false;
    TMemIniFile ini = Load(Root);
    ini.WriteString(key, ValueName(Name), Value);
    return Save(Root, ini);
}

bool WriteRegistryInteger(TRegistryRoot Root, const QString &Key, const QString &Name, int Value)
{
    return WriteRegistryString(Root, Key, Name, QString::number(Value));
}

bool DeleteRegistryValue(TRegistryRoot Root, const QString &Key, const QString &Name)
{
    TMemIniFile ini = Load(Root);
    const QString key = Section(Key);
    // A missing value is success without a save, so this works even where the file cannot be
    // written.
    if (!ini.ValueExists(key, ValueName(Name)))
        return true;
    ini.DeleteKey(key, ValueName(Name));
    return Save(Root, ini);
}

bool DeleteRegistryKey(TRegistryRoot Root, const QString &Key)
{
    const QString key = Section(Key);
    if (key.isEmpty())
        return false;
    TMemIniFile ini = Load(Root);
    bool changed = false;
    // The names are a separate list, so erasing sections from ini does not disturb the loop.
    const QStringList sections = ini.ReadSections();
    for (const QString &s : sections)
        if (IsKeyOrSubkey(s, key)) {
            ini.EraseSection(s);
            changed = true;
        }
    return !changed || Save(Root, ini);
}

} // namespace vl
