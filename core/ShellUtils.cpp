/*
 * Maps Windows-style shell calls onto Linux: folder numbers and ids become XDG or system paths,
 * shortcuts become desktop entry files, and copy, move and delete requests run directly on the
 * file system. Shortcut text passes through layers that must mirror each other: writing quotes
 * each argument, doubles "%" and then escapes the whole value, while reading unescapes the value
 * and then splits it. Tray functions only fill in a request and hand it to the one installed
 * service pointer, the sole state here that changes between calls. The item operations meet in
 * ItemOperation, which returns a plain error number that HResultFromError wraps where a caller
 * expects an HRESULT.
 */
#include "core/ShellUtils.h"

#include "platform/AtomicFile.h"

#include "core/DirUtils.h"
#include "core/FileStream.h"
#include "core/FileUtils.h"
#include "core/PathUtils.h"
#include "core/ProgramEnv.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/File.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Shell.h"
#include "platform/SysErrors.h"
#include "platform/System.h"

#include <QHash>

#include <vector>

namespace vl {

// Only the low 16 bits of the number survive, but any non-zero input still gives a negative
// result. Error 87 (0x57), for example, becomes 0x80070057, which is the same value as
// E_INVALIDARG.
HRESULT HResultFromError(uint32_t Code)
{
    return Code == 0 ? S_OK : HRESULT(0x80070000u | (Code & 0xFFFFu));
}

// ---------------------------------------------------------------------------
// Folders

QString ShellFolderPath(int Csidl)
{
    // An empty result can mean an unknown number or a folder that has no path for this user, so
    // callers have to test for it before they join a name to it.
    switch (Csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return XdgUserDir(TXdgUserDir::Desktop);
    case CSIDL_PERSONAL:
        return XdgUserDir(TXdgUserDir::Documents);
    case CSIDL_STARTUP:
        return AutostartDirectory();
    case CSIDL_MYMUSIC:
        return XdgUserDir(TXdgUserDir::Music);
    case CSIDL_MYVIDEO:
        return XdgUserDir(TXdgUserDir::Videos);
    case CSIDL_MYPICTURES:
        return XdgUserDir(TXdgUserDir::Pictures);
    case CSIDL_APPDATA:
        return XdgConfigHome();
    case CSIDL_LOCAL_APPDATA:
        return XdgDataHome();
    case CSIDL_COMMON_APPDATA:
        return QStringLiteral("/var/lib");
    case CSIDL_SYSTEM:
        return SystemDirectory();
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILESX86:
    case CSIDL_PROGRAM_FILES_COMMON:
    case CSIDL_PROGRAM_FILES_COMMONX86:
        return ProgramFilesDirectory();
    case CSIDL_PROFILE:
        return UserProfileDirectory();
    default: // CSIDL_FAVORITES and everything without a Linux counterpart
        return QString();
    }
}

QString DesktopShortcutFolder(QString &AError)
{
    AError.clear();
    const QString failed = Tr("Error creating desktop shortcut!") + QStringLiteral("\r\n");
    const QString desktop = ShellFolderPath(CSIDL_DESKTOPDIRECTORY);
    // Tested before MakeDirs, so that a switched-off folder gets its own message instead of a
    // system error about an empty path.
    if (desktop.isEmpty()) {
        AError = failed + Tr("There is no desktop folder (it is switched off in the user folder settings).");
        return QString();
    }
    // Creating the folder here lets the caller write the shortcut at once. The error number is
    // wrapped as an HRESULT before its text is looked up, so SystemErrorText receives the
    // 0x8007xxxx form.
    if (const uint32_t code = MakeDirs(desktop)) {
        AError = failed + SystemErrorText(uint32_t(HResultFromError(code)));
        return QString();
    }
    return desktop;
}

// Translates the id to a CSIDL number and lets ShellFolderPath find the path, so both lookups
// agree on every folder they share. An id that is not in the table gives an empty path.
QString KnownFolderPath(const QUuid &FolderId)
{
    // Downloads has no CSIDL number in the header, so it cannot go through the table below.
    if (FolderId == FOLDERID_Downloads)
        return XdgUserDir(TXdgUserDir::Download);
    static const struct {
        QUuid Id;
        int Csidl;
    } map[] = {
        {FOLDERID_Desktop, CSIDL_DESKTOP},         {FOLDERID_Documents, CSIDL_PERSONAL},
        {FOLDERID_Music, CSIDL_MYMUSIC},           {FOLDERID_Pictures, CSIDL_MYPICTURES},
        {FOLDERID_Videos, CSIDL_MYVIDEO},          {FOLDERID_RoamingAppData, CSIDL_APPDATA},
        {FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA}, {FOLDERID_Profile, CSIDL_PROFILE},
        {FOLDERID_ProgramData, CSIDL_COMMON_APPDATA}, {FOLDERID_ProgramFiles, CSIDL_PROGRAM_FILES},
        {FOLDERID_Startup, CSIDL_STARTUP},
    };
    for (const auto &entry : map)
        if (entry.Id == FolderId)
            return ShellFolderPath(entry.Csidl);
    return QString();
}

QString ProgramFilesFolder(uint8_t Kind)
{
    return Kind <= 5 ? ShellFolderPath(CSIDL_PROGRAM_FILES) : QString();
}

void NotifyShellOfChanges()
{
}

void GetTaskbarPos(int &Edge, QRect &Rect)
{
    Edge = -1;
    Rect = QRect();
}

bool GetLibraryFolders(const QString & /*LibraryName*/, QStringList & /*List*/)
{
    return false;
}

// The tests run from cheap to costly: file status first, then the extension, then the execute
// bits, and the content only for what is left. A file that cannot be opened or read counts as
// ekNone.
int GetExeKind(const QString &FileName)
{
    TStatInfo st;
    if (FileName.isEmpty() || StatPath(FileName, true, st) != 0 || !st.IsRegular())
        return ekNone;
    // Comes before the execute-bit test so that a shortcut without execute bits is still
    // recognised. The regular-file test above already keeps out a folder whose name ends in
    // ".desktop".
    if (ExtensionOf(FileName).compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0)
        return ekShellLink;
    if (!(st.Mode & 0111))
        return ekNone;
    TFile file;
    char head[4] = {};
    int64_t done = 0;
    if (file.Open(FileName, TFile::faRead) != 0 || file.Read(head, sizeof head, done) != 0)
        return ekNone;
    // Built from the bytes really read, so a file of two bytes can still match "#!", while the ELF
    // comparison needs all four.
    const QByteArray magic(head, int(done));
    // The literal is split after \x7f because the E of "ELF" is a hex digit and would otherwise be
    // read as part of the escape.
    return magic == "\x7f" "ELF" || magic.startsWith("#!") ? ekConsoleProgram : ekNone;
}

bool IsConsoleProgram(const QString &FileName)
{
    return GetExeKind(FileName) == ekConsoleProgram;
}

// ---------------------------------------------------------------------------
// Shortcuts

// Command-line text -> arguments (see the header).
QStringList SplitLinkArguments(const QString &s)
{
    QStringList args;
    QString current;
    // Set by an opening quote as well as by a character, which is how '' or "" yields an empty
    // argument while a run of blanks yields none.
    bool inToken = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (inToken)
                args << current;
            current.clear();
            inToken = false;
            continue;
        }
        inToken = true;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text is added to the current argument without ending it, so a"b c"d is the
            // single argument ab cd. An unclosed quote runs to the end of the text. The loop stops
            // on the closing quote, which the outer loop then steps over.
            for (++i; i < s.size() && s[i] != c; ++i) {
                // Only double quotes honour the backslash; between single quotes it is an ordinary
                // character. QuoteArgument writes double quotes, so its escapes are undone here.
                if (c == QLatin1Char('"') && s[i] == QLatin1Char('\\') && i + 1 < s.size())
                    ++i;
                current += s[i];
            }
        } else if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            // A backslash that is the last character has nothing to escape, fails the test above
            // and is kept as itself.
            current += s[++i];
        } else {
            current += c;
        }
    }
    if (inToken)
        args << current;
    return args;
}

