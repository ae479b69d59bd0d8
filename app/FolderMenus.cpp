#include "app/FolderMenus.h"

#include "core/ShellUtils.h"
#include "engine/WinExecute.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"

namespace vl {

namespace {

using namespace Qt::StringLiterals;

// The marks that tell Velkor's files from the user's: a key of the service
// menu, a comment line of the scripts.
constexpr QByteArrayView kDesktopMark = "X-Velkor-FolderMenu=true";
constexpr QByteArrayView kScriptMark = "# velkor-folder-menu";

// No entry file of ours is larger; a larger file is not read at all.
constexpr int64_t kMaxEntrySize = 64 * 1024;

QString NautilusScriptsFolder()
{
    return XdgDataHome() + u"/nautilus/scripts"_s;
}

QString NemoScriptsFolder()
{
    return XdgDataHome() + u"/nemo/scripts"_s;
}

// The label as a file name: the menu shows it, so it stays readable; "/"
// cannot occur in a name and a leading "." would hide the file.
QString ScriptName(const QString &ALabel)
{
    QString name = ALabel;
    name.replace(u'/', u'-');
    name.replace(QChar(0), u'-');
    while (name.startsWith(u'.') || name.startsWith(u' '))
        name.remove(0, 1);
    return name.trimmed().isEmpty() ? u"Velkor"_s : name;
}

// A regular file (not a link) holding AMark as one of its lines.
bool IsMarkedFile(const QString &APath, QByteArrayView AMark)
{
    TStatInfo st;
    if (StatPath(APath, false, st) != 0 || !st.IsRegular() || st.Size > kMaxEntrySize)
        return false;
    QByteArray data;
    if (ReadFileBytes(APath, data) != 0)
        return false;
    for (QByteArrayView line : data.split('\n'))
        if (line == AMark)
            return true;
    return false;
}

// Writes an executable entry file unless a file of the user's is in the way.
void WriteEntry(const QString &APath, const QByteArray &AData, QByteArrayView AMark)
{
    if (AData.isEmpty())
        return;
    if (PathExists(APath, false) && !IsMarkedFile(APath, AMark))
        return;
    const QString folder = APath.left(APath.lastIndexOf(u'/'));
    if (MakeDirs(folder) != 0)
        return;
    WriteFileAtomically(APath, AData, 0755);
}

void RemoveMarkedScripts(const QString &AFolder)
{
    std::vector<TDirEntry> entries;
    if (ListDirectory(AFolder, entries) != 0)
        return;
    for (const TDirEntry &entry : entries) {
        const QString path = AFolder + u'/' + entry.Name;
        if (IsMarkedFile(path, kScriptMark))
            RemoveFile(path);
    }
}

} // namespace

QString KdeServiceMenuFile()
{
    return XdgDataHome() + u"/kio/servicemenus/velkor-backup-folder.desktop"_s;
}

QString NautilusScriptFile(const QString &ALabel)
{
    return NautilusScriptsFolder() + u'/' + ScriptName(ALabel);
}

QString NemoScriptFile(const QString &ALabel)
{
    return NemoScriptsFolder() + u'/' + ScriptName(ALabel);
}

QByteArray KdeServiceMenu(const QString &AExe, const QString &ALabel)
{
    if (AExe.isEmpty() || HasEscapedBytes(AExe) || HasEscapedBytes(ALabel))
        return {};
    // "%f": one folder per start, as the command takes one.
    const QString exec = EscapeDesktopValue(DesktopExecWord(AExe) + u" /hide /dir:%f"_s);
    QString text = u"[Desktop Entry]\n"
                   u"Type=Application\n"
                   u"Name=Velkor\n"
                   u"Icon=velkor\n"
                   u"MimeType=inode/directory;\n"
                   u"Actions=backupFolder;\n"
                   u"X-KDE-Priority=TopLevel\n"_s;
    // KDE drops an application entry without a command of its own.
    text += u"Exec="_s + exec + u'\n';
    text += QString::fromLatin1(kDesktopMark) + u'\n';
    text += u"\n[Desktop Action backupFolder]\n"_s;
    text += u"Name="_s + EscapeDesktopValue(ALabel) + u'\n';
    text += u"Icon=velkor\n"_s;
    text += u"Exec="_s + exec + u'\n';
    return text.toUtf8();
}

QByteArray FolderMenuScript(const QString &AExe)
{
    QByteArray text = "#!/bin/sh\n";
    text += kScriptMark;
    text += "\n"
            "# Velkor's folder context-menu entry, removed again when the preference\n"
            "# is cleared: backs up each chosen folder with the default backup task.\n"
            "# The file manager passes the chosen items as arguments (names relative\n"
            "# to the current folder, or full paths).\n"
            "program=";
    text += ShellQuote(EncodeFileName(AExe));
    text += "\n"
            "for item in \"$@\"; do\n"
            "  case $item in\n"
            "    /*) ;;\n"
            "    *) item=$PWD/$item ;;\n"
            "  esac\n"
            "  if [ -d \"$item\" ]; then\n"
            "    \"$program\" /hide \"/dir:$item\"\n"
            "  fi\n"
            "done\n";
    return text;
}

void WriteFolderMenus(const QString &AExe, const QString &ALabel)
{
    // Scripts written under an earlier label would stay in the menu.
    RemoveFolderMenus();
    WriteEntry(KdeServiceMenuFile(), KdeServiceMenu(AExe, ALabel), kDesktopMark);
    const QByteArray script = FolderMenuScript(AExe);
    WriteEntry(NautilusScriptFile(ALabel), script, kScriptMark);
    WriteEntry(NemoScriptFile(ALabel), script, kScriptMark);
}

void RemoveFolderMenus()
{
    if (IsMarkedFile(KdeServiceMenuFile(), kDesktopMark))
        RemoveFile(KdeServiceMenuFile());
    RemoveMarkedScripts(NautilusScriptsFolder());
    RemoveMarkedScripts(NemoScriptsFolder());
}

} // namespace vl
