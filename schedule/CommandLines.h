// Command lines that scheduled tasks and starter shortcuts carry: the one
// splitter and quoter that every reader of these texts and the agent use,
// and the option string of the scheduled-task wizard in both directions.
//
// The text form: blanks separate tokens; a part in double quotes runs to
// its closing quote, may hold blanks, and "" inside it stands for one
// quote; the quotes themselves are removed; empty tokens are skipped. An
// item that holds a blank, a comma or a double quote is written in double
// quotes as a whole, so it reads back intact. Nothing else is special:
// there is no shell, "$", "\" and "'" are plain characters.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <span>

namespace vl {

// What a scheduled task or a shortcut starts.
enum class TVlAction : uint8_t { paBackup, paRestore, paCleanup, paSchedule, paVerify, paStarter, paMorvane };

// The tokens of Text, dequoted.
QStringList SplitCommandLine(const QString &Text);
// The index of the first of Keywords that Value abbreviates (a switch's
// value: IsOptionAbbrev), else -1.
int MatchKeyword(const QString &Value, std::span<const char *const> Keywords);
// Text as a number, else Default.
int NumberOr(const QString &Text, int Default);
// The values of "/end:" and "/suspend:", in the order of their actions.
inline constexpr std::array<const char *, 4> kEndKeywords = {"logoff", "restart", "poweroff", "shutdown"};
inline constexpr std::array<const char *, 2> kSuspendKeywords = {"standby", "hibernate"};

// One switch token ("/name", "/name:value", "-..."), tested against the
// switches a reader knows; names may be abbreviated (IsOptionAbbrev).
class TSwitchArg {
  public:
    explicit TSwitchArg(const QString &Token) : FArg(Token.mid(1)) {}
    // The switch Keyword without a value.
    bool Is(const char *Keyword) const;
    // The switch Keyword with a value; Value then holds it. Each test
    // starts from the whole switch again.
    bool WithValue(const char *Keyword);
    QString Value() const { return FValue; }
    // The switch without its leading "/" or "-".
    QString Text() const { return FArg; }

  private:
    QString FArg;
    QString FValue;
};
// Item in double quotes (inner quotes doubled) when it holds a blank (or
// other white space), a comma or a double quote; else Item unchanged.
QString QuoteArgument(const QString &Item);
// The items quoted by QuoteArgument, joined by single blanks. Empty items
// are lost, as readers skip empty tokens.
QString JoinCommandLine(const QStringList &Items);
// " " + the switch "/Name:Value", quoted as a whole by QuoteArgument, so a
// value with a blank, comma or quote stays one token.
QString QuotedValueSwitch(const QString &Name, const QString &Value);

// The items of a task list (comma-separated, an item with a blank, comma
// or quote in double quotes), and back.
QStringList SplitTaskList(const QString &List);
QString JoinTaskList(const QStringList &Items);

// ---------------------------------------------------------------------------
// The values of the wizard's program page; the defaults are those of a new
// task.

// Prompt modes ("Status window").
enum : int { kPromptWait = 0, kPromptDelay = 1, kPromptQuiet = 2, kPromptError = 3, kPromptSilent = 4 };
// Subsequent actions.
enum : int { kSubNone = 0, kSubStandby, kSubHibernate, kSubLogoff, kSubShutdown, kSubRestart };

struct TScheduleOptions {
    TVlAction Action = TVlAction::paBackup;
    bool HideSplash = true;   // "No splash screen"
    bool Parallel = false;    // "Parallel processing of tasks"
    int PromptMode = kPromptDelay;
    int CloseAfter = 3;       // seconds, for kPromptDelay and kPromptError
    int ActErr = 0;           // error-action mask, see EditErrorActions
    int Priority = 0;         // 0 normal, 1 low, 2 high
    QString IniFile;          // settings file; empty: none
    int LogMode = 0;          // 0 as in task, 1 short, 2 long, 3 verbose
    int Subsequent = kSubNone;
    QString TaskList;         // comma-separated, paths relative to the task folder where possible
    QString UserParams;       // free text appended to the command line

    bool operator==(const TScheduleOptions &) const = default;
};

// Whether "Close after" applies to a prompt mode.
bool CloseAfterEnabled(int PromptMode);

// The option string: the action switch, then the switches of the program
// page, each with one leading blank; the settings-file switch only
// WithIni (the registered task gets it, the read-only display not).
QString GetOptions(const TScheduleOptions &Options, bool WithIni);

// Reads a stored argument text back: the task list and the user parameters
// start empty; every known switch sets its value (abbreviations allowed,
// "/" or "-"), unknown switches go to the user parameters, and every other
// token is a task file, relative to TaskFolder where it lies below it.
// Values no switch names keep what Options held (the wizard's defaults).
void SetOptions(TScheduleOptions &Options, const QString &CommandLine, const QString &TaskFolder);

// The argument text a task gets: each task of the list made absolute
// against TaskFolder (for paSchedule only the schedule name), quoted when
// needed and followed by one blank; then GetOptions(true); then " " and the
// user parameters when there are any. paStarter and paMorvane carry the
// caller's own text, CallerArguments, unchanged.
QString TaskArguments(const TScheduleOptions &Options, const QString &TaskFolder,
                      const QString &CallerArguments = QString());

} // namespace vl