namespace {

// The characters after which an argument must be quoted in Exec (and, in
// our command-line form, in general).
bool NeedsQuotes(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    // An empty argument must be written as "" or it would vanish between the blanks when the text
    // is split again.
    if (arg.isEmpty())
        return true;
    for (QChar c : arg)
        if (reserved.contains(c))
            return true;
    return false;
}

// Inside double quotes only these four characters get a backslash; the other reserved ones, such
// as blanks and single quotes, are protected by the quotes alone. The argument a $b becomes "a
// \$b", and a plain word like file.txt is returned unchanged.
QString QuoteArgument(const QString &arg)
{
    if (!NeedsQuotes(arg))
        return arg;
    QString quoted = QStringLiteral("\"");
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

} // namespace

// Quoting each argument before joining makes a blank between arguments distinct from a blank
// inside one: the arguments a and b c give a "b c".
QString JoinLinkArguments(const QStringList &args)
{
    QStringList quoted;
    for (const QString &arg : args)
        quoted << QuoteArgument(arg);
    return quoted.join(QLatin1Char(' '));
}

// "%" introduces field codes in Exec but is not a reserved character for quoting, so 50% becomes
// 50%% without quotes. SplitExec halves it again both inside and outside quotes.
QString DesktopExecWord(const QString &arg)
{
    return QuoteArgument(arg).replace(QLatin1Char('%'), QLatin1String("%%"));
}

// Applied to a complete value, after any Exec quoting, so the backslashes that QuoteArgument added
// are themselves doubled. The argument a\b is first quoted as "a\\b" and then stored as "a\\\\b".
// Line breaks have to be escaped because ParseDesktopEntry takes one key per line.
QString EscapeDesktopValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char(' ') && i == 0) // leading blanks are trimmed otherwise
            out += QLatin1String("\\s");
        else
            out += c;
    }
    return out;
}

