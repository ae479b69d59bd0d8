// The update check: the update settings of the configuration file, the
// version comparison, the weekly due rule, the server files' text forms,
// and the background thread that asks the server for the newest version.
//
// Server files lie in one download folder (the base URL): the version file
// (kUpdateVersionFile), the location file (the version file's name with
// ".loc") and the hash files of the setup file.
#pragma once

#include "core/Settings.h"
#include "engine/HttpClient.h"
#include "platform/Thread.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vl {

// The version file of the download folder.
inline constexpr const char *kUpdateVersionFile = "vl-setup-63.ver";
// Version parts compared by the check.
inline constexpr int kUpdateLevel = 4;

// The build-time download folder (ends in "/") and the product's download
// page.
QString BuiltInUpdateBaseUrl();
// What "Check for updates" says when no update address is set (neither
// built in nor BaseUrl in the [Updates] section of ACfg).
QString NoUpdateAddressText(const QString &ACfg);
QString DownloadPageUrl();

// What the configuration file keeps of updates besides the start settings'
// CheckUpdates and ProxySettings.
struct TUpdateSettings {
    QString DownloadDir;        // folder of the last download
    QString LastCheckedVersion; // the version the user answered "No" to
    bool DeleteOlder = true;    // "Delete previous downloads"
    int CheckHash = 2;          // 0 none, 1 MD5, 2 SHA-256
    int UpdateDay = 0;          // 1 Monday .. 7 Sunday; 0 not chosen yet
    int LastUpdateCheck = 0;    // day number (days since 1899-12-30)
    QString BaseUrl;            // [Updates] BaseUrl: replaces the built-in one

    // The download folder asked: BaseUrl when set (with a trailing "/"),
    // else the built-in one.
    QString UpdateBaseUrl() const;
};

// ---- The configuration file ----
// Every function leaves the other keys of the file as they are and writes
// through a temporary file renamed over it. An empty file name writes
// nothing (false); a file that cannot be written raises EWriteError.

// Reads [Updates] and [Proxy] of ACfg into AUpd and AStart; a missing or
// unreadable file leaves them as they are (false). A stored last check
// below day 1 becomes the day before AToday and is written back; a stored
// hash check outside 0..2 becomes 2, so verification never goes off by a
// stray value.
bool ReadUpdateSettings(const QString &ACfg, TUpdateSettings &AUpd, TVlStartSettings &AStart, int AToday);
// [Updates] AutoUpdate and the [Proxy] keys (the password enciphered).
bool SaveUpdateSettings(const QString &ACfg, const TVlStartSettings &AStart);
// [Updates] DownloadDir, DeleteOlderVersion, UseHashCheck, LastCheckedVersion.
bool SaveUpdateVersion(const QString &ACfg, const TUpdateSettings &AUpd);
// [Updates] WeekDay.
bool SaveUpdateDay(const QString &ACfg, int AUpdateDay);
// [Updates] LastCheck as "<day number> ; yyyy-mm-dd".
bool SaveUpdateCheck(const QString &ACfg, int ADay);
// The stored form of LastCheck, and its day number (0 when none).
QString LastCheckText(int ADay);
int LastCheckDay(const QString &AText);

// ---- Rules ----

// True when V1 is older than V2, each read as up to ALevel dot-separated
// numbers (a part that is no number counts 0, missing parts 0), each part a
// base-100 digit.
bool VersionOlder(const QString &V1, const QString &V2, int ALevel);

// The weekly check for day number AToday: due when it is the update weekday
// and more than 6 days passed since the last check, or when more than 7
// days passed. When due, ANewLastCheck is the latest date with the update
// weekday up to AToday.
struct TUpdateDue {
    bool Due = false;
    int NewLastCheck = 0;
};
TUpdateDue UpdateCheckDue(int AToday, int AUpdateDay, int ALastCheck);

