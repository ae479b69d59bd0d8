// Thunderbird's profiles as Morvane sees them: the list that
// profiles.ini (and installs.ini for the default of an installation)
// describes, and the rewrite of a profile's entry after its data moved.
//
// profiles.ini reads as UTF-8 when its bytes are valid UTF-8, else as
// Windows-1252, and is written back in the encoding it was read with,
// keeping every other section and key. Relative Paths lie directly below
// the Thunderbird folder (ThunderbirdAppFolder, core/ProgramEnv.h) with
// "/" separators. Paths compare exactly; profile names ignore case.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vl::MvMain {

// One profile of profiles.ini.
class TMailProfile {
public:
    TMailProfile() = default;
    TMailProfile(const QString &AProfileName, const QString &APath, const QString &AFull, bool ARelative,
                 bool ADefault, const QString &ASection = QString())
        : ProfileName(AProfileName), Path(APath), FullPath(AFull), Section(ASection), Default(ADefault),
          Relative(ARelative)
    {
    }
    QString ProfileName; // the Name value
    QString Path;        // the Path value as read (or as written last)
    QString FullPath;    // the profile's folder, absolute, no trailing "/"
    QString Section;     // the section it was read from ("Profile3")
    bool Default = false;
    bool Relative = true;
};

// The profiles in the order of their sections; names are unique ignoring
// case. Owns its records.
class TProfileList {
public:
    // Appends a profile; the first one added with ADefault set becomes
    // DefProfile when none is set yet. Its position.
    int AddProfile(const QString &AProfile, const QString &APath, const QString &AFull, bool ARelative,
                   bool ADefault, const QString &ASection = QString());
    void Clear();
    int Count() const { return int(FItems.size()); }
    // The Name of the profile at AIndex, and its record.
    QString Name(int AIndex) const;
    TMailProfile *Profile(int AIndex) const;
    // Position of a name ignoring case; -1 when absent.
    int IndexOf(const QString &AProfile) const;
    // The record of a name ignoring case; nullptr when absent.
    TMailProfile *Find(const QString &AProfile) const;
    bool IsInList(const QString &AProfile) const { return IndexOf(AProfile) >= 0; }
    bool NotInList(const QString &AProfile) const { return IndexOf(AProfile) < 0; }

    // "Default user" for the default profile, else its name; the given
    // text itself when not in the list.
    QString GetProfileName(const QString &AProfile) const;
    // The Path value, with "<Thunderbird>/" in front when relative; empty
    // when not in the list.
    QString GetPathName(const QString &AProfile) const;
    // The full folder; empty when not in the list.
    QString GetFullPath(const QString &AProfile) const;
    // Makes AProfile the default: every Default flag cleared, this one's
    // set; DefProfile := AProfile (also when not in the list).
    void SetDefault(const QString &AProfile);
    // Chooses the default profile and makes it the default: none: empty;
    // one: that one; several: DefProfile when set, else "default-release",
    // else "default", else the first whose Path ends in ".default-release"
    // (ignoring case), else the first.
    QString DefaultProfile();
    // The first profile whose Path equals APath (trailing "/" ignored; an
    // empty Path never matches) becomes the default.
    void SetDefaultFromPath(const QString &APath);

    QString DefProfile;

private:
    std::vector<std::unique_ptr<TMailProfile>> FItems;
};

// How profiles.ini was read; it is written back the same way.
enum class TTbEncoding { teUtf8, teWindows1252 };

// True when some character's low byte has its two top bits set and the
// next character's low byte has the top bits 10 (a UTF-8 lead and
// continuation byte read as single-byte characters). False for "".
bool HasUtf8Sequence(const QString &AText);

// Default of section ASection of the installs.ini AFile (a Path, as a file
// name); empty when the file, the section or the key is missing or cannot
// be read.
QString ReadInstallDefault(const QString &AFile, const QString &ASection);

// Reads ATbApp + "profiles.ini" (ATbApp with trailing "/"): Profile0 to
// Profile9 whose folder exists, first of a name only; the default from
// the Default flags, the [Install...] section's identifier looked up in
// installs.ini, then DefaultProfile. AEnc is how the file was read. False
// when the file is missing or lists no profile (AList is then empty).
bool ReadProfiles(const QString &ATbApp, TProfileList &AList, TTbEncoding &AEnc);

// After AProfile's data now lies in ANewDir (absolute, no trailing "/"):
// FullPath := ANewDir, Path relative to ATbApp when below it (else
// absolute), Relative set accordingly; the profile's own section of
// ATbApp + "profiles.ini" gets IsRelative and Path (and Name only when the
// section is new: an existing one keeps Thunderbird's spelling), and every
// Default of an [Install...] section there and of installs.ini that named
// the old Path names the new one. The section's Default key is never
// written: which profile starts is Thunderbird's choice, and the record's
// Default flag is only Morvane's guess. Every other section and key stays;
// the files keep their encoding and are replaced atomically; an 8-bit file
// that cannot hold a character of the new entry is refused rather than
// re-encoded, since that would change the bytes of other profiles' Paths.
// False with AErrText (the reason) and AFailedFile (the file) when a file
// cannot be read or written; the record is updated in any case.
bool UpdateProfilesIni(const QString &ATbApp, TTbEncoding AEnc, TMailProfile &AProfile, const QString &ANewDir,
                       QString &AErrText, QString *AFailedFile = nullptr);

} // namespace vl::MvMain
