#include "schedule/TaskSchema.h"

#include "schedule/IsoTime.h"

namespace vl {

const char *const kTaskDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char *const kTaskMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};

const TTaskNamedNumber kTaskInstancesNames[4] = {{"Parallel", 0}, {"Queue", 1}, {"IgnoreNew", 2}, {"StopExisting", 3}};
const TTaskNamedNumber kTaskLogonNames[6] = {{"Password", 1},         {"S4U", 2},
                                             {"InteractiveToken", 3}, {"Group", 4},
                                             {"ServiceAccount", 5},   {"InteractiveTokenOrPassword", 6}};

int TaskNumberOfName(const TTaskNamedNumber *Table, size_t Count, const QString &Name)
{
    for (size_t i = 0; i < Count; ++i)
        if (Name == QLatin1String(Table[i].Name))
            return Table[i].Number;
    return -1;
}

QString TaskNameOfNumber(const TTaskNamedNumber *Table, size_t Count, int Number)
{
    for (size_t i = 0; i < Count; ++i)
        if (Table[i].Number == Number)
            return QLatin1String(Table[i].Name);
    return QString();
}

bool ReadTaskBool(const TXmlElement *Parent, const QString &Path, bool Default)
{
    const TXmlElement *e = Parent ? Parent->Find(Path) : nullptr;
    if (!e)
        return Default;
    const QString text = e->Text.trimmed();
    if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1")
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text == u"0")
        return false;
    return Default;
}

int64_t ReadTaskDuration(const TXmlElement *Parent, const QString &Path, int64_t Default)
{
    const TXmlElement *e = Parent ? Parent->Find(Path) : nullptr;
    return e ? IsoDurationToSeconds(e->Text.trimmed()) : Default;
}

int ReadTaskInt(const TXmlElement *Parent, const QString &Path, int Default, int Invalid)
{
    const TXmlElement *e = Parent ? Parent->Find(Path) : nullptr;
    if (!e)
        return Default;
    bool ok = false;
    const int value = e->Text.trimmed().toInt(&ok);
    return ok ? value : Invalid;
}

uint32_t ReadTaskNameMask(const TXmlElement *List, const char *const *Names, int Count)
{
    uint32_t mask = 0;
    if (!List)
        return 0;
    for (int i = 0; i < List->ChildCount(); ++i) {
        const QStringView name = LocalName(List->ChildAt(i)->Name);
        for (int bit = 0; bit < Count; ++bit)
            if (name == QLatin1String(Names[bit]))
                mask |= 1u << bit;
    }
    return mask;
}

uint32_t ReadTaskValueMask(const TXmlElement *List, const QString &Item, int Count, int LastBit)
{
    uint32_t mask = 0;
    if (!List)
        return 0;
    for (const TXmlElement *e : List->Children(Item)) {
        const QString text = e->Text.trimmed();
        if (text.compare(u"Last", Qt::CaseInsensitive) == 0) {
            mask |= 1u << LastBit;
            continue;
        }
        bool ok = false;
        const int n = text.toInt(&ok);
        if (ok && n >= 1 && n <= Count)
            mask |= 1u << (n - 1);
    }
    return mask;
}

} // namespace vl
