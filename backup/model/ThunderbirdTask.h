// The backup task for a Thunderbird profile, as the task window's "New for
// Thunderbird" and Morvane write it: the profile folder as the first
// source with the files, types and folders a mail profile does not need
// left out, and its calendar folder as a second source of its own (so it
// can be switched off), every file kept as a zip file of its own.
#pragma once

#include "backup/model/MailSettings.h"

#include <QString>

#include <optional>

namespace vl {

class TUnicodeIniFile;

// Files, file types and folders of a profile that a backup leaves out.
inline constexpr const char *kTbExcludedFiles = "parent.lock,global-messages-db.sqlite";
inline constexpr const char *kTbExcludedTypes = "SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK";
inline constexpr const char *kTbDirFilter = "*cache*,log*,crash*,calendar-data,backup,datareporting";
// The calendar folder below the profile, and what it leaves out itself.
inline constexpr const char *kTbCalendarFolder = "calendar-data";
inline constexpr const char *kTbCalendarDirFilter = "backup";
// Types stored in the zip files without compression.
inline constexpr const char *kTbNoCompTypes =
    "7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,ott,pdf,png,"
    "pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";

struct TThunderbirdTaskOptions {
    QString Version;     // [Unicode] Version: the writing program's
    QString Destination; // as entered: placeholders and volume labels stay
    QString Note;        // free text; its double quotes are stored as "#"
    QString DriveId;
    TMailMode MailMode = TMailMode::mmNone;
    // [Mail]: written (replacing the section) only when given.
    std::optional<TMailData> MailData;
    bool Compress = true;
    int Encrypt = 0;
    bool FixPassword = false;
    // [Global] Password. A writer that owns the encryption settings sets
    // WritePassword and always writes the key, empty without a fixed
    // password: a rewrite must wipe a password the user no longer wants
    // kept in the file. A writer that does not (the main program's new
    // task) leaves WritePassword off, and the key is not touched.
    bool WritePassword = false;
    QString StoredPassword; // the stored (enciphered) form, or empty
    int LogFile = 1;
    QString LogName = QStringLiteral("%taskname%.log");
    int SyncMode = 0;
    bool UseRecycler = false;
    QString ProfileDir; // the profile folder (a trailing "/" is dropped)
    QString ExcludedFiles = QString::fromLatin1(kTbExcludedFiles); // comma list
    QString ExcludedTypes = QString::fromLatin1(kTbExcludedTypes); // comma list
    QString DirFilter = QString::fromLatin1(kTbDirFilter);        // comma list
    bool IncludeCalendar = true;
};

// The folders left out of the profile's first source: kTbDirFilter, then
// the items of the comma list AMore (blank items dropped).
QString ThunderbirdDirFilter(const QString &AMore);

// Writes the task's keys into AIni, section by section in a fixed order;
// keys of AIni that the task does not name stay as they are. [DirFilter]
// is rewritten as a whole, so no mask of a longer earlier list survives.
// The caller opens and saves the file.
void WriteThunderbirdTaskFile(TUnicodeIniFile &AIni, const TThunderbirdTaskOptions &AOptions);

} // namespace vl