namespace {

// Undoes the value escapes; an unknown escape stays as it is (the Exec
// quoting reads it next).
QString UnescapeValue(const QString &value)
{
    // One pass from left to right, so each backslash is used up once: the stored text \\n gives a
    // backslash and the letter n, not a line break, which a series of replacements could get
    // wrong.
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // An ordinary character, or a backslash at the very end that has nothing after it to
        // escape.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += QLatin1Char('\\') + QString(next);
    }
    return out;
}

// The arguments of an (unescaped) Exec value: quotes undone, "%%" gives
// "%", field codes (which stand for files the desktop would pass) dropped,
// and an argument that was only a field code dropped with it.
QStringList SplitExec(const QString &exec)
{
    QStringList args;
    QString current;
    bool inToken = false;
    // True while the current argument consists of field codes alone. This drops %f entirely, turns
    // --file=%f into --file=, and still keeps "" as a real empty argument.
    bool bareFieldCode = false;
    // At a '%': appends "%" for "%%", else drops the field code; false for
    // a field code.
    auto percent = [&](qsizetype &i) {
        const bool literal = i + 1 < exec.size() && exec[i + 1] == QLatin1Char('%');
        if (literal)
            current += QLatin1Char('%');
        // Steps over the second "%" or the letter of the field code. A "%" followed by anything
        // else is dropped by itself, and the next character is read normally.
        if (literal || (i + 1 < exec.size() && exec[i + 1].isLetter()))
            ++i;
        return literal;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inToken && !bareFieldCode)
                args << current;
            current.clear();
            inToken = bareFieldCode = false;
        } else if (c == QLatin1Char('"')) {
            inToken = true;
            bareFieldCode = false;
            // Quotes join onto the text around them, as in SplitLinkArguments, but here a
            // backslash escapes only inside double quotes and single quotes have no meaning.
            for (++i; i < exec.size() && exec[i] != QLatin1Char('"'); ++i) {
                if (exec[i] == QLatin1Char('%'))
                    percent(i);
                else if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size())
                    current += exec[++i];
                else
                    current += exec[i];
            }
        } else if (c == QLatin1Char('%')) {
            const bool first = !inToken;
            inToken = true;
            // percent(i) has to come first in the condition because it also advances i and appends
            // a literal "%". The argument stays a bare field code only if it began with one or has
            // held nothing else, so %f%u is dropped as a whole, while %%%f keeps its "%".
            bareFieldCode = !percent(i) && (first || bareFieldCode);
        } else {
            inToken = true;
            bareFieldCode = false;
            current += c;
        }
    }
    if (inToken && !bareFieldCode)
        args << current;
    return args;
}

// Accepts the bare name, which CreateShellLink writes, and any path that ends in it, so
// /usr/bin/pkexec counts but mypkexec does not.
bool IsPkexec(const QString &program)
{
    return program == QLatin1String("pkexec") || program.endsWith(QLatin1String("/pkexec"));
}

// The [Desktop Entry] group: key -> raw value (first occurrence).
bool ParseDesktopEntry(const QString &text, QHash<QString, QString> &keys)
{
    bool found = false, inGroup = false;
    for (const QString &rawLine : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of files with CRLF line ends.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header switches collection off, so keys of additional groups, such
            // as an action's own Exec, cannot replace those of the main entry.
            inGroup = line == QLatin1String("[Desktop Entry]");
            found = found || inGroup;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Splits at the first "=", so a value may contain more of them; a line that starts with
        // "=" has no key and is skipped. A localised key such as Name[de] is stored under that
        // full name and does not clash with Name.
        if (inGroup && eq > 0) {
            const QString key = line.left(eq).trimmed();
            if (!keys.contains(key))
                keys.insert(key, line.mid(eq + 1).trimmed());
        }
    }
    return found;
}

} // namespace

