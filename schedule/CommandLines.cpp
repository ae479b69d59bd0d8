/*
 * Translates between the wizard's TScheduleOptions and the argument text of a scheduled task, with
 * one quoting rule for blank-separated command lines and comma-separated task lists. TaskArguments
 * writes the tasks first, then the switches from GetOptions, then the user parameters. SetOptions
 * reads such a text back token by token through SplitCommandLine and TSwitchArg, so a switch added
 * on one side needs its counterpart on the other. The functions share no changing state; the
 * options struct carries the values between them.
 */
#include "schedule/CommandLines.h"

#include "core/CommandLine.h"
#include "core/PathUtils.h"
#include "core/ProgramTexts.h"
#include "core/StringUtils.h"

#include <array>

namespace vl {

namespace {

const QChar kQuoteChar = QLatin1Char('"');

bool IsSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

} // namespace

int MatchKeyword(const QString &Value, std::span<const char *const> Keywords)
{
    // Table order decides: when Value fits several keywords, the lowest index is returned, and
    // callers map that index to a setting.
    for (size_t i = 0; i < Keywords.size(); ++i)
        if (IsOptionAbbrev(Value, QLatin1String(Keywords[i])))
            return int(i);
    return -1;
}

bool TSwitchArg::Is(const char *Keyword) const
{
    return IsOptionAbbrev(FArg, QLatin1String(Keyword));
}

bool TSwitchArg::WithValue(const char *Keyword)
{
    // Copied afresh because IsOptionWithValue works on its argument in place. Value is therefore
    // meaningful only right after a test that returned true.
    FValue = FArg;
    return IsOptionWithValue(FValue, QLatin1String(Keyword));
}

int NumberOr(const QString &Text, int Default)
{
    bool ok = false;
    // toInt fails on empty text, on stray characters and on numbers beyond int, and all of these
    // give Default; a negative number is accepted.
    const int n = Text.toInt(&ok);
    return ok ? n : Default;
}

QStringList SplitCommandLine(const QString &Text)
{
    QStringList tokens;
    QString current;
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text[i];
        if (IsSeparator(c)) {
            // Runs of separators, or a pair of quotes with nothing inside, leave current empty and
            // so yield no token.
            if (!current.isEmpty())
                tokens << current;
            current.clear();
        } else if (c == kQuoteChar) {
            // Quotes do not end a token: a"b c"d gives the one token ab cd. Inside them a doubled
            // quote is one literal quote, so "a ""b""" reads as a "b". Without a closing quote the
            // part runs to the end of the text.
            for (++i; i < n; ++i) {
                if (Text[i] == kQuoteChar) {
                    if (i + 1 < n && Text[i + 1] == kQuoteChar) {
                        current += kQuoteChar;
                        ++i;
                        continue;
                    }
                    break;
                }
                current += Text[i];
            }
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        tokens << current;
    return tokens;
}

QString QuoteArgument(const QString &Item)
{
    bool quote = false;
    // A comma counts as well because the same quoting serves task lists, where a bare comma would
    // split the item.
    for (QChar c : Item)
        quote = quote || IsSeparator(c) || c == QLatin1Char(',') || c == kQuoteChar;
    if (!quote)
        return Item;
    QString s = Item;
    // Inner quotes are doubled before the outer pair is added, which must stay single: a "b"
    // becomes "a ""b""".
    s.replace(kQuoteChar, QStringLiteral("\"\""));
    return kQuoteChar + s + kQuoteChar;
}

QString JoinCommandLine(const QStringList &Items)
{
    QStringList quoted;
    for (const QString &item : Items)
        if (!item.isEmpty())
            quoted << QuoteArgument(item);
    return quoted.join(QLatin1Char(' '));
}

QString QuotedValueSwitch(const QString &Name, const QString &Value)
{
    // The quotes enclose the slash and the name too: ini with the value a b.ini gives "/ini:a
    // b.ini", which the splitter hands back as one token that begins with the slash.
    return QLatin1Char(' ') + QuoteArgument(QLatin1Char('/') + Name + QLatin1Char(':') + Value);
}

QStringList SplitTaskList(const QString &List)
{
    QStringList items;
    QString rest = List;
    // The loop ends only because each call takes its item off the front of rest; empty items
    // between commas are dropped.
    while (!rest.isEmpty()) {
        const QString item = SplitNextQuotedToken(rest, QLatin1Char(','), kQuoteChar);
        if (!item.isEmpty())
            items << item;
    }
    return items;
}

QString JoinTaskList(const QStringList &Items)
{
    QStringList quoted;
    for (const QString &item : Items)
        if (!item.isEmpty())
            quoted << QuoteArgument(item);
    return quoted.join(QLatin1Char(','));
}

bool CloseAfterEnabled(int PromptMode)
{
    return PromptMode == kPromptDelay || PromptMode == kPromptError;
}

QString GetOptions(const TScheduleOptions &Options, bool WithIni)
{
    // With the struct's defaults the result is a blank followed by /force /startapp:scheduler
    // /hide /prompt:delay /wait:3.
    QString s;
    switch (Options.Action) {
    case TVlAction::paRestore:
        s = CmdLineSwitch(QStringLiteral("restore"));
        break;
    case TVlAction::paCleanup:
        s = CmdLineSwitch(QStringLiteral("clean"));
        break;
    case TVlAction::paVerify:
        s = CmdLineSwitch(QStringLiteral("verify"));
        break;
    // These two have no action switch, so their text starts with a bare blank.
    case TVlAction::paSchedule:
    case TVlAction::paStarter:
        s = QStringLiteral(" ");
        break;
    case TVlAction::paBackup:
    case TVlAction::paMorvane:
        s = CmdLineSwitch(QStringLiteral("force")) + QuotedValueSwitch(QStringLiteral("startapp"), QStringLiteral("scheduler"));
        break;
    }
    if (Options.HideSplash)
        s += CmdLineSwitch(QStringLiteral("hide"));
    if (Options.Parallel)
        s += CmdLineSwitch(QStringLiteral("parallel"));
    // Indexed by the prompt mode.
    static constexpr std::array<const char *, 5> prompts = {"wait", "delay", "quiet", "error", "silent"};
    // A mode outside the table writes no prompt switch instead of indexing past the end.
    if (Options.PromptMode >= 0 && Options.PromptMode < int(prompts.size()))
        s += QuotedValueSwitch(QStringLiteral("prompt"), QLatin1String(prompts[size_t(Options.PromptMode)]));
    if (CloseAfterEnabled(Options.PromptMode))
        s += QuotedValueSwitch(QStringLiteral("wait"), QString::number(Options.CloseAfter));
    // Zero is the default of this mask and is not written; SetOptions leaves a field alone when
    // its switch is absent. Priority and LogMode follow the same rule.
    if (Options.ActErr > 0)
        s += QuotedValueSwitch(QStringLiteral("erractions"), QString::number(Options.ActErr));
    if (Options.Priority == 1)
        s += QuotedValueSwitch(QStringLiteral("speed"), QStringLiteral("slow"));
    else if (Options.Priority == 2)
        s += QuotedValueSwitch(QStringLiteral("speed"), QStringLiteral("fast"));
    if (WithIni && !Options.IniFile.isEmpty())
        s += QuotedValueSwitch(QStringLiteral("ini"), Options.IniFile);
    if (Options.LogMode > 0)
        s += QuotedValueSwitch(QStringLiteral("logmode"), QString::number(Options.LogMode));
    switch (Options.Subsequent) {
    case kSubStandby:
        s += QuotedValueSwitch(QStringLiteral("suspend"), QStringLiteral("standby"));
        break;
    case kSubHibernate:
        s += QuotedValueSwitch(QStringLiteral("suspend"), QStringLiteral("hibernate"));
        break;
    case kSubLogoff:
        s += QuotedValueSwitch(QStringLiteral("end"), QStringLiteral("logoff"));
        break;
    case kSubShutdown:
        s += QuotedValueSwitch(QStringLiteral("end"), QStringLiteral("shutdown"));
        break;
    case kSubRestart:
        s += QuotedValueSwitch(QStringLiteral("end"), QStringLiteral("restart"));
        break;
    default:
        break;
    }
    return s;
}

void SetOptions(TScheduleOptions &Options, const QString &CommandLine, const QString &TaskFolder)
{
    // Parallel to kEndKeywords. Both poweroff and shutdown map to kSubShutdown, so /end:poweroff
    // is written back as /end:shutdown.
    static constexpr std::array<int, 4> endActions = {kSubLogoff, kSubRestart, kSubShutdown, kSubShutdown};
    static constexpr std::array<const char *, 2> speeds = {"fast", "slow"};
    // The order differs from the table in GetOptions, which is indexed by the mode itself. Here
    // promptModes turns the match into a mode: error, at index 2, becomes kPromptError, which is
    // 3. The two arrays must change together.
    static constexpr std::array<const char *, 5> prompts = {"wait", "delay", "error", "quiet", "silent"};
    static constexpr std::array<int, 5> promptModes = {kPromptWait, kPromptDelay, kPromptError, kPromptQuiet,
                                                       kPromptSilent};
    QStringList tasks;
    QString params;
    for (const QString &token : SplitCommandLine(CommandLine)) {
        if (!IsSwitchArgument(token)) {
            const QString task = RelativePathTo(TaskFolder, token);
            if (!task.isEmpty())
                tasks << task;
            continue;
        }
        TSwitchArg sw(token);
        const auto withValue = [&](const char *Keyword) { return sw.WithValue(Keyword); };
        const auto plain = [&](const char *Keyword) { return sw.Is(Keyword); };
        // The chain stops at the first switch that fits, so the order of the tests matters for an
        // abbreviation that fits more than one.
        if (withValue("end")) {
            // An unknown value leaves the field as it was, but the switch still counts as handled
            // and does not reach the user parameters.
            if (const int i = MatchKeyword(sw.Value(), kEndKeywords); i >= 0)
                Options.Subsequent = endActions[size_t(i)];
        } else if (withValue("suspend")) {
            if (const int i = MatchKeyword(sw.Value(), kSuspendKeywords); i >= 0)
                Options.Subsequent = i == 0 ? kSubStandby : kSubHibernate;
        } else if (withValue("erractions")) {
            Options.ActErr = NumberOr(sw.Value(), 0);
        } else if (withValue("speed")) {
            if (const int i = MatchKeyword(sw.Value(), speeds); i >= 0)
                Options.Priority = i == 0 ? 2 : 1;
        } else if (withValue("ini")) {
            Options.IniFile = sw.Value();
        } else if (withValue("wait")) {
            // 5 stands in for an unreadable number only; without the switch the field keeps what
            // the caller passed in, which is 3 for a new task.
            Options.CloseAfter = NumberOr(sw.Value(), 5);
        } else if (withValue("logmode")) {
            Options.LogMode = NumberOr(sw.Value(), 0);
        } else if (withValue("prompt")) {
            if (const int i = MatchKeyword(sw.Value(), prompts); i >= 0)
                Options.PromptMode = promptModes[size_t(i)];
        } else if (plain("quiet")) {
            Options.PromptMode = kPromptQuiet;
        } else if (plain("hide")) {
            Options.HideSplash = true;
        } else if (plain("parallel")) {
            Options.Parallel = true;
        } else if (plain("force")) {
            // A mail-profile task writes "/force" itself: taken as a user
            // parameter it would be written twice after every edit.
            if (Options.Action != TVlAction::paMorvane)
                Options.Action = TVlAction::paBackup;
        } else if (plain("clean")) {
            // Action switches overwrite each other, so the last one counts: /force /clean ends as
            // paCleanup.
            Options.Action = TVlAction::paCleanup;
        } else if (plain("restore")) {
            Options.Action = TVlAction::paRestore;
        } else if (plain("verify")) {
            Options.Action = TVlAction::paVerify;
        } else if (plain("mode")) {
            Options.Action = TVlAction::paSchedule;
        } else if (plain("sched") || withValue("startapp")) {
            // Written by GetOptions itself.
        } else {
            // Quoted again where needed, so it stays one argument.
            params += QLatin1Char(' ') + QuoteArgument(QLatin1Char('/') + sw.Text());
        }
    }
    Options.TaskList = JoinTaskList(tasks);
    // The leading blank goes, as TaskArguments puts its own before the parameters. An unknown
    // switch that came with "-" is kept with "/".
    Options.UserParams = params.trimmed();
}

QString TaskArguments(const TScheduleOptions &Options, const QString &TaskFolder, const QString &CallerArguments)
{
    if (Options.Action == TVlAction::paStarter || Options.Action == TVlAction::paMorvane)
        return CallerArguments;
    QString s;
    const QStringList items = SplitTaskList(Options.TaskList);
    if (Options.Action == TVlAction::paSchedule) {
        // Only the first item is used, and as a schedule name it is not resolved against
        // TaskFolder.
        if (!items.isEmpty())
            s = QuoteArgument(items.first()) + QLatin1Char(' ');
    } else {
        // The path is made absolute before it is quoted, since the folder may itself hold a blank:
        // a.x in /my tasks becomes "/my tasks/a.x".
        for (const QString &item : items)
            s += QuoteArgument(AbsolutePath(TaskFolder, item)) + QLatin1Char(' ');
    }
    s += GetOptions(Options, true);
    // Added without quoting: the text may hold several arguments, and quotes around it would join
    // them into one token.
    if (!Options.UserParams.isEmpty())
        s += QLatin1Char(' ') + Options.UserParams;
    return s;
}

} // namespace vl