// The version the weekly check compares with: the program's, unless the
// user refused a newer one (ALastChecked), which is then not offered again.
QString AutoCheckVersion(const QString &AProgramVersion, const QString &ALastChecked);

// A reply of a server file: every CR becomes "|", every other control
// character goes.
QString CleanServerText(const QString &AText);
// The download URL and file name of a location file's reply: a file name
// alone lies in ADefaultFolder; "folder URL|name" lies under that folder.
// AName is only the last element of the name given (split at "/" and "\"),
// as it becomes a local file name. False with AError set when no usable
// name remains ("", "." or ".."), or when the folder given is https and the
// download URL is not.
bool ParseLocation(const QString &AReply, const QString &ADefaultFolder, QString &AUrl, QString &AName,
                   QString &AError);

// The proxy of the start settings for the HTTP client, and the client
// certificate files of the program folder.
THttpProxyParams CopyProxyParams(const TProxyParams &AProxy);
THttpSSLParams MakeSSLParams();

// ---- The check thread ----

// Asks the server for the newest version at a lower priority. Its completion
// handler runs on the owning (GUI) thread once the thread is done and the
// hold-back callback (asked on the owning thread at most every 200 ms)
// allowed it; the owner keeps the object until then.
class TUpdateThread : public TThread {
public:
    // What the check found (the progress window has a TUpdateStatus of
    // its own in this namespace).
    enum class TUpdateStatus { usNotAvail, usAvail, usCancel, usNoServer };
    using TTermCheck = std::function<bool()>;
    using TDone = std::function<void(TUpdateThread &)>;

    // AUrl the download folder, AVerName the version file, AVersion the
    // version to compare with; AShowFault: the check was asked for by the
    // user. Call Start() afterwards.
    TUpdateThread(const QString &AUrl, const QString &AVerName, const QString &AVersion,
                  const THttpProxyParams &AProxyPar, const THttpSSLParams &ASSLParams, int ALevel,
                  TTermCheck AOnTermCheck, TDone AOnTerminate, bool AShowFault);
    ~TUpdateThread() override;

    // Stops the check: a running request breaks off, the status becomes
    // usCancel. A request that is over is left alone, so the client stays
    // usable for GetDownloadInfo. Any thread.
    void Cancel();
    // Ends the hold-back wait (the owner asks the thread to end).
    void StopWaiting();

    // Owning thread, after the check: the location file (AltUrl with ".loc"
    // when given, else the download folder's version file with ".loc") read
    // into the download URL and file name; false (ErrorMsg set on a
    // network error or an unusable location) when there is no name.
    bool GetDownloadInfo(QString &AUrl, QString &AName, const QString &AltUrl);

    // usCancel once Cancel was called, whatever the worker found.
    TUpdateStatus UpdateStatus() const { return FCancelled ? TUpdateStatus::usCancel : FUpdateStatus; }
    // The server's version when newer, else the version compared with.
    QString Version() const { return FVersion; }
    QString ErrorMsg() const { return FErrorMsg; }
    bool ShowFault() const { return FShowFault; }
    QString Url() const { return FUrl; }
    QString VerName() const { return FVerName; }

protected:
    void Execute() override;

private:
    // A GET as text; on failure FErrorMsg is set and the text empty.
    QString GetText(const QString &AUrl);

    QString FUrl, FVerName, FVersion, FErrorMsg;
    int FLevel;
    std::unique_ptr<TExtHttp> IdHTTP;
    TTermCheck FOnTermCheck;
    TDone FOnTerminate;
    bool FShowFault;
    TUpdateStatus FUpdateStatus = TUpdateStatus::usNoServer;
    std::atomic<bool> FCancelled{false};
    // Guards the request against Cancel: an abort only while it runs.
    std::mutex FRequestLock;
    bool FInRequest = false;
    std::atomic<bool> FStopWaiting{false};
    std::mutex FWaitLock;
    std::condition_variable FWake;
};

} // namespace vl
