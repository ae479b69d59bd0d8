// Small helpers shared by the test executables.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace vl::test {

// The temporary folder the test process runs in: HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR all point below
// it, so no test touches the user's real settings.
QString TestRoot();

// A fresh empty folder below TestRoot().
QString MakeTempDir(const QString &name = QStringLiteral("t"));

// Whole-file helpers on plain (UTF-8) paths.
QByteArray ReadBytes(const QString &path);
void WriteBytes(const QString &path, const QByteArray &data);
// WriteBytes after creating the missing folders of path.
void PutFile(const QString &path, const QByteArray &data);

// Whether some error line ("  *** ...") of a task log names AText.
inline bool HasErrorLineWith(const QString &ALog, const QString &AText)
{
    for (const QString &line : ALog.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("  *** ")) && line.contains(AText))
            return true;
    return false;
}

// A loopback TCP port nobody listens on right now; a server may still lose
// it to someone else before it binds, so callers retry.
uint16_t FreePort();

} // namespace vl::test

#include <functional>
#include <initializer_list>

namespace vl::test {

// The unprivileged account permission tests run as (nobody/nogroup).
inline constexpr unsigned kNobodyUid = 65534;
inline constexpr unsigned kNobodyGid = 65534;

// Runs body in a forked child that has dropped to kNobodyUid/kNobodyGid
// (when running as root; otherwise as the current user). Failures of
// EXPECT/ASSERT inside body are reported by the parent. Give the child's
// folders to that user first with ChownTree.
void RunUnprivileged(const std::function<void()> &body);
// chown -R of a folder to kNobodyUid/kNobodyGid (as root; else nothing).
void ChownTree(const QString &path);
// Processes events until ACondition holds (true) or AMs have passed
// (false): for what another process or thread does at its own pace.
bool PollFor(const std::function<bool()> &ACondition, int AMs = 60000);
// Whether process APid has a handler of its own for each of ASignals
// (SigCgt of /proc/<pid>/status): a signal sent then is handled, not the
// process's death.
bool CatchesSignals(qint64 APid, std::initializer_list<int> ASignals);

} // namespace vl::test

#include <QByteArray>

namespace vl::test {

// Sets TZ for the lifetime of the object and restores it afterwards.
class TScopedTimeZone {
public:
    explicit TScopedTimeZone(const char *tz);
    ~TScopedTimeZone();
    TScopedTimeZone(const TScopedTimeZone &) = delete;
    TScopedTimeZone &operator=(const TScopedTimeZone &) = delete;

private:
    QByteArray FSaved;
    bool FHad = false;
};

// Local midnight of a day in the current zone as Unix seconds (mktime).
int64_t LocalMidnight(int AYear, int AMonth, int ADay);

} // namespace vl::test

#include <QList>

#include <initializer_list>
#include <utility>

namespace vl::test {

// A value for TScopedEnv: text, bytes, or nullptr to unset the variable.
class TEnvValue {
public:
    TEnvValue(std::nullptr_t) {}
    TEnvValue(const char *v) : FSet(v != nullptr), FValue(v) {}
    TEnvValue(const QByteArray &v) : FSet(!v.isNull()), FValue(v) {}
    TEnvValue(const QString &v) : FSet(!v.isNull()), FValue(v.toUtf8()) {}
    bool IsSet() const { return FSet; }
    const QByteArray &Value() const { return FValue; }

private:
    bool FSet = false;
    QByteArray FValue;
};

// Sets (or unsets) environment variables for the lifetime of the object
// and restores their earlier state afterwards. With names only, it just
// restores them after the test changed them.
class TScopedEnv {
public:
    TScopedEnv(std::initializer_list<std::pair<const char *, TEnvValue>> values);
    explicit TScopedEnv(std::initializer_list<const char *> names);
    TScopedEnv() = default;
    ~TScopedEnv();
    // Saves the variable's state, then sets or unsets it.
    void Set(const char *name, const TEnvValue &value);
    TScopedEnv(const TScopedEnv &) = delete;
    TScopedEnv &operator=(const TScopedEnv &) = delete;

private:
    struct TSaved {
        const char *Name;
        QByteArray Value;
        bool Set;
    };
    void Save(const char *name);
    QList<TSaved> FSaved;
};

} // namespace vl::test

namespace vl::test {

// Moves the test process into a mount namespace of its own, once, so that
// tests may mount file systems (tmpfs, bind mounts) that nobody else sees.
// False where that is not allowed (then skip).
bool PrivateMountNamespace();

} // namespace vl::test

#include <QProcessEnvironment>

namespace vl::test {

// A thread-sanitized build runs every memory access through the sanitizer,
// several times slower, and delivers a worker's progress to its owner
// late: checks of a time bound grow by this factor there, and checks that
// need the owner to act while a short worker still runs do not hold.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kThreadSanitized = true;
inline constexpr int kSanitizerSlowdown = 5;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr bool kThreadSanitized = false;
inline constexpr int kSanitizerSlowdown = 2;
#else
inline constexpr bool kThreadSanitized = false;
inline constexpr int kSanitizerSlowdown = 1;
#endif

// The sanitizer options of this process (scripts/test-sanitize), for a
// child started with an environment of its own: a sanitized program then
// reports as the tests do.
inline void AddSanitizerOptions(QProcessEnvironment &AEnv)
{
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (qEnvironmentVariableIsSet(name))
            AEnv.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
}

} // namespace vl::test
