// Tests of what one locale writes and another reads. The system locale
// (QLocale::system() and the program's format settings) is fixed when a
// process starts, so each locale gets a child process: this test program
// again, running one DISABLED_ test with LANG set (or unset, as under
// `env -i`, cron and systemd) and no other locale variable.
#pragma once

#include "common/TestUtils.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vl::test {

// LANG unset, the two C locales and two common locales with different
// date forms (scripts/install-deps generates them).
inline const std::vector<const char *> kTestLocales = {nullptr, "C", "C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"};

inline std::string LocaleLabel(const char *ALang)
{
    return ALang ? ALang : "LANG unset";
}

// Runs the test AName ("Suite.DISABLED_Test") in a child with LANG = ALang
// and the variables AVars; fails the calling test unless it ran and passed.
inline void RunTestInLocale(const char *AName, const char *ALang,
                            const std::vector<std::pair<QString, QString>> &AVars = {})
{
    QProcessEnvironment env;
    for (const char *name : {"PATH", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                             "TMPDIR", "QT_QPA_PLATFORM"})
        if (qEnvironmentVariableIsSet(name))
            env.insert(QLatin1String(name), qEnvironmentVariable(name));
    if (ALang)
        env.insert(QStringLiteral("LANG"), QLatin1String(ALang));
    for (const auto &[name, value] : AVars)
        env.insert(name, value);
    AddSanitizerOptions(env);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + QLatin1String(AName)});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << AName << " in " << LocaleLabel(ALang) << ": did not end in time";
        return;
    }
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
                && output.contains(QStringLiteral("[       OK ] ") + QLatin1String(AName)))
        << AName << " in " << LocaleLabel(ALang) << ":\n"
        << output.toStdString();
}

// In the child: the locale it was started in really is in force (a locale
// that is not installed silently falls back to "C"). Empty when the
// locale is LANG's, else why not.
inline QString LocaleInForce()
{
    const QString lang = qEnvironmentVariable("LANG");
    const QString expected = lang.isEmpty() || lang.startsWith(QLatin1Char('C')) ? QStringLiteral("C") : lang.section(QLatin1Char('.'), 0, 0);
    const QString name = QLocale::system().name();
    return name == expected ? QString()
                            : QStringLiteral("locale %1 is not in force (system locale %2): run scripts/install-deps")
                                  .arg(lang, name);
}

} // namespace vl::test
