// The program's environment: where it runs from, its title and version
// texts, the settings folder (with the registry value that may move it and
// the import from the previous version's folder), and the folders for
// temporary files and logs.
//
// Folders on Linux: application data is $XDG_CONFIG_HOME (~/.config), so
// the settings folder is ~/.config/Velkor6/ and that of the previous
// version ~/.config/Velkor5/; documents is the XDG documents folder;
// program files is the parent of the program folder; the program's
// temporary folder is private to the user (see TryProgramTempDir).
//
// None of these functions raises, except where said.
#pragma once

#include "core/Exceptions.h"
#include "core/Settings.h"
#include "platform/System.h"

#include <QString>

namespace vl {

// Folder of the executable with trailing delimiter (from /proc/self/exe).
extern QString ProgramPath;
// Folder of the program's read-only data (help/, locale/, Language.cfg,
// the changelog), with trailing delimiter: <prefix>/share/velkor/ of an
// installation, found from ProgramPath, else ProgramPath itself (the build
// folder, a program folder copied as a whole).
QString ProgramDataFolder();
// The shared data folder of an installation (<prefix>/share/, which holds
// share/velkor and share/doc/velkor), resolved and with trailing delimiter;
// empty where the program runs from its build folder or a copied program
// folder.
QString InstallationShareFolder();
// The command that starts AProgram (a program of the suite beside the
// running one, e.g. "Velkor") as it was installed: its lower-case link
// (bin/velkor of an installation, also one found on PATH) when that leads
// to the program, else the program's own path. Schedules store it, so
// that they keep working when a package moves the program.
QString ProgramCommand(const QString &AProgram);
// File name of the executable without folder and extension.
extern QString ProgramName;
// The settings folder given to the language selection when it was
// relative; empty otherwise.
extern QString SettingsSubPath;
// Version texts of the program: InternalName is the program title, Version
// the version text, Comments the version caption.
extern TFileVersionInfo ProgramInfo;
// The running program's own version record (VL_VERSION_RECORD), set by its
// main() before anything asks for the version; null: read from the binary.
extern const char *OwnVersionRecord;

// Settings-folder names below the application-data folder.
inline constexpr const char *kSettingsSubDir = "Velkor6/";
inline constexpr const char *kPreviousSettingsSubDir = "Velkor5/";
// The per-user registry key and value that move the settings folder.
inline constexpr const char *kIniPathKey = "Software\\Velkor6";
inline constexpr const char *kIniPathValue = "IniPath";

// $XDG_CONFIG_HOME, else ~/.config; empty when there is neither (no home).
// No trailing delimiter.
QString AppDataDirectory();
// The XDG documents folder; empty without a home.
QString DocumentsDirectory();
// The parent of the program folder.
QString ProgramFilesDirectory();
// AppDataDirectory + "/" + RelPath; ProgramPath when there is no
// application-data folder, or when CreateIt is set and the folder cannot
// be created (with its parents).
QString UserSettingsDirectory(const QString &RelPath, bool CreateIt);

// "Version" + " " + Version cut to Parts dot-separated parts:
// "6.3.24" with Parts 2 gives "Version 6.3".
QString VersionCaption(const QString &Version, int Parts);
// The same without the word "Version" (log headers show the bare number).
QString VersionNumber(const QString &Version, int Parts);
QString ProgramVersionNumber(int Parts, const QString &Default);
// VersionCaption of the program's version text (Default when there is
// none).
QString ProgramVersionCaption(int Parts, const QString &Default);
// Fills ProgramInfo (the Def... texts where the program has none), sets its
// Comments to the version caption; Caption = title + " (" + caption + ")",
// BuildDate = the executable's last-write date as the locale's short date.
void ProgramCaptionWithVersion(const QString &DefTitle, const QString &DefVersion, const QString &DefNotice,
                               QString &BuildDate, QString &Caption, int Parts);

// The default settings folder (not created), the documents folder and the
// program files folder, each with trailing delimiter (an empty one stays
// empty).
void GetDefaultFolders(QString &SettingsDir, QString &DocsDir, QString &ProgFilesDir);
// The per-user registry value IniPath; Default when missing or empty.
QString ReadIniPathFromRegistry(const QString &Default);
// When FileName does not exist and BaseFolder + "Velkor5/" + its file name
// does, copies that file to FileName with attributes and time stamp;
// failures are ignored.
void ImportPreviousVersionFile(const QString &BaseFolder, const QString &FileName);
// ---- Shared by VlStarter and Morvane --------------------------------------

// File name of the main program's executable, and the machine-wide
// registry value its installation writes.
inline constexpr const char *kMainProgramName = "Velkor";
inline constexpr const char *kMainProgramKey = "Software\\Velkor6";
inline constexpr const char *kMainProgramValue = "Program";

// The main program as an absolute path of an executable file: the one in
// the current folder (only when it and the folder belong to the caller or
// root and neither is writable by group or others), else the one in the
// program folder, else the
// machine-wide registry value "Program" when it names an absolute path of
// an executable file. Empty when none is found. Always absolute, since the
// path goes into shell command lines that may start in another folder or
// under another account.
QString FindMainProgram();

// True when the caller need not look further for IniName: it lies in the
// per-user settings folder itself (nothing copied), or it was missing and
// the per-user settings folder holds a file of its name, which is copied
// (a failed copy is ignored). False tells the caller to try
// ImportPreviousVersionFile next.
bool CopyIniFromUserFolder(const QString &IniName);

// The information text of VlStarter and Morvane: own title + bitness +
// " (Version <full version>) - " + DateText, the maker line, and, when the
// version record of MainProgram can be read, "Part of program package:"
// with its title + bitness (+ " (" + VersionCaption(version, Parts) + ")"
// when Parts > 0). Lines end with "\n".
void GetPackageInfoText(const QString &MainProgram, const QString &DateText, int Parts, QString &Text);

// Thunderbird's folder of profiles.ini, with trailing "/": the first of
// ~/.thunderbird/, ~/.var/app/org.mozilla.Thunderbird/.thunderbird/ and
// ~/snap/thunderbird/common/.thunderbird/ that holds a profiles.ini;
// ~/.thunderbird/ when none does.
QString ThunderbirdAppFolder();

// The after-run actions of VlStarter and Morvane. dmLogOff ends the
// session; every other mode powers off, dmRestart reboots. Standby, or
// hibernation for smHibernate. On failure an error box names the system's
// reason; the result is false.
bool ShutdownAfterRun(TDownMode Mode);
bool SuspendAfterRun(TSuspendMode Mode);

// Preferred (created when missing, owner-only), Fallback when Preferred is empty or
// cannot be created.
QString ChooseFolder(const QString &Preferred, const QString &Fallback);
// A temporary folder that cannot be used safely.
class ETempFolderError : public Exception {
public:
    using Exception::Exception;
};
// The user's private temporary folder with trailing delimiter, created with
// mode 0700: $TMPDIR/velkor-<uid> ($TMPDIR defaults to /tmp), else, when
// that one is refused, $XDG_RUNTIME_DIR/velkor/tmp where XDG_RUNTIME_DIR is
// set and usable. A folder of another user, a symlink or anything but a
// folder is refused; an own folder open to others is narrowed to 0700.
// Empty with Error (the reason for the $TMPDIR folder) on refusal.
QString TryProgramTempDir(QString &Error);
// As TryProgramTempDir; throws ETempFolderError on refusal.
QString GetProgramTempDir();
// Preferred when set and it can be created, else ProgramTempDir, else
// GetProgramTempDir() (which may throw).
QString ChooseTempFolder(const QString &Preferred);
// The configured log folder, else SettingsFolder (each with trailing
// delimiter), else AppDataDirectory.
QString GetLogFolder();

// ---- Start-up choice of the settings folder and file -----------------------

// Whether path lies on a removable file system or on a device on the USB
// bus: the block device of its file system is looked up under
// sysfsRoot/dev/block, and counts when its device path passes through a
// USB controller or its disk has the removable flag.
bool IsOnUsbDrive(const QString &path, const QString &sysfsRoot = QStringLiteral("/sys"));

// The settings folder with trailing delimiter: the program folder when
// there is no application-data folder or ProgramOnUsb (a program carried on
// a stick keeps its settings with it); else the per-user registry value
// IniPath (IniLoc ilRegistry; a relative value lies below the
// application-data folder); else the default settings folder (ilNormal).
QString ChooseSettingsFolder(bool ProgramOnUsb, TIniLoc &IniLoc);

// The program INI. IniName is the file named on the command line
// ("/ini:", or the program folder's INI for "/portable"), with its
// placeholders expanded; empty when none was named.
// - With IniName (IniLoc becomes ilCommand): an absolute name ending in "/"
//   is a folder holding ProgramName + ".ini"; another absolute name gets
//   ".ini" unless it has an extension; a name without "/" lies in
//   SettingsFolder (".ini" added when it has no "."); a relative name with
//   folders gets ".ini" unless it has an extension and is taken from the
//   current folder.
// - Without: SettingsFolder + ProgramName + ".ini", created with its folder
//   and imported from the previous version's folder when missing; when the
//   folder cannot be created, the default settings folder's file, and
//   Unusable (when given) says which folder could not be used and why.
// A chosen file that does not exist and whose folder cannot be created
// falls back to SettingsFolder + ProgramName + ".ini".
QString ChooseIniFileName(const QString &SettingsFolder, const QString &IniName, TIniLoc &IniLoc,
                          QString *Unusable = nullptr);

} // namespace vl
