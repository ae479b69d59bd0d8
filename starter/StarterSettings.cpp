#include "starter/StarterSettings.h"

namespace vl::StarterMain {

TTaskProperties::TTaskProperties(const QString &ADesc) : Desc(ADesc)
{
    Reset();
}

void TTaskProperties::Reset()
{
    User.clear();
    Pwd.clear();
    AltLogDir.clear();
    PwdPrompt = true;
    NoSplash = false;
    PlaySound = false;
    ParProc = false;
    RunAs = false;
    Delay = 5;
    StartDelay = 0;
    Status = 1;
    Tasks.clear();
}

void TTaskProperties::ClearTasks()
{
    Tasks.clear();
}

int TTaskProperties::AddTask(const QString &AFilename, bool AEnabled)
{
    Tasks.append(AFilename + QLatin1Char('|') + QLatin1Char(AEnabled ? '1' : '0'));
    return int(Tasks.size()) - 1;
}

bool TTaskProperties::IsChecked(int AIndex) const
{
    const QString &entry = Tasks.at(AIndex);
    const qsizetype bar = entry.lastIndexOf(QLatin1Char('|'));
    return bar >= 0 && entry.mid(bar + 1).toInt() != 0;
}

QString TTaskProperties::TaskFile(int AIndex) const
{
    const QString &entry = Tasks.at(AIndex);
    const qsizetype bar = entry.lastIndexOf(QLatin1Char('|'));
    return bar >= 0 ? entry.left(bar) : entry;
}

void TTaskProperties::RemoveTask(int AIndex)
{
    Tasks.removeAt(AIndex);
}

QString StatusPromptValue(int Status)
{
    switch (Status) {
    case 0: return QStringLiteral("quiet");
    case 2: return QStringLiteral("wait");
    case 3: return QStringLiteral("error");
    case 4: return QStringLiteral("silent");
    default: return QStringLiteral("delay");
    }
}

bool StatusAddsWait(int Status)
{
    return Status == 1 || Status == 3;
}

QString GroupSection(int Number)
{
    return QStringLiteral("Task%1").arg(Number, 2, 10, QLatin1Char('0'));
}

} // namespace vl::StarterMain
