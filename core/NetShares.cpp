/*
 * Finds local folders for "//server/share" paths, connects shares through gio mount and tests
 * whether folders can be used. ResolveSharePath is the base: it looks in the mounted volumes and
 * then in the GVfs folder, and an empty result means that the share is not mounted.
 * ConnectNetworkShare mounts through MountShare, asks for a password if allowed, and records share
 * and user in State(). DisconnectNetworkShare reads that record to undo a mount made with an
 * account, at the latest through the guard that runs at program end.
 */
#include "core/NetShares.h"

#include "core/Drives.h"
#include "core/Format.h"
#include "core/PasswordService.h"
#include "core/PathUtils.h"
#include "core/Translate.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/SysErrors.h"
#include "platform/System.h"
#include "platform/Volumes.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <thread>

namespace vl {

namespace {

// ConnectedShare names the share of the last successful connection, also one that was mounted
// already. ConnectedUser is filled only when the program mounted the share with an account and
// password; DisconnectNetworkShare takes this as the sign that the mount is its own to remove.
struct TNetShareState {
    TNetShareSystem System;
    QString ConnectedUser;
    QString ConnectedShare;
    TUserAccount DefaultAccount;
};

TNetShareState &State()
{
    static TNetShareState state;
    return state;
}

// This and the next three functions use a replacement from State().System when one is set, else
// the platform's own function.
QString SysGvfsDir()
{
    const auto &f = State().System.GvfsDir;
    return f ? f() : DefaultGvfsDir();
}

bool SysGioAvailable()
{
    const auto &f = State().System.GioAvailable;
    return f ? f() : GioMountAvailable();
}

uint32_t SysRunGio(const TGioMountRequest &request)
{
    const auto &f = State().System.RunGio;
    return f ? f(request) : RunGioMount(request);
}

void SysPause(int ms)
{
    const auto &f = State().System.Pause;
    if (f)
        f(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool IsNetworkPathText(const QString &path)
{
    return path.startsWith(QLatin1String("//"));
}

// Credential errors are the ones another password may mend.
bool IsCredentialError(uint32_t r)
{
    return r == ERROR_LOGON_FAILURE || r == ERROR_ACCESS_DENIED;
}

// Elements of a path, without empty ones.
QStringList Elements(const QString &s)
{
    return s.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// "smb://server/share" for a share name "//server/share".
QString ShareUri(const QString &share)
{
    const QStringList e = Elements(share);
    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    url.setHost(e.value(0));
    url.setPath(QLatin1Char('/') + e.value(1), QUrl::DecodedMode);
    return url.toString(QUrl::FullyEncoded);
}

// Meaningful for "//" names only: ResolveSharePath returns a local path unchanged, which would
// count as mounted here.
bool IsShareMounted(const QString &share)
{
    return !ResolveSharePath(share).isEmpty();
}

// gio mount, up to `attempts` runs a second apart while the connection
// breaks off. A mount that gio reports but that gives no local folder is of
// no use.
uint32_t MountShare(const QString &share, const QString &user, const QString &password, bool withPassword,
                    int attempts)
{
    if (!SysGioAvailable())
        return ERROR_SHARE_NOT_MOUNTED;
    uint32_t r = ERROR_SUCCESS;
    // Only ERROR_NETNAME_DELETED leads to another run; success and other errors end the loop at
    // once. Three attempts mean at most two pauses, as none comes before the first run.
    for (int i = 0; i < attempts; ++i) {
        if (i > 0)
            SysPause(1000);
        TGioMountRequest request;
        request.Uri = ShareUri(share);
        request.User = user;
        request.Password = password;
        request.WithPassword = withPassword;
        r = SysRunGio(request);
        if (r != ERROR_NETNAME_DELETED)
            break;
    }
    if (r == ERROR_SUCCESS && !IsShareMounted(share))
        r = ERROR_SHARE_NOT_MOUNTED;
    return r;
}

// The source of the network mount that holds a local path; empty when the
// path lies on no network mount.
QString NetworkSourceOf(const QString &path)
{
    TVolume volume;
    return FindPathVolume(ListVolumes(), path, volume) && volume.Network ? volume.Source : QString();
}

// Removes the program's connection at the end of the program.
struct TReleaseAtExit {
    ~TReleaseAtExit() { ReleaseNetworkShare(); }
};
// The first call creates the guard, whose destructor runs at program end and uses State(). Local
// statics are destroyed in reverse order of construction, so State() must have been called before
// this; ConnectNetworkShare does that in its first line.
TReleaseAtExit &ReleaseAtExit()
{
    static TReleaseAtExit guard;
    return guard;
}

} // namespace

// A path without leading "//" comes back unchanged. A share path gives its local path, or an empty
// string when the share is not mounted or the path names only a server.
QString ResolveSharePath(const QString &Path)
{
    if (!IsNetworkPathText(Path))
        return Path;
    TVolume volume;
    QString local;
    if (FindNetworkMount(ListVolumes(), Path, volume, local))
        return local;
    const QStringList path = Elements(Path);
    if (path.size() < 2)
        return QString();
    for (const TGvfsShare &s : ListGvfsShares(SysGvfsDir())) {
        // Server and share names ignore case in SMB. The elements behind them are taken over as
        // written, so "//SRV/Docs/a/b" becomes a/b below the folder of "//srv/docs".
        if (s.Server.compare(path[0], Qt::CaseInsensitive) == 0 && s.Share.compare(path[1], Qt::CaseInsensitive) == 0) {
            local = s.Folder;
            for (qsizetype i = 2; i < path.size(); ++i)
                local = JoinPath(local, path[i]);
            // Splitting into elements dropped a final slash, so it is put back here.
            return Path.endsWith(QLatin1Char('/')) ? WithTrailingDelimiter(local) : local;
        }
    }
    return QString();
}

QString ShareMountPath(const QString &Path)
{
    const QString local = ResolveSharePath(Path);
    return local.isEmpty() ? Path : local;
}

// The way back from ResolveSharePath, but for GVfs folders alone: a path on another kind of
// network mount stays local.
QString ShareDisplayPath(const QString &Local)
{
    if (!Local.startsWith(QLatin1Char('/')) || IsNetworkPathText(Local))
        return Local;
    for (const TGvfsShare &s : ListGvfsShares(SysGvfsDir())) {
        const QString folder = WithoutTrailingDelimiter(s.Folder);
        // The slash keeps a neighbour apart: with the folder "/g/docs" the path "/g/docs2/a" does
        // not match, while "/g/docs/a" does and keeps "/a" behind the share name.
        if (Local == folder || Local.startsWith(folder + QLatin1Char('/')))
            return QStringLiteral("//") + s.Server + QLatin1Char('/') + s.Share + Local.mid(folder.size());
    }
    return Local;
}

// Returns 0 or an error code. A share already mounted is used as it is. Otherwise the account is
// tried with its password, or else the default user without one; with neither, the result is a
// logon failure, which leads straight to the password question when Interactive is set.
int32_t ConnectNetworkShare(const QString &Path, const QString &DefaultUser, const TUserAccount &Account,
                            bool SkipWriteTest, bool Interactive)
{
    TNetShareState &st = State();
    // Cleared first, so that a failed attempt does not leave the data of an earlier connection
    // behind.
    st.ConnectedUser.clear();
    st.ConnectedShare.clear();

    QString share;
    uint32_t r = ERROR_NOT_CONNECTED;
    if (IsNetworkPathText(Path)) {
        share = ExtractFileDrive(Path);
        if (Elements(share).size() < 2)
            return int32_t(ERROR_BAD_NETPATH);
        if (IsShareMounted(share))
            r = ERROR_SUCCESS;
    } else {
        // A local path is connected when it lies on a network mount.
        share = NetworkSourceOf(Path);
        if (share.isEmpty())
            return int32_t(ERROR_NOT_CONNECTED);
        r = ERROR_SUCCESS;
    }

    if (r != ERROR_SUCCESS) {
        if (!Account.Username.isEmpty()) {
            r = MountShare(share, Account.Username, Account.Password, true, 3);
            if (r == ERROR_SUCCESS) {
                st.ConnectedUser = Account.Username;
                ReleaseAtExit();
            }
        } else if (!DefaultUser.isEmpty()) {
            // No password is sent and ConnectedUser stays empty, so this mount is left in place at
            // the end of the program.
            r = MountShare(share, DefaultUser, QString(), false, 3);
        } else {
            r = ERROR_LOGON_FAILURE;
        }
    }

    if (r == ERROR_SUCCESS) {
        st.ConnectedShare = share;
        return 0;
    }
    // Asking for a password cannot help a server that does not exist or a
    // share that cannot be mounted here.
    if (r == ERROR_BAD_NETPATH || r == ERROR_SHARE_NOT_MOUNTED)
        return int32_t(r);

    if (Interactive) {
        QString user = !Account.Username.isEmpty() ? Account.Username : DefaultUser;
        if (user.isEmpty())
            user = LogonUserName();
        const QString prompt =
            GuardedFormat(Tr("Network connection to \"%s\" for user \"%s\" requires a password!"), share, user);
        // Another password is worth asking for only after a credential error;
        // the question then says that the last one was refused.
        QString asked = prompt;
        // Ends on success, on cancelling and on an error that no password can cure. Each password
        // gets one run, and the text about the refusal is seen only if the loop goes round again.
        do {
            QString password;
            if (!QueryPasswordAt(kDefaultPos, share, asked, password)) {
                r = ERROR_CANCELLED;
                break;
            }
            r = MountShare(share, user, password, true, 1);
            asked = Tr("The password was refused.") + QStringLiteral("\r\n") + prompt;
        } while (IsCredentialError(r));
        if (r == ERROR_SUCCESS) {
            // Mounted for this run with this account: released at its end,
            // as an account's own connection is.
            st.ConnectedShare = share;
            st.ConnectedUser = user;
            ReleaseAtExit();
            // The record is already made, so the share is still released later when this test
            // turns the result into an error.
            if (!SkipWriteTest && !TestWriteAccess(share))
                r = ERROR_ACCESS_DENIED;
        }
    }
    return int32_t(r);
}

bool ReconnectNetworkPath(const QString &Path)
{
    if (!IsNetworkPathText(Path))
        return false;
    const QString share = ExtractFileDrive(Path);
    if (Elements(share).size() < 2)
        return false;
    // Tries once without user or password and records nothing in State(), so
    // DisconnectNetworkShare does not undo this mount.
    return IsShareMounted(share) || MountShare(share, QString(), QString(), false, 1) == ERROR_SUCCESS;
}

// For a share this is more than a query: it may mount it.
bool IsDriveAvailable(const QString &Path)
{
    if (IsNetworkPathText(Path))
        return IsShareMounted(Path) || ReconnectNetworkPath(Path);
    return GetPathKind(Path) != pkUnknown;
}

bool CanGetDiskSpace(const QString &Path)
{
    const QString local = ResolveSharePath(Path);
    int64_t freeBytes = 0;
    int64_t totalBytes = 0;
    return !local.isEmpty() && DiskSpace(WithTrailingDelimiter(local), freeBytes, totalBytes) == 0;
}

// Climbs from Dir to the nearest level that exists and returns it when it is no folder. With a
// file "/a/b" the path "/a/b/c" gives "/a/b"; with a folder there the result is empty.
QString FileInPlaceOfFolder(const QString &Dir)
{
    for (QString level = Dir; !level.isEmpty();) {
        TStatInfo st;
        if (StatPath(level, true, st) == ERROR_SUCCESS)
            return st.IsDir() ? QString() : level;
        const QString parent = ParentDirectory(level);
        // The root may be its own parent; without this test the loop would not end.
        if (parent == level)
            break;
        level = parent;
    }
    return QString();
}

bool TestWriteAccess(const QString &Dir, uint32_t *AError)
{
    uint32_t error = ERROR_PATH_NOT_FOUND;
    // Captures error by reference, so it reports the value at the time of the call. On success it
    // is not called and *AError stays untouched.
    const auto failed = [&] {
        if (AError)
            *AError = error;
        return false;
    };
    const QString dir = ResolveSharePath(Dir);
    if (dir.isEmpty())
        return failed();
    // The levels this test creates, deepest first, so they go again.
    QStringList created;
    // With "/m" existing, "/m/x/y" gives the list "/m/x/y", "/m/x". The removal at the end follows
    // this order, since a folder must be empty before it can go.
    for (QString level = dir; !level.isEmpty() && !PathExists(level, true);) {
        created << level;
        const QString parent = ParentDirectory(level);
        if (parent == level)
            break;
        level = parent;
    }
    if (!created.isEmpty())
        error = MakeDirs(dir);
    bool ok = created.isEmpty() || error == 0;
    if (ok) {
        // Exclusive creation: a file of the user with the chosen name stays
        // untouched and the next number is taken.
        const uint32_t first = QRandomGenerator::global()->bounded(1000u);
        ok = false;
        for (uint32_t i = 0; i < 1000; ++i) {
            // The number wraps round, so that every name gets its turn: from 998 on come 999, 000,
            // 001. Starting at a random one makes it unlikely that two tests at the same time
            // meet.
            const QString name = GuardedFormat(QStringLiteral("test-%.3u.tmp"), (first + i) % 1000);
            const QString path = JoinPath(dir, name);
            TFile file;
            const uint32_t r = file.Open(path, TFile::faWrite, TFile::fcCreateNew);
            if (r == ERROR_FILE_EXISTS || r == ERROR_ALREADY_EXISTS)
                continue;
            if (r == 0) {
                // Closed before the removal, so that no open handle stands in its way.
                file.Close();
                RemoveFile(path);
                ok = true;
            }
            error = r;
            break;
        }
    }
    for (const QString &level : created)
        RemoveDir(level);
    return ok || failed();
}

void MakeUserAccount(const QString &User, const QString &Password, TUserAccount &Account)
{
    Account.Username = User;
    Account.Password = Password;
}

void StoreUserAccount(const QString &User, const QString &Password)
{
    MakeUserAccount(User, Password, State().DefaultAccount);
}

QString GetConnectedShare()
{
    return State().ConnectedShare;
}

bool GetConnectedUser(QString &User)
{
    User = State().ConnectedUser;
    return !User.isEmpty();
}

// Hands out the recorded share and user, unmounts if both are set, and returns the result of gio,
// or -1 when there was nothing to unmount. The record is cleared whatever the result, so a second
// call does nothing more.
int32_t DisconnectNetworkShare(QString &Share, QString &User)
{
    TNetShareState &st = State();
    Share = st.ConnectedShare;
    User = st.ConnectedUser;
    int32_t r = -1;
    if (!Share.isEmpty() && !User.isEmpty()) {
        TGioMountRequest request;
        request.Uri = ShareUri(Share);
        request.Unmount = true;
        r = int32_t(SysRunGio(request));
        // The stored account, password included, is dropped together with the connection.
        st.DefaultAccount = TUserAccount();
    }
    st.ConnectedShare.clear();
    st.ConnectedUser.clear();
    return r;
}

int32_t ReleaseNetworkShare()
{
    QString share;
    QString user;
    return DisconnectNetworkShare(share, user);
}

// Replaces the whole set of functions; members left unset fall back to the platform's own.
void SetNetShareSystem(const TNetShareSystem &ASystem)
{
    State().System = ASystem;
}

} // namespace vl
