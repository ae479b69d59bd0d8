// A stand-in for the main program: a shell script that records its
// arguments (one file per run, named by its process id, one argument a
// line) and ends with the code a task file's name asks for ("exit3" in the
// name: 3). A task name holding "hold" keeps it running until the file
// "release" appears (at most 20 s).
#pragma once

#include "common/TestUtils.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace vl::test {

struct TFakeVelkor {
    QString Dir;     // holds the script
    QString Program; // Dir + "/Velkor"
    QString Runs;    // one file per run: <pid>.args

    explicit TFakeVelkor(const QString &ADir = MakeTempDir(QStringLiteral("fake velkor")))
        : Dir(ADir), Program(ADir + QStringLiteral("/Velkor")), Runs(ADir + QStringLiteral("/runs"))
    {
        QDir().mkpath(Runs);
        const QByteArray script = "#!/bin/sh\n"
                                  "runs='" + Runs.toUtf8() + "'\n"
                                  "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$runs/$$.tmp\"\n"
                                  "mv \"$runs/$$.tmp\" \"$runs/$$.args\"\n"
                                  "code=0\n"
                                  "for a in \"$@\"; do\n"
                                  "  case \"$a\" in\n"
                                  "    *hold*) n=0; while [ ! -e \"$runs/release\" ] && [ $n -lt 200 ]; do "
                                  "sleep 0.1; n=$((n+1)); done ;;\n"
                                  "  esac\n"
                                  "  case \"$a\" in *exit[0-9]*) code=$(printf '%s' \"$a\" | sed 's/.*exit\\([0-9]*\\).*/\\1/') ;; esac\n"
                                  "done\n"
                                  "exit $code\n";
        WriteBytes(Program, script);
        // Whatever the umask: as the current folder it is searched only
        // when neither it nor the script may be written by others; other
        // accounts run the script.
        const auto readAndRun = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                QFileDevice::ExeOther;
        QFile::setPermissions(Program, readAndRun);
        QFile::setPermissions(Dir, readAndRun);
    }

    // The argument lists of all runs so far, in the order of their pids.
    QList<QStringList> Calls() const
    {
        QList<QStringList> calls;
        QStringList files = QDir(Runs).entryList({QStringLiteral("*.args")}, QDir::Files);
        std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
            return a.section(QLatin1Char('.'), 0, 0).toLongLong() < b.section(QLatin1Char('.'), 0, 0).toLongLong();
        });
        for (const QString &f : files)
            calls << QString::fromUtf8(ReadBytes(Runs + QLatin1Char('/') + f)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return calls;
    }
    void Release() const { WriteBytes(Runs + QStringLiteral("/release"), QByteArray()); }
};

} // namespace vl::test