HRESULT CreateShellLink(const QString &LinkName, const QString &Target, const QString &IconFile,
                        const QString &Arguments, const QString &WorkDir, const QString &Description,
                        int /*IconIndex*/, bool RunAsAdmin)
{
    if (LinkName.isEmpty() || Target.isEmpty())
        return E_INVALIDARG;
    // A desktop entry is UTF-8 text: names that are not cannot be stored.
    for (const QString *text : {&Target, &IconFile, &Arguments, &WorkDir, &Description})
        if (HasEscapedBytes(*text))
            return E_INVALIDARG;
    QString name = StripExtension(LastPathElement(LinkName));
    // The link's own file name may hold bytes that are not UTF-8. Only the displayed name then
    // falls back to the target's; the file is still written under LinkName.
    if (HasEscapedBytes(name) || name.isEmpty())
        name = LastPathElement(Target);

    QStringList exec;
    if (RunAsAdmin)
        exec << QStringLiteral("pkexec");
    // Splits the caller's text into arguments so that each can be quoted again in the Exec form.
    // Target stays one element and is never split, so a path with blanks needs no quotes from the
    // caller.
    exec << Target << SplitLinkArguments(Arguments);
    QStringList execArgs;
    for (const QString &arg : exec)
        execArgs << DesktopExecWord(arg);

    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + EscapeDesktopValue(name) + QLatin1Char('\n');
    // The words are joined before the value escapes are applied, the reverse of the order used in
    // ReadShellLinkEx. Target /opt/a b with arguments x% is stored as Exec="/opt/a b" x%%.
    text += QStringLiteral("Exec=") + EscapeDesktopValue(execArgs.join(QLatin1Char(' '))) + QLatin1Char('\n');
    if (!WorkDir.isEmpty())
        text += QStringLiteral("Path=") + EscapeDesktopValue(WorkDir) + QLatin1Char('\n');
    if (!IconFile.isEmpty())
        text += QStringLiteral("Icon=") + EscapeDesktopValue(IconFile) + QLatin1Char('\n');
    if (!Description.isEmpty())
        text += QStringLiteral("Comment=") + EscapeDesktopValue(Description) + QLatin1Char('\n');
    return HResultFromError(WriteFileAtomically(LinkName, text.toUtf8(), 0777));
}

HRESULT CreateShellLinkSimple(const QString &LinkName, const QString &Target, const QString &Arguments,
                              const QString &WorkDir, const QString &Description, bool RunAsAdmin)
{
    return CreateShellLink(LinkName, Target, Target, Arguments, WorkDir, Description, 0, RunAsAdmin);
}

