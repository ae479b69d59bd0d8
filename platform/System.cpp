/*
 * Carries out power and session requests, holds sleep and shutdown locks, writes event entries,
 * and answers questions about the user, folders, logon sessions and version records. Power
 * requests and inhibitors share one path: each looks at the dry-run variable first and otherwise
 * goes through CallSystemLogind and Bus to logind. Inhibitors live in a mutex-guarded slot table,
 * and the bus address and warm-up thread have locks of their own. Sessions are found by turning a
 * process's cgroup text into an id and reading the state file of that id. Version records are
 * searched chunk by chunk and decoded by the parser that also serves records in memory.
 */
#include "platform/System.h"

#include "platform/File.h"
#include "platform/FileNames.h"
#include "platform/HelperThreads.h"
#include "platform/SysErrors.h"
#include "platform/SystemBus.h"
#include "platform/VisibleText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vl {

namespace {

// ---------------------------------------------------------------------------
// Small helpers

QByteArray EnvValue(const char *name)
{
    return qgetenv(name);
}

// Appends one line in a single write, so entries of concurrent writers
// never interleave.
uint32_t AppendLine(const QByteArray &path, const QString &line)
{
    // The line break is part of the same buffer, so text and line end reach the file in one write
    // call unless the system takes only part of them.
    const QByteArray bytes = line.toUtf8() + '\n';
    int fd;
    do
        fd = open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    while (fd < 0 && errno == EINTR);
    // O_CREAT makes a missing file, so ENOENT here points to a missing folder on the way and is
    // reported as ERROR_PATH_NOT_FOUND.
    if (fd < 0)
        return ErrnoToError(errno, errno == ENOENT);
    uint32_t result = ERROR_SUCCESS;
    qsizetype done = 0;
    // A write may take fewer bytes than offered; the loop goes on behind the part already written
    // and repeats a call that a signal interrupted.
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = ErrnoToError(errno);
            break;
        }
        done += n;
    }
    // An earlier write error takes precedence over one from close. EINTR is not counted, and close
    // is not repeated, because Linux has freed the descriptor by then and its number may already
    // belong to another thread's file.
    if (close(fd) != 0 && result == ERROR_SUCCESS && errno != EINTR)
        result = ErrnoToError(errno);
    return result;
}

// Names the holder in an Inhibit request; an application without a name still needs some text
// there.
QString ProgramName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Velkor") : name;
}

// ---------------------------------------------------------------------------
// logind over the system bus

const QString kTestBusName = QStringLiteral("vl-test-system-bus");

QMutex gBusMutex;
// Guarded by gBusMutex. While it is empty, Bus hands out the real system bus.
QString gTestBusAddress;

QDBusConnection Bus()
{
    // Held while connecting too, so a caller that arrives during the warm-up waits for that
    // attempt instead of running beside it. Both branches give a connection that Qt keeps by name,
    // so later calls get the same one again.
    QMutexLocker lock(&gBusMutex);
    if (!gTestBusAddress.isEmpty())
        return QDBusConnection::connectToBus(gTestBusAddress, kTestBusName);
    return QDBusConnection::systemBus();
}

// Calls a logind manager method on the system bus (or the test's).
uint32_t CallSystemLogind(const QString &method, const QVariantList &args, QDBusMessage &reply, QString *detail)
{
    QDBusConnection bus = Bus();
    return CallLogind(bus, method, args, reply, detail);
}

// Booleans stand bare and other values in quotes, so a dry-run file shows the difference between
// false and "false".
QString ArgText(const QVariant &arg)
{
    if (arg.typeId() == QMetaType::Bool)
        return arg.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QLatin1Char('"') + arg.toString() + QLatin1Char('"');
}

