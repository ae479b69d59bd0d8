/*
 * Puts task states, trigger and action types, bit masks and durations into translated words. The
 * free functions do the wording, and the AsString members only pass them a value held by their
 * object. TriggerString is the longest path: it reads one trigger through its accessors, turns
 * masks and times into word lists with the helpers here, and fits them into one sentence per
 * trigger type. Nothing is stored or changed on the way.
 */
#include "schedule/TaskTexts.h"

#include "core/Format.h"
#include "core/FormatSettings.h"
#include "core/Settings.h"
#include "core/Translate.h"
#include "schedule/TaskScheduler.h"

#include <QRegularExpression>
#include <QStringList>

namespace vl {

QString StatusText(TWinTaskStatus Status)
{
    // There is no default label, so a compiler that checks enum switches can report a newly added
    // state. tsUnknown and values outside the enum both reach the return after the switch.
    switch (Status) {
    case TWinTaskStatus::tsReady:
        return Tr("Ready");
    case TWinTaskStatus::tsQueued:
        return Tr("Queued");
    case TWinTaskStatus::tsRunning:
        return Tr("Running");
    case TWinTaskStatus::tsDisabled:
        return Tr("Disabled");
    case TWinTaskStatus::tsUnknown:
        break;
    }
    return Tr("Unknown");
}

QString TriggerTypeText(TWinTaskTriggerType Type)
{
    switch (Type) {
    case TWinTaskTriggerType::ttEvent:
        return Tr("On an event");
    case TWinTaskTriggerType::ttTime:
        return Tr("One time");
    case TWinTaskTriggerType::ttDaily:
        return Tr("Daily");
    case TWinTaskTriggerType::ttWeekly:
        return Tr("Weekly");
    // Both monthly forms share one word here; TriggerString tells them apart.
    case TWinTaskTriggerType::ttMonthly:
    case TWinTaskTriggerType::ttMonthlyDow:
        return Tr("Monthly");
    case TWinTaskTriggerType::ttIdle:
        return Tr("On idle");
    case TWinTaskTriggerType::ttRegistration:
        return Tr("On task creation/modification");
    case TWinTaskTriggerType::ttBoot:
        return Tr("At startup");
    case TWinTaskTriggerType::ttLogon:
        return Tr("At log on");
    case TWinTaskTriggerType::ttSessionStateChange:
        return Tr("On session state change");
    case TWinTaskTriggerType::ttCustom:
        break;
    }
    return Tr("Custom trigger");
}

QString ActionTypeText(TWinTaskActionType Type)
{
    switch (Type) {
    case TWinTaskActionType::taCom:
        return Tr("File handler");
    case TWinTaskActionType::taMail:
        return Tr("Send an email");
    case TWinTaskActionType::taMessage:
        return Tr("Display a message");
    case TWinTaskActionType::taExec:
        break;
    }
    return Tr("Start a program");
}

QString CompatibilityText(TWinTaskCompatibility Value)
{
    switch (Value) {
    case TWinTaskCompatibility::tcAT:
        return Tr("deprecated");
    case TWinTaskCompatibility::tcXP:
        return Tr("Version 1.1");
    case TWinTaskCompatibility::tcVista:
        return Tr("Version 1.2");
    case TWinTaskCompatibility::tcWin7:
        return Tr("Version 1.3");
    case TWinTaskCompatibility::tcWin10:
        break;
    }
    return Tr("Version 1.4");
}

namespace {

// Picks Names[i] for each set bit i, lowest first. Bits beyond the end of Names are ignored, and
// the limit of 32 keeps the shift within the width of the mask.
QString NamesOfBits(uint32_t Mask, const QStringList &Names)
{
    QStringList parts;
    for (int bit = 0; bit < Names.size() && bit < 32; ++bit)
        if (Mask & (1u << bit))
            parts << Names[bit];
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString DaysOfWeekText(int Mask)
{
    // Bit 0 is Sunday.
    QStringList names{LongWeekDayName(7)};
    // LongWeekDayName counts Monday as 1 and Sunday as 7, so Sunday is put in front to match bit
    // 0. A mask of 65 (bits 0 and 6) gives Sunday and Saturday.
    for (int day = 1; day <= 6; ++day)
        names << LongWeekDayName(day);
    return NamesOfBits(uint32_t(Mask), names);
}

QString WeeksOfMonthText(int Mask)
{
    return NamesOfBits(uint32_t(Mask), {Tr("First"), Tr("Second"), Tr("Third"), Tr("Fourth"), Tr("Last")});
}

QString DaysOfMonthText(uint32_t Mask)
{
    QStringList names;
    for (int day = 1; day <= 31; ++day)
        names << QString::number(day);
    // "Last" lands at index 31, right after the 31 day numbers, so 0x80000001 reads "1, Last". The
    // mask is unsigned because that top bit is in use.
    names << Tr("Last");
    return NamesOfBits(Mask, names);
}

QString MonthsText(int Mask)
{
    return NamesOfBits(uint32_t(Mask), FormatSettings().LongMonthNames.mid(0, 12));
}

// Singular is returned as it stands, without formatting, so it must hold no placeholder. Zero
// takes the plural.
QString SingularPluralText(const QString &Singular, const QString &Plural, int64_t N)
{
    return N == 1 ? Singular : GuardedFormat(Plural, N);
}

// Divides by the largest unit that fits and drops the remainder: 7200 gives "every 2 hours", but
// 5400 gives 5400 / 3600 = 1 and so "every hour".
QString IntervalText(int64_t Seconds)
{
    if (Seconds >= 86400)
        return SingularPluralText(Tr("every day"), Tr("every %u days"), Seconds / 86400);
    if (Seconds / 3600 > 0)
        return SingularPluralText(Tr("every hour"), Tr("every %u hours"), Seconds / 3600);
    if (Seconds / 60 > 0)
        return SingularPluralText(Tr("every minute"), Tr("every %u minutes"), Seconds / 60);
    return SingularPluralText(Tr("every second"), Tr("every %u seconds"), Seconds);
}

QString TimeText(TDateTime Value)
{
    return FormatDateTime(QStringLiteral("hh:nn"), Value);
}

// ---- Texts of the object model ---------------------------------------------

QString TWinRegisteredTask::StatusAsString() const
{
    return StatusText(Status());
}

QString TWinTaskTrigger::TriggerTypeAsString() const
{
    // Uses the type cached by SetTaskTrigger. A trigger object without an element holds ttCustom
    // and so reads "Custom trigger", while TriggerString says "Unknown" for it.
    return TriggerTypeText(FTriggerType);
}

QString TWinTaskAction::ActionTypeAsString() const
{
    return ActionTypeText(FActionType);
}

QString TWinTask::CompatibilityAsString() const
{
    return CompatibilityText(FSettings->Compatibility());
}

QString TWinTaskTrigger::TriggerString() const
{
    if (!FTrigger)
        return Tr("Unknown");
    using enum TWinTaskTriggerType;
    const TDateTime start = StartTime();
    const QString time = TimeText(start);
    const QString date = RegionalDateText(start);
    // Event, boot and logon triggers name their start when they have one.
    const QString starting =
        start >= 1.0 ? GuardedFormat(Tr(", starting at %0:s on %1:s"), time, date) : QString();
    // The type is taken from the element itself here, not from the cached FTriggerType. Types
    // without a sentence of their own end in the default branch.
    switch (TriggerTypeOfElement(*FTrigger)) {
    case ttEvent:
        return Tr("On an event") + starting;
    case ttTime:
        return GuardedFormat(Tr("At %0:s on %1:s"), time, date);
    case ttDaily: {
        const int16_t days = DaysInterval();
        // Covers 1 as well as 0, so the plural sentence starts at two days.
        if (days < 2)
            return GuardedFormat(Tr("At %s every day"), time);
        QString text = GuardedFormat(Tr("At %0:s every %1:u days"), time, days);
        // The interval texts say "every ..." themselves.
        if (!FTrigger->ChildText(QStringLiteral("Repetition/Interval")).isEmpty())
            text += GuardedFormat(Tr(" - After triggered, repeat %0:s for a duration of %1:s"),
                                  IntervalText(Interval()), IntervalText(Duration()));
        return text;
    }
    case ttWeekly: {
        const int16_t weeks = WeeksInterval();
        const QString days = DaysOfWeekText(DaysOfWeek());
        if (weeks < 2)
            return GuardedFormat(Tr("At %0:s every %1:s of every week, starting %2:s"), time, days, date);
        return GuardedFormat(Tr("At %0:s every %1:s of every %2:u weeks, starting %3:s"), time, days, weeks, date);
    }
    case ttMonthly:
        return GuardedFormat(Tr("At %0:s on %1:s of %2:s, starting %3:s"), time, DaysOfMonthText(DaysOfMonth()),
                             MonthsText(MonthsOfYear()), date);
    case ttMonthlyDow:
        return GuardedFormat(Tr("Runs on the %0:s %1:s, each %2:s starting %3:s"), WeeksOfMonthText(WeeksOfMonth()),
                             DaysOfWeekText(DaysOfWeek()), MonthsText(MonthsOfYear()), date);
    case ttIdle:
        return Tr("When computer is idle");
    case ttRegistration:
        return Tr("When task is created or modified");
    case ttBoot:
        return Tr("At system startup") + starting;
    case ttLogon: {
        const QString user = LogonUserId();
        return (user.isEmpty() ? Tr("At logon of any user") : GuardedFormat(Tr("At logon of %s"), user)) + starting;
    }
    default:
        return Tr("Unknown");
    }
}

// Fills lines greedily. With a width of 5, "aa bb cc" gives "aa bb" (2 + 1 + 2 = 5 still fits) and
// then "cc". Runs of white space, line breaks included, count as one blank, and a blank text gives
// an empty result.
QString WrapHintText(const QString &AText, int AWidth)
{
    QStringList lines;
    QString line;
    for (const QString &word : AText.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        // The 1 is the joining blank. Testing for an empty line first keeps an overlong word from
        // producing an empty line before it.
        if (!line.isEmpty() && line.size() + 1 + word.size() > AWidth) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    // The loop stores a line only when the next word overflows it, so the last one is still
    // pending here.
    if (!line.isEmpty())
        lines << line;
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace vl