HRESULT ReadShellLinkEx(const QString &LinkName, QString &Target, QString &Arguments, QString &WorkDir,
                        QString &Description, bool &RunAsAdmin, QString *IconFile)
{
    // Cleared before anything can fail, and filled only after the last check, so each failing
    // return leaves the outputs empty and RunAsAdmin false.
    Target.clear();
    Arguments.clear();
    WorkDir.clear();
    Description.clear();
    RunAsAdmin = false;
    if (IconFile)
        IconFile->clear();

    TStatInfo st;
    // This value is positive, unlike the failure codes below, so success has to be tested by
    // comparing with S_OK, as ReadShellLink does, and not by sign.
    if (LinkName.isEmpty() || !PathExists(LinkName, true))
        return 2;
    uint32_t code = StatPath(LinkName, true, st);
    // A folder or a device can exist under the name too; it is turned down before it is opened.
    if (code == 0 && !st.IsRegular())
        code = ERROR_ACCESS_DENIED;
    // Checked before the buffer is allocated, which bounds the memory used. A file of exactly 1
    // MiB is still read.
    if (code == 0 && st.Size > 1024 * 1024)
        return E_FAIL; // no desktop entry is that large
    QByteArray data(qsizetype(st.Size), Qt::Uninitialized);
    TFile file;
    int64_t done = 0;
    if (code == 0 && (code = file.Open(LinkName, TFile::faRead)) == 0)
        code = file.Read(data.data(), data.size(), done);
    if (code != 0)
        return HResultFromError(code);
    // The read may deliver fewer bytes than the size reported earlier, and the rest of the buffer
    // is uninitialised.
    data.truncate(qsizetype(done));

    QHash<QString, QString> keys;
    if (!ParseDesktopEntry(QString::fromUtf8(data), keys) || keys.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return E_FAIL;
    // A missing Exec key gives an empty value, hence an empty list, and ends in E_FAIL below.
    QStringList exec = SplitExec(UnescapeValue(keys.value(QStringLiteral("Exec"))));
    // More than one word is required so that a shortcut to pkexec itself keeps it as the target
    // instead of losing its only word.
    const bool admin = exec.size() > 1 && IsPkexec(exec.first());
    if (admin)
        exec.removeFirst();
    if (exec.isEmpty() || exec.first().isEmpty())
        return E_FAIL;

    RunAsAdmin = admin;
    // takeFirst removes the target from the list, so it must run before the remaining words are
    // joined as the arguments.
    Target = exec.takeFirst();
    Arguments = JoinLinkArguments(exec);
    WorkDir = UnescapeValue(keys.value(QStringLiteral("Path")));
    Description = UnescapeValue(keys.value(QStringLiteral("Comment")));
    if (IconFile)
        *IconFile = UnescapeValue(keys.value(QStringLiteral("Icon")));
    return S_OK;
}

bool ReadShellLink(const QString &LinkName, QString &Target, QString &Arguments, QString &WorkDir,
                   QString &Description)
{
    bool runAsAdmin = false;
    return ReadShellLinkEx(LinkName, Target, Arguments, WorkDir, Description, runAsAdmin) == S_OK;
}

// ---------------------------------------------------------------------------
// Notification-area icons

namespace {

// Stands in while no service is installed, so the tray functions can call TrayIconService()
// without testing for null.
class TNullTrayIcon : public ITrayIcon {
public:
    bool AddIcon(const TTrayIconRequest &) override { return false; }
    bool ModifyIcon(const TTrayIconRequest &) override { return false; }
    bool DeleteIcon(TWindowHandle, uint32_t) override { return false; }
};

TNullTrayIcon NullTrayIcon;
// Not owned. The installed object has to outlive its use here, or be taken out with
// SetTrayIconService(nullptr) before it is destroyed.
ITrayIcon *InstalledTrayIcon = nullptr;

// Needs max of at least 1, because back() must not be called on an empty string. If the cut falls
// between the halves of a surrogate pair, the leading half goes too: a pair at units 126 and 127
// leaves 126 units for a limit of 127.
QString FitField(const QString &s, int max)
{
    if (s.size() <= max)
        return s;
    QString cut = s.left(max);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

TTrayIconRequest NewRequest(TWindowHandle Wnd, uint32_t ID)
{
    TTrayIconRequest r;
    r.Wnd = Wnd;
    r.ID = ID;
    return r;
}

// An empty tip leaves SetTip false, which means "keep the present tip". UpdateTrayIconImage relies
// on this, and it also means that an empty text cannot clear a tip.
void SetTip(TTrayIconRequest &r, const QString &Tip)
{
    if (!Tip.isEmpty()) {
        r.SetTip = true;
        r.Tip = FitField(Tip, kTrayTipMax);
    }
}

// The title decides: without one the balloon is not requested and its text is dropped.
void SetBalloon(TTrayIconRequest &r, const QString &Title, const QString &Text)
{
    if (!Title.isEmpty()) {
        r.ShowBalloon = true;
        r.BalloonTitle = FitField(Title, kTrayBalloonTitleMax);
        r.BalloonText = FitField(Text, kTrayBalloonTextMax);
    }
}

} // namespace

ITrayIcon &TrayIconService()
{
    return InstalledTrayIcon ? *InstalledTrayIcon : NullTrayIcon;
}

void SetTrayIconService(ITrayIcon *Service)
{
    InstalledTrayIcon = Service;
}

bool AddTrayIconEx(TWindowHandle Wnd, uint32_t ID, uint32_t CallbackMessage, TIconHandle Icon,
                   TIconHandle BalloonIcon, const QString &BalloonTitle, const QString &BalloonText,
                   const QString &Tip, bool Sound)
{
    TTrayIconRequest r = NewRequest(Wnd, ID);
    // Zero stands for "no callback message", so the field is left unmarked.
    if (CallbackMessage > 0) {
        r.SetCallback = true;
        r.CallbackMessage = CallbackMessage;
    }
    if (Icon != 0) {
        r.SetIcon = true;
        r.Icon = Icon;
    }
    r.BalloonIcon = BalloonIcon;
    // Either icon selects the user-icon style, even when BalloonIcon itself is 0. With an icon and
    // no sound the flags are 0x4 | 0x20 | 0x10 = 0x34; with neither icon but with sound they are
    // 0x1.
    r.BalloonFlags = (BalloonIcon != 0 || Icon != 0) ? (tbfUser | tbfLargeIcon) : tbfInfo;
    if (!Sound)
        r.BalloonFlags |= tbfNoSound;
    SetBalloon(r, BalloonTitle, BalloonText);
    SetTip(r, Tip);
    return TrayIconService().AddIcon(r);
}

bool AddTrayIcon(TWindowHandle Wnd, uint32_t ID, uint32_t CallbackMessage, TIconHandle Icon,
                 const QString &BalloonTitle, const QString &BalloonText, const QString &Tip, bool Sound)
{
    return AddTrayIconEx(Wnd, ID, CallbackMessage, Icon, 0, BalloonTitle, BalloonText, Tip, Sound);
}

// The request goes out even when the title is empty; it then marks no field as set and its flags
// stay 0.
bool ShowTrayBalloon(TWindowHandle Wnd, uint32_t ID, const QString &Title, const QString &Text, bool Sound)
{
    TTrayIconRequest r = NewRequest(Wnd, ID);
    SetBalloon(r, Title, Text);
    if (r.ShowBalloon)
        r.BalloonFlags = Sound ? uint32_t(tbfUser) : uint32_t(tbfUser | tbfNoSound);
    return TrayIconService().ModifyIcon(r);
}

// A zero Icon or an empty Tip leaves that part of the icon as it is, so either can be updated
// alone.
bool UpdateTrayIcon(TWindowHandle Wnd, uint32_t ID, TIconHandle Icon, const QString &Tip, bool Sound)
{
    TTrayIconRequest r = NewRequest(Wnd, ID);
    SetTip(r, Tip);
    if (Icon != 0) {
        r.SetIcon = true;
        r.Icon = Icon;
    }
    if (!Sound)
        r.BalloonFlags = tbfNoSound;
    return TrayIconService().ModifyIcon(r);
}

bool UpdateTrayIconImage(TWindowHandle Wnd, uint32_t ID, TIconHandle Icon, bool Sound)
{
    return UpdateTrayIcon(Wnd, ID, Icon, QString(), Sound);
}

bool DeleteTrayIcon(TWindowHandle Wnd, uint32_t ID)
{
    return TrayIconService().DeleteIcon(Wnd, ID);
}

// ---------------------------------------------------------------------------
// Item operations

namespace {

uint32_t CopyFileItem(const QString &source, const QString &dest)
{
    try {
        CopyFileWithAttributes(source, dest);
    } catch (const EExtFileStreamError &e) {
        // An exception without an error number is reported as access denied, since passing on its
        // 0 would read as success.
        return e.ErrorCode() ? uint32_t(e.ErrorCode()) : ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// A folder with its content; links are copied as links.
uint32_t CopyTree(const QString &source, const QString &dest)
{
    TStatInfo st;
    uint32_t code = MakeDir(dest);
    // A destination folder that already exists is merged into. If the name is taken by something
    // other than a folder, the original error is kept.
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
        code = StatPath(dest, true, st) == 0 && st.IsDir() ? ERROR_SUCCESS : code;
    std::vector<TDirEntry> entries;
    if (code == 0)
        code = ListDirectory(source, entries);
    for (const TDirEntry &entry : entries) {
        if (code != 0)
            break;
        const QString from = JoinPath(source, entry.Name);
        const QString to = JoinPath(dest, entry.Name);
        // Links are tested first and recreated with the target text they hold, so the copy does
        // not descend into folders they point to.
        if (entry.Stat.IsLink()) {
            QString target;
            code = ReadSymLink(from, target);
            if (code == 0)
                code = CreateSymLink(to, target);
        } else if (entry.Stat.IsDir()) {
            code = CopyTree(from, to);
        } else if (entry.Stat.IsRegular()) {
            code = CopyFileItem(from, to);
        } // devices, pipes and sockets are no data to copy
    }
    // The first failure ends the copy at every level, and what was copied before it stays in
    // place.
    return code;
}

uint32_t DeleteItem(const QString &name, uint32_t flags)
{
    // The Trash result is returned as it is; there is no fallback to permanent deletion.
    if (flags & FOF_ALLOWUNDO)
        return MoveToTrash(name);
    TStatInfo st;
    // Looks at the name itself without following a link, so a link to a folder is removed as a
    // link and the folder's content is left alone.
    if (const uint32_t code = StatPath(name, false, st))
        return code;
    if (!st.IsDir())
        return RemoveFile(name);
    // DeleteDirectoryTree reports only success or failure, so this one number stands for whatever
    // stopped it.
    return DeleteDirectoryTree(name, true) ? ERROR_SUCCESS : ERROR_DIR_NOT_EMPTY;
}

uint32_t CopyOrMoveItem(const QString &source, const QString &dest, bool copy)
{
    TStatInfo st, folder;
    // The copy flag doubles as "follow links": copying a link copies what it points to, whereas
    // moving one moves the link itself. Links found deeper inside a copied folder are handled by
    // CopyTree and stay links.
    if (const uint32_t code = StatPath(source, copy, st))
        return code;
    // Only the last path element may be new. Missing parent folders are not created for the
    // caller.
    if (StatPath(ParentDirectory(dest), true, folder) != 0 || !folder.IsDir())
        return ERROR_PATH_NOT_FOUND;
    if (copy)
        return st.IsDir() ? CopyTree(source, dest) : CopyFileItem(source, dest);
    // Folders and links have no copy-and-delete fallback here; the result of MoveNoReplace is
    // final.
    if (st.IsDir() || st.IsLink())
        return MoveNoReplace(source, dest);
    uint32_t code = RenameReplace(source, dest);
    // A rename cannot cross file systems, so the file is copied and the source removed only after
    // the copy succeeded. The assignment replaces the rename error with the copy's result. If the
    // removal fails, both files exist and its error is returned.
    if (code == ERROR_NOT_SAME_DEVICE && (code = CopyFileItem(source, dest)) == 0)
        code = RemoveFile(source);
    return code;
}

// One item: the error number.
uint32_t ItemOperation(const QString &Source, const QString &Dest, int Op, uint32_t Flags)
{
    // The delimiter has to go before any status call, because "link/" would resolve to the folder
    // behind the link.
    const QString source = WithoutTrailingDelimiter(Source);
    // An empty name and the root folder are refused for every operation, before anything is
    // touched.
    if (source.isEmpty() || source == QLatin1String("/"))
        return ERROR_INVALID_PARAMETER;
    if (Op == FO_DELETE)
        return DeleteItem(source, Flags);
    const QString dest = WithoutTrailingDelimiter(Dest);
    if (dest.isEmpty() || dest == QLatin1String("/"))
        return ERROR_INVALID_PARAMETER;
    // Every Op other than delete and copy is handled as a move, so FO_RENAME needs no branch of
    // its own.
    return CopyOrMoveItem(source, dest, Op == FO_COPY);
}

QStringList NameList(const QString &list)
{
    // Skipping empty parts absorbs the closing double #0 of such lists: a, #0, b, #0, #0 gives the
    // two names a and b.
    return list.split(QChar(0), Qt::SkipEmptyParts);
}

} // namespace

HRESULT ShellItemOperation(TWindowHandle /*Owner*/, const QString &Source, const QString &DestFile, int Op,
                           uint32_t Flags)
{
    return HResultFromError(ItemOperation(Source, DestFile, Op, Flags));
}

HRESULT ShellCopyItem(TWindowHandle Owner, const QString &Source, const QString &DestFile, bool Silent)
{
    // None of these flags is tested on the copy path, so Silent does not change the result.
    const uint32_t flags = Silent ? FOF_SILENT | FOF_NOCONFIRMATION | FOF_FILESONLY | FOF_SIMPLEPROGRESS | FOF_NOERRORUI
                                        | FOF_NO_CONNECTED_ELEMENTS | FOFX_EARLYFAILURE
                                  : FOF_FILESONLY | FOF_NO_CONNECTED_ELEMENTS;
    return ShellItemOperation(Owner, Source, DestFile, FO_COPY, flags);
}

namespace {

uint32_t DeleteItemFlags(bool ToRecycleBin, bool Silent)
{
    uint32_t flags = FOF_NO_CONNECTED_ELEMENTS;
    if (ToRecycleBin)
        flags |= FOF_ALLOWUNDO;
    if (Silent)
        flags |= FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI | FOFX_EARLYFAILURE;
    return flags;
}

uint32_t DeleteFilesFlags(bool ToRecycleBin, bool Silent)
{
    // FOF_MULTIDESTFILES has no effect on a deletion, since ShellFileOperation handles that before
    // it compares the two lists.
    uint32_t flags = FOF_MULTIDESTFILES | FOF_NO_CONNECTED_ELEMENTS;
    if (ToRecycleBin)
        flags |= FOF_ALLOWUNDO;
    if (Silent)
        flags |= FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    return flags;
}

} // namespace

HRESULT ShellDeleteFileItem(TWindowHandle Owner, const QString &FileName, bool ToRecycleBin, bool Silent)
{
    return ShellItemOperation(Owner, FileName, QString(), FO_DELETE, DeleteItemFlags(ToRecycleBin, Silent) | FOF_FILESONLY);
}

HRESULT ShellDeleteDirItem(TWindowHandle Owner, const QString &DirName, bool ToRecycleBin, bool Silent)
{
    // The added delimiter is stripped again by ItemOperation, so a link to a folder is still
    // deleted as a link.
    return ShellItemOperation(Owner, WithTrailingDelimiter(DirName), QString(), FO_DELETE,
                              DeleteItemFlags(ToRecycleBin, Silent));
}

uint32_t ShellFileOperation(TWindowHandle /*Owner*/, const QString &FromList, const QString &ToList,
                            const QString & /*ProgressTitle*/, int Func, uint32_t Flags)
{
    const QStringList from = NameList(FromList);
    const QStringList to = NameList(ToList);
    // The range test covers the known operations because FO_MOVE to FO_RENAME are the consecutive
    // numbers 1 to 4.
    if (from.isEmpty() || Func < FO_MOVE || Func > FO_RENAME)
        return ERROR_INVALID_PARAMETER;
    if (Func == FO_DELETE) {
        for (const QString &name : from)
            if (const uint32_t code = ItemOperation(name, QString(), Func, Flags))
                return code;
        return ERROR_SUCCESS;
    }
    if (to.isEmpty() || ((Flags & FOF_MULTIDESTFILES) && to.size() != from.size()))
        return ERROR_INVALID_PARAMETER;
    TStatInfo st;
    // Decided once, before the loop. Several sources without FOF_MULTIDESTFILES always mean a
    // folder, even one that does not exist, and then the first item fails with
    // ERROR_PATH_NOT_FOUND. With the flag, each destination is taken as the full new name, even if
    // a folder of that name exists.
    const bool intoFolder = !(Flags & FOF_MULTIDESTFILES)
                         && (from.size() > 1 || (StatPath(to.first(), true, st) == 0 && st.IsDir()));
    for (qsizetype i = 0; i < from.size(); ++i) {
        // Moving /a/x and /a/y to /b gives /b/x and /b/y. The source loses its trailing delimiter
        // first so that /a/x/ still yields the name x.
        const QString dest = !intoFolder ? to[(Flags & FOF_MULTIDESTFILES) ? i : 0]
                                         : JoinPath(WithoutTrailingDelimiter(to.first()),
                                                    LastPathElement(WithoutTrailingDelimiter(from[i])));
        // Items finished before a failure are not rolled back.
        if (const uint32_t code = ItemOperation(from[i], dest, Func, Flags))
            return code;
    }
    return ERROR_SUCCESS;
}

uint32_t ShellCopyFiles(TWindowHandle Owner, const QString &FromList, const QString &ToList,
                        const QString &ProgressTitle, bool Silent)
{
    const uint32_t flags = Silent ? FOF_MULTIDESTFILES | FOF_SILENT | FOF_NOCONFIRMATION | FOF_FILESONLY
                                        | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI | FOF_NO_CONNECTED_ELEMENTS
                                  : FOF_MULTIDESTFILES | FOF_FILESONLY | FOF_NO_CONNECTED_ELEMENTS;
    return ShellFileOperation(Owner, FromList, ToList, ProgressTitle, FO_COPY, flags);
}

uint32_t ShellDeleteFiles(TWindowHandle Owner, const QString &FromList, const QString &ProgressTitle,
                          bool ToRecycleBin, bool Silent)
{
    return ShellFileOperation(Owner, FromList, QString(), ProgressTitle, FO_DELETE,
                              DeleteFilesFlags(ToRecycleBin, Silent) | FOF_FILESONLY);
}

uint32_t ShellDeleteDirs(TWindowHandle Owner, const QString &FromList, const QString &ProgressTitle,
                         bool ToRecycleBin, bool Silent)
{
    return ShellFileOperation(Owner, FromList, QString(), ProgressTitle, FO_DELETE,
                              DeleteFilesFlags(ToRecycleBin, Silent) | FOF_NOCONFIRMATION);
}

} // namespace vl