// "Method(arg, ...)": the form of a request in the dry-run file.
QString RequestLine(const QString &method, const QVariantList &args)
{
    // For example, Inhibit with four texts becomes Inhibit("shutdown", "Velkor", "Backup runs",
    // "block").
    QStringList parts;
    for (const QVariant &a : args)
        parts << ArgText(a);
    return method + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Inhibitors held by this process: the file descriptor logind hands out
// keeps the lock until it is closed.
struct TInhibitSlot {
    // Kept apart from Fd because a dry-run inhibitor counts as held without having a descriptor.
    bool Held = false;
    // Remembers how the inhibitor was taken, so that its release is logged only when its request
    // was logged as well.
    bool DryRun = false;
    QString What;
    // Copies share one descriptor, which closes when the last copy goes. A slot can therefore be
    // copied, but a forgotten copy would keep the lock alive.
    QDBusUnixFileDescriptor Fd;
};

// The two reasons have separate slots, so clearing one never drops the other. New slots go before
// kSlotCount, which sizes the array.
enum { kShutdownSlot, kAwakeSlot, kSlotCount };

QMutex gInhibitMutex;
TInhibitSlot gInhibitors[kSlotCount];

// Builds the new inhibitor completely before touching the slot. When any step fails, the slot
// keeps what it held, so an earlier inhibitor stays in force.
bool TakeInhibitor(int slot, const QString &what, const QString &why)
{
    // The order is that of logind's Inhibit call: what, who, why, mode. The mode "block" holds the
    // action off until the lock is released, where "delay" would only postpone it for a short
    // time.
    const QVariantList args{what, ProgramName(), why, QStringLiteral("block")};
    TInhibitSlot next;
    next.Held = true;
    next.What = what;
    const QByteArray dryRun = EnvValue("VELKOR_POWER_DRYRUN");
    if (!dryRun.isEmpty()) {
        if (AppendLine(dryRun, RequestLine(QStringLiteral("Inhibit"), args)) != ERROR_SUCCESS)
            return false;
        next.DryRun = true;
    } else {
        QDBusMessage reply;
        // The bus call runs without gInhibitMutex, so a slow answer does not hold up work on the
        // other slot. A reply without arguments carries no descriptor and counts as a failure.
        if (CallSystemLogind(QStringLiteral("Inhibit"), args, reply, nullptr) != ERROR_SUCCESS || reply.arguments().isEmpty())
            return false;
        next.Fd = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
        if (!next.Fd.isValid())
            return false;
    }
    QMutexLocker lock(&gInhibitMutex);
    // The old lock goes only now, so the reason is never left unguarded.
    gInhibitors[slot] = next;
    return true;
}

bool ReleaseInhibitor(int slot)
{
    // Declared outside the locked block so that the last copy of the descriptor closes after the
    // mutex is free again.
    TInhibitSlot old;
    {
        QMutexLocker lock(&gInhibitMutex);
        old = gInhibitors[slot];
        gInhibitors[slot] = TInhibitSlot();
    }
    // The slot was emptied above, so a second release in a row ends here with false.
    if (!old.Held)
        return false;
    if (old.DryRun) {
        const QByteArray dryRun = EnvValue("VELKOR_POWER_DRYRUN");
        // The variable is read anew at release. If it has been unset since, nothing is logged, but
        // the inhibitor still counts as released.
        if (!dryRun.isEmpty())
            AppendLine(dryRun, RequestLine(QStringLiteral("CloseInhibitor"), {old.What}));
    }
    return true; // old.Fd closes as it goes out of scope
}

// ---------------------------------------------------------------------------
// Accounts

bool PasswdEntry(uid_t uid, QString *name, QString *home)
{
    // sysconf gives -1 when the system names no limit; 16384 bytes are the starting size then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size_t(size > 0 ? size : 16384));
    passwd pw{};
    passwd *found = nullptr;
    int rc;
    // ERANGE means the buffer was too small. It doubles up to 1 MiB, so from 16384 bytes that is
    // six more attempts before the lookup fails.
    while ((rc = getpwuid_r(uid, &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    // An unknown uid is no error to getpwuid_r: it returns 0 and leaves found null, so both have
    // to be checked.
    if (rc != 0 || !found)
        return false;
    // The fields of pw point into buf, so the texts must be converted before this function
    // returns. Either output may be nullptr when the caller does not need it.
    if (name)
        *name = QString::fromUtf8(pw.pw_name);
    if (home)
        *home = DecodeFileName(QByteArray(pw.pw_dir));
    return true;
}

bool GroupId(const char *name, gid_t &gid)
{
    long size = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buf(size_t(size > 0 ? size : 16384));
    group gr{};
    group *found = nullptr;
    int rc;
    // Works like PasswdEntry but may grow to 16 MiB, because a group entry includes the list of
    // its members and can be far longer.
    while ((rc = getgrnam_r(name, &gr, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 24))
        buf.resize(buf.size() * 2);
    if (rc != 0 || !found)
        return false;
    gid = gr.gr_gid;
    return true;
}

// ---------------------------------------------------------------------------
// Sessions

QByteArray ReadSmallFile(const QString &path)
{
    // A file that cannot be opened reads as empty. Callers rely on this for processes that end
    // between the folder listing and the read.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(64 * 1024);
}

// The logind session of a process: its cgroup path ends in the scope
// "session-<id>.scope" (cgroup v1 and v2 alike).
QString SessionIdFromCgroup(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        // The last match is the innermost scope of the path. The first line of the text that
        // yields an id decides.
        const qsizetype start = line.lastIndexOf("/session-");
        if (start < 0)
            continue;
        const qsizetype end = line.indexOf(".scope", start);
        // "/session-" has 9 characters. In "0::/user.slice/user-1000.slice/session-3.scope" the
        // end lies at start + 10, which gives the id "3". The comparison also turns away an empty
        // id and a missing ".scope", where end is -1.
        if (end > start + 9)
            return QString::fromUtf8(line.mid(start + 9, end - start - 9));
    }
    return {};
}

// The graphical session of a user: logind names it DISPLAY in the user's
// state file.
QString DisplaySessionOf(const QString &usersDir, uid_t uid)
{
    // Without a state file or a DISPLAY line the result is empty, and ReadSessionFile then refuses
    // that id.
    for (const QByteArray &line : ReadSmallFile(usersDir + QLatin1Char('/') + QString::number(uid)).split('\n'))
        if (line.startsWith("DISPLAY="))
            return QString::fromUtf8(line.mid(8));
    return {};
}

bool ReadSessionFile(const QString &sessionsDir, const QString &id, TLogonSession &s)
{
    // Ids are plain names; anything else must not lead out of the folder.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return false;
    QFile f(sessionsDir + QLatin1Char('/') + id);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Reset only once the file is open, so a refused id or a missing file leaves the caller's
    // value as it was.
    s = TLogonSession();
    s.Id = id;
    for (const QByteArray &line : f.read(64 * 1024).split('\n')) {
        // Split at the first "=", so a value may contain further ones. Lines without a key are
        // skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.startsWith('#'))
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "USER")
            s.UserName = QString::fromUtf8(value);
        else if (key == "ACTIVE")
            s.Active = value == "1";
        else if (key == "REMOTE")
            s.Remote = value == "1";
        else if (key == "CLASS")
            s.Class = QString::fromUtf8(value);
        else if (key == "STATE")
            s.State = QString::fromUtf8(value);
        else if (key == "REALTIME")
            s.RealtimeUsec = value.toLongLong();
    }
    return true;
}

// A session file states its class; one without it is no logon (the rule
// that an unreadable value does not count against a session is for
// logind's answers, which may lack a property).
bool IsInteractive(const TLogonSession &s)
{
    return !s.Class.isEmpty() && IsLogonSession(s.Class, s.State);
}

// ---------------------------------------------------------------------------
// Version records

constexpr qsizetype kMaxRecord = 4096;
// Bytes per read. It must stay well above kMaxRecord, so that one further full read is enough to
// settle a record cut off at the end of a chunk.
constexpr qint64 kReadChunk = 1 << 20;

bool IsVersionText(const QByteArray &v)
{
    if (v.isEmpty() || v.front() == '.' || v.back() == '.' || v.contains(".."))
        return false;
    return std::all_of(v.begin(), v.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Removes blanks at the end only; leading ones belong to the text.
QString TrimRight(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

// data points just behind the prefix. A record ends at its NUL; one whose
// version is not digits and dots (the bare prefix in a reader's own code,
// chance bytes) is not a record.
bool ParseRecord(const char *data, qsizetype avail, TFileVersionInfo &info)
{
    const qsizetype limit = std::min(avail, kMaxRecord);
    const char *end = static_cast<const char *>(memchr(data, '\0', size_t(limit)));
    const QByteArray record(data, end ? end - data : limit);
    // No NUL within 4096 bytes although more data follows means this is no record. With no more
    // than 4096 bytes left, the end of the data may stand in for the NUL.
    if (!end && avail > kMaxRecord)
        return false;
    const QList<QByteArray> lines = record.split('\n');
    // Splitting an empty record still gives one empty element, so constFirst is valid and the
    // version check refuses it. info is not touched before this check has passed.
    if (!IsVersionText(lines.constFirst()))
        return false;
    info = TFileVersionInfo();
    info.Version = QString::fromLatin1(lines.constFirst());
    // Lines are matched by key, so their order does not matter, and unknown keys are passed over.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype eq = lines[i].indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = lines[i].left(eq);
        const QString value = TrimRight(QString::fromUtf8(lines[i].mid(eq + 1)));
        if (key == "CompanyName")
            info.Company = value;
        else if (key == "FileDescription")
            info.Description = value;
        else if (key == "InternalName")
            info.InternalName = value;
        else if (key == "LegalCopyright")
            info.Copyright = value;
        else if (key == "Comments")
            info.Comments = value;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Power and session actions

uint32_t RequestPowerAction(TPowerAction action, bool interactive, QString *detail)
{
    if (detail)
        detail->clear();
    QString method;
    QVariantList args;
    switch (action) {
    case TPowerAction::PowerOff: method = QStringLiteral("PowerOff"); break;
    case TPowerAction::Reboot: method = QStringLiteral("Reboot"); break;
    case TPowerAction::Suspend: method = QStringLiteral("Suspend"); break;
    case TPowerAction::Hibernate: method = QStringLiteral("Hibernate"); break;
    case TPowerAction::LockSession: method = QStringLiteral("LockSession"); break;
    case TPowerAction::TerminateSession: method = QStringLiteral("TerminateSession"); break;
    }
    if (action == TPowerAction::LockSession || action == TPowerAction::TerminateSession)
        args << QString(); // logind reads an empty id as the caller's own session
    else
        args << interactive;

    // Checked before any use of the bus, and the function returns from this branch even when the
    // file cannot be written. A dry run must never fall through to the real action.
    const QByteArray dryRun = EnvValue("VELKOR_POWER_DRYRUN");
    if (!dryRun.isEmpty()) {
        const uint32_t rc = AppendLine(dryRun, RequestLine(method, args));
        // SysErrorText may give nullptr; fromUtf8 turns that into an empty text.
        if (rc != ERROR_SUCCESS && detail)
            *detail = QString::fromUtf8(SysErrorText(rc));
        return rc;
    }
    QDBusMessage reply;
    return CallSystemLogind(method, args, reply, detail);
}

bool SuspendComputer(bool Hibernate, bool /*Force*/, bool /*DisableWakeEvent*/, uint32_t *error)
{
    // Leaves interactive at false, so logind does not ask for a password. In a dry run,
    // hibernation is logged as Hibernate(false).
    const uint32_t rc = RequestPowerAction(Hibernate ? TPowerAction::Hibernate : TPowerAction::Suspend);
    if (error)
        *error = rc;
    return rc == ERROR_SUCCESS;
}

bool SetShutdownBlockReason(const QString &Reason)
{
    return TakeInhibitor(kShutdownSlot, QStringLiteral("shutdown"), Reason);
}

bool ClearShutdownBlockReason()
{
    return ReleaseInhibitor(kShutdownSlot);
}

bool SetKeepAwake(bool Display, const QString &Reason)
{
    // logind takes several lock types as one list joined by colons. Changing Display replaces the
    // lock in the same slot, and the new one is taken before the old one goes.
    return TakeInhibitor(kAwakeSlot, Display ? QStringLiteral("sleep:idle") : QStringLiteral("sleep"), Reason);
}

bool ClearKeepAwake()
{
    return ReleaseInhibitor(kAwakeSlot);
}

namespace {
// Guards the thread object itself, so that starting and joining cannot overlap.
std::mutex gWarmUpLock;
// Never destroyed: a program that ends without FinishSystemBusWarmUp must
// not end in std::terminate for a thread still joinable.
std::thread &WarmUp()
{
    static auto *const thread = new std::thread;
    return *thread;
}
} // namespace

void StartSystemBusWarmUp()
{
    std::lock_guard<std::mutex> lock(gWarmUpLock);
    // A thread stays joinable after its work is done, until it is joined. Further calls therefore
    // do nothing until FinishSystemBusWarmUp has run.
    if (WarmUp().joinable())
        return;
    // Without a thread to spare the first user connects, as it would.
    try {
        // The returned connection can be dropped, since Qt keeps it open for later calls of Bus.
        WarmUp() = StartHelperThread([] { (void)Bus(); });
    } catch (const std::system_error &) {
    }
}

void FinishSystemBusWarmUp()
{
    std::lock_guard<std::mutex> lock(gWarmUpLock);
    // Joining under gWarmUpLock cannot deadlock, because the thread's own work takes gBusMutex and
    // not this lock. Without a start before it, the call returns at once.
    if (WarmUp().joinable())
        WarmUp().join();
}

void SetSystemBusAddressForTesting(const QString &address)
{
    QMutexLocker lock(&gBusMutex);
    // The old connection must go first: connecting under a name already in use would hand back the
    // connection to the former address.
    if (gTestBusAddress != address)
        QDBusConnection::disconnectFromBus(kTestBusName);
    gTestBusAddress = address;
}

// ---------------------------------------------------------------------------
// Event log

uint32_t WriteEventLog(const QString &Source, uint16_t EventType, uint16_t Category, uint32_t EventId,
                       const QStringList &Strings)
{
    const QString source = Source.isEmpty() ? QStringLiteral("Velkor") : Source;
    // These defaults serve eltInformation and any type number the switch does not know.
    int priority = LOG_INFO;
    QString typeName = QStringLiteral("information");
    switch (EventType) {
    case eltSuccess: typeName = QStringLiteral("success"); break;
    case eltError: priority = LOG_ERR; typeName = QStringLiteral("error"); break;
    case eltWarning: priority = LOG_WARNING; typeName = QStringLiteral("warning"); break;
    case eltAuditSuccess: priority = LOG_NOTICE; typeName = QStringLiteral("audit-success"); break;
    case eltAuditFailure: priority = LOG_WARNING; typeName = QStringLiteral("audit-failure"); break;
    default: break;
    }
    // Padded to 8 digits, and only the digits are put in upper case: 1001 becomes 0x000003E9.
    const QString eventId = QStringLiteral("0x") + QString::number(EventId, 16).rightJustified(8, QLatin1Char('0')).toUpper();
    const QString text = Strings.join(QLatin1Char('\n'));

    const QByteArray file = EnvValue("VELKOR_EVENTLOG");
    if (!file.isEmpty()) {
        // Escaped because the strings are joined by line breaks, while the file holds one line for
        // each entry.
        const QString escaped = VisibleText(text);
        // Concatenated, not arg()-chained: the texts may hold "%1" themselves.
        const QString line = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + source
            + QLatin1Char('[') + QString::number(getpid()) + QStringLiteral("] ") + typeName + QLatin1Char(' ')
            + QString::number(Category) + QLatin1Char(' ') + eventId + QStringLiteral(": ") + escaped;
        return AppendLine(file, line);
    }

    // The ident set by openlog belongs to the whole process. Without the lock, two threads could
    // log under each other's source.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    const QByteArray ident = source.toUtf8(); // openlog keeps the pointer until closelog
    QString message = QStringLiteral("Event ") + eventId + QStringLiteral(" (category ") + QString::number(Category)
        + QLatin1Char(')');
    if (!text.isEmpty())
        message += QStringLiteral(": ") + text;
    openlog(ident.constData(), LOG_PID, LOG_USER);
    // The message goes in as an argument, not as the format, so a percent sign in it stays plain
    // text.
    syslog(priority, "%s", message.toUtf8().constData());
    closelog();
    return ERROR_SUCCESS;
}

bool EventSourceExists(const QString & /*Source*/)
{
    return true;
}

// ---------------------------------------------------------------------------
// User and process identity

QString LogonUserName()
{
    QString name;
    // The effective uid counts, so a program started with changed rights reports the account it
    // acts as.
    if (PasswdEntry(geteuid(), &name, nullptr) && !name.isEmpty())
        return name;
    return QString::number(geteuid());
}

QString QualifiedUserName()
{
    return LogonUserName();
}

QString LocalComputerName()
{
    // One byte more than gethostname may fill stays zero, so the text is terminated even if the
    // name is cut off.
    char buf[256] = {};
    if (gethostname(buf, sizeof(buf) - 1) != 0)
        return {};
    QString name = QString::fromUtf8(buf);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // "pc7.lan" gives "pc7"; a name that begins with a dot is kept whole.
    return dot > 0 ? name.left(dot) : name;
}

QString UserSidText()
{
    return QStringLiteral("S-1-22-1-%1").arg(geteuid());
}

bool IsMemberOfBuiltinGroup(uint32_t Rid)
{
    if (Rid == kUsersGroupRid)
        return true;
    if (Rid != kAdminsGroupRid)
        return false;
    if (geteuid() == 0)
        return true;
    // The first call only counts the groups, and the max covers its -1 on failure. The extra
    // element keeps the size above zero, since getgroups with size 0 would count again instead of
    // filling the list.
    std::vector<gid_t> groups(size_t(std::max(getgroups(0, nullptr), 0)) + 1);
    const int n = getgroups(int(groups.size()), groups.data());
    groups.resize(size_t(std::max(n, 0)));
    // The list from getgroups need not contain the effective group, so it is added by hand.
    groups.push_back(getegid());
    for (const char *name : {"sudo", "wheel", "admin"}) {
        gid_t gid;
        // A group name this system does not have is passed over. Membership is compared by number
        // with the groups the process holds now, so a change in the group database has no effect
        // on a running process.
        if (GroupId(name, gid) && std::find(groups.begin(), groups.end(), gid) != groups.end())
            return true;
    }
    return false;
}

bool IsAdminGroupMember()
{
    return IsMemberOfBuiltinGroup(kAdminsGroupRid);
}

// Differs from IsAdminGroupMember: a member of sudo who runs the program normally is an
// administrator there but not elevated here.
bool IsProcessElevated()
{
    return geteuid() == 0;
}

bool EnablePrivilege(const QString & /*Name*/, bool /*Enable*/)
{
    return true;
}

// ---------------------------------------------------------------------------
// Folders

QString SystemDirectory()
{
    return QStringLiteral("/usr/bin");
}

QString TempDirectory()
{
    QString dir = DecodeFileName(EnvValue("TMPDIR"));
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp");
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString UserProfileDirectory()
{
    QString home = DecodeFileName(EnvValue("HOME"));
    if (home.isEmpty())
        PasswdEntry(geteuid(), nullptr, &home);
    // "/home/u//" becomes "/home/u"; the size check keeps the root folder "/" from becoming empty.
    while (home.size() > 1 && home.endsWith(QLatin1Char('/')))
        home.chop(1);
    return home.isEmpty() ? QStringLiteral("/") : home;
}

QString AccountHomeDirectory()
{
    QString home;
    PasswdEntry(geteuid(), nullptr, &home);
    return home;
}

QString AllUsersProfileDirectory()
{
    return QStringLiteral("/etc/xdg");
}

QString PublicDirectory()
{
    return QStringLiteral("/srv");
}

// ---------------------------------------------------------------------------
// Windows of other programs

uintptr_t TopAppWindow()
{
    return 0;
}

uintptr_t SecondAppWindow()
{
    return 0;
}

// ---------------------------------------------------------------------------
// Sessions

bool CurrentLogonSession(TLogonSession &Session, const QString &sessionsDir, const QString &procDir,
                         const QString &usersDir)
{
    Session = TLogonSession();
    QString id = SessionIdFromCgroup(ReadSmallFile(procDir + QStringLiteral("/self/cgroup")));
    // The fallback applies only when the cgroup names no session. A process in an inactive session
    // does not switch to the graphical one.
    if (id.isEmpty())
        id = DisplaySessionOf(usersDir, geteuid());
    // Read into a local value, so that Session stays cleared when the session turns out to be
    // unsuitable.
    TLogonSession s;
    if (!ReadSessionFile(sessionsDir, id, s) || !IsInteractive(s) || !s.Active)
        return false;
    Session = s;
    return true;
}

bool ListLogonSessions(QList<TLogonSession> &Sessions, const QString &sessionsDir, const QString &procDir)
{
    Sessions.clear();
    QDir dir(sessionsDir);
    if (!dir.exists() || !dir.isReadable())
        return false;
    // "self" in the process folder is a link to the caller's own pid, for example to "4711". That
    // entry is left out below, so a session holding nothing but this process is not listed.
    const QString self = QFileInfo(QFileInfo(procDir + QStringLiteral("/self")).symLinkTarget()).fileName();
    // Many processes share a session; the set keeps each id once.
    QSet<QString> ids;
    const QStringList pids = QDir(procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (pid == self || pid.isEmpty() || !std::all_of(pid.begin(), pid.end(), [](QChar c) { return c.isDigit(); }))
            continue;
        const QString id = SessionIdFromCgroup(ReadSmallFile(procDir + QLatin1Char('/') + pid + QStringLiteral("/cgroup")));
        if (!id.isEmpty())
            ids.insert(id);
    }
    // The set has no fixed order, so sorting makes the result repeatable. Ids are compared as
    // text, which puts "10" before "2".
    QStringList sorted(ids.begin(), ids.end());
    sorted.sort();
    for (const QString &id : sorted) {
        TLogonSession s;
        // A session whose state file is gone by now is dropped. Inactive sessions stay in the
        // list, unlike in CurrentLogonSession.
        if (ReadSessionFile(sessionsDir, id, s) && IsInteractive(s))
            Sessions << s;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Version records

bool ReadFileVersionInfo(const QString &FileName, TFileVersionInfo &Info)
{
    Info = TFileVersionInfo();
    TFile file;
    if (file.Open(FileName, TFile::faRead) != ERROR_SUCCESS)
        return false;
    const QByteArray prefix("VELKOR-VERSION:");
    QByteArray data;
    qsizetype from = 0;
    bool eof = false;
    while (true) {
        const qsizetype old = data.size();
        data.resize(old + kReadChunk);
        int64_t done = 0;
        if (file.Read(data.data() + old, kReadChunk, done) != ERROR_SUCCESS)
            return false;
        data.resize(old + qsizetype(done));
        // Only a read of zero bytes marks the end; a short read just means another round.
        eof = done == 0;

        qsizetype hit;
        while ((hit = data.indexOf(prefix, from)) >= 0) {
            const qsizetype body = hit + prefix.size();
            // Up to 4096 bytes behind the prefix, a missing NUL proves nothing yet. Once more are
            // there, or the file has ended, ParseRecord can decide for good.
            if (!eof && data.size() - body <= kMaxRecord)
                break; // the record may go on in the next chunk
            if (ParseRecord(data.constData() + body, data.size() - body, Info))
                return true;
            // Moves on by one byte after a refused candidate, so a real record shortly behind it
            // is still found.
            from = hit + 1;
        }
        if (eof)
            return false;
        // Keep a candidate still open, else the tail that may start a prefix.
        const qsizetype keep = hit >= 0 ? hit : std::max(from, data.size() - prefix.size() + 1);
        // Without a candidate the last 14 bytes stay, one fewer than the 15 of the prefix, so a
        // prefix split between two chunks is still found. An open candidate moves to the front
        // with at most 15 + 4096 bytes, which keeps the buffer small for files of any size.
        data.remove(0, std::max<qsizetype>(keep, 0));
        from = 0;
    }
}

bool ParseVersionRecord(const char *Record, TFileVersionInfo &Info)
{
    static const char kPrefix[] = "VELKOR-VERSION:";
    // strncmp stops at the NUL of a shorter text, so a short Record is not read past its end.
    if (!Record || std::strncmp(Record, kPrefix, sizeof(kPrefix) - 1) != 0)
        return false;
    const char *body = Record + sizeof(kPrefix) - 1;
    // The 1 counts the closing NUL, which ParseRecord needs to see to find the end of a record
    // that fills the limit.
    return ParseRecord(body, qsizetype(std::strlen(body)) + 1, Info);
}

QString ReadFileVersionText(const QString &FileName, const QString &Default)
{
    TFileVersionInfo info;
    if (!ReadFileVersionInfo(FileName, info))
        return Default;
    // A version without a dot, such as "6", has no last part to drop and is returned whole.
    const qsizetype dot = info.Version.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? info.Version.left(dot) : info.Version;
}

} // namespace vl
