/*
 * Supplies the windows a run talks to when no GUI has installed its own: progress and status calls
 * are stored as fields, joined into one text and handed to a terminal line that rewrites itself in
 * place. Each headless window draws only between its opening and closing calls; setters outside
 * that span just store their value. Three global pointers select the current windows, and a null
 * pointer selects the built-in default. The question methods of the progress window interface are
 * shared by its implementations and reach the window only through its virtual lock status.
 */
#include "core/WindowServices.h"

#include "core/PasswordService.h"
#include "platform/FileNames.h"
#include "platform/Terminal.h"

#include <QStringList>

#include <algorithm>
#include <atomic>

namespace vl {

namespace {

constexpr auto kLineInterval = std::chrono::milliseconds(100);

// Null means that the headless default is in use. The atomics cover only the exchange of the
// pointer, not calls made on the window behind it.
std::atomic<IProgressWindow *> gProgressWindow{nullptr};
std::atomic<IStatusWindow *> gStatusWindow{nullptr};
std::atomic<IMainWindowServices *> gMainWindowServices{nullptr};

// Blank parts take their separator with them: {"", "5 MB/s", "a.txt"} gives "5 MB/s - a.txt". Kept
// parts are not trimmed.
QString JoinNonEmpty(std::initializer_list<QString> AParts)
{
    QStringList parts;
    // Runs pass a blank for a line they leave empty.
    for (const QString &p : AParts)
        if (!p.trimmed().isEmpty())
            parts << p;
    return parts.join(QStringLiteral(" - "));
}

// Right-aligned to three digits so the text after it does not shift as the number grows: 7 gives "
// 7%", 100 gives "100%".
QString PercentText(int32_t AValue)
{
    return QStringLiteral("%1%").arg(std::clamp(AValue, 0, 100), 3);
}

} // namespace

// An index outside 1 to 4 counts as no action, so a bad preset can never shut the machine down.
TModalResult SubsequentActionResult(int32_t AIndex)
{
    switch (AIndex) {
    case 1:
        return prShutdown;
    case 2:
        return prLogOff;
    case 3:
        return prStandby;
    case 4:
        return prHibernate;
    default:
        return prNoAction;
    }
}

// ---------------------------------------------------------------------------
// Questions of the progress window

bool IProgressWindow::Confirm(const QString &Msg)
{
    // The lock must be set before the box opens, since a GUI window may still receive clicks while
    // the question is waiting.
    SetLockStatus(1);
    const bool result = ConfirmBox(Msg);
    SetLockStatus(0);
    return result;
}

void IProgressWindow::ShowError(const QString &Msg)
{
    SetLockStatus(1);
    ShowErrorBox(Msg, 0);
    SetLockStatus(0);
}

TModalResult IProgressWindow::GetPassword(const QString &Title, const QString &Prompt, bool Skip, QByteArray &Pwd)
{
    SetLockStatus(1);
    const TModalResult result = EnterAnsiPassword(Title, Prompt, Skip, Pwd);
    SetLockStatus(0);
    return result;
}

TModalResult IProgressWindow::GetPassword(const QString &Title, const QString &Prompt, bool Skip, bool Enc,
                                          QByteArray &Pwd, int32_t &EncMode)
{
    SetLockStatus(1);
    const TModalResult result = EnterAnsiPasswordEx(kDefaultPos, Title, Prompt, Skip, Enc, Pwd, EncMode);
    SetLockStatus(0);
    return result;
}

// ---------------------------------------------------------------------------
// TTerminalLine

TTerminalLine::TTerminalLine(int AFd) : FFd(AFd), FIsTerminal(vl::IsTerminal(AFd)) {}

QByteArray TTerminalLine::Fit(const QString &AText) const
{
    // Asked anew for each line, so a resized terminal is followed.
    int columns = TerminalColumns(FFd);
    if (columns <= 0)
        columns = 80;
    // The last column stays free so the cursor never wraps to a new line.
    const qsizetype room = std::max(columns - 1, 4);
    QString text = AText;
    // A name may hold control characters; they must not move the cursor.
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    // The end is kept because a path is most telling there. With 80 columns room is 79, so 100
    // characters become "..." plus the last 76. The minimum room of 4 leaves at least one
    // character after the dots.
    if (text.size() > room)
        text = QStringLiteral("...") + text.right(room - 3);
    return EncodeFileName(text);
}

void TTerminalLine::Write(const QByteArray &ABytes) const
{
    // A progress line that cannot be written is simply not shown.
    WriteAll(FFd, ABytes);
}

void TTerminalLine::Show(const QString &AText, bool AForce)
{
    if (!FIsTerminal)
        return;
    // The steady clock does not jump when the system time is set, which could otherwise block the
    // line for a long time.
    const auto now = std::chrono::steady_clock::now();
    // A text that comes too early is dropped, not queued; the caller's next call brings the newer
    // state. FLastShow means nothing until FShownOnce is set.
    if (!AForce && FShownOnce && now - FLastShow < kLineInterval)
        return;
    FShownOnce = true;
    FLastShow = now;
    FOpen = true;
    // The carriage return goes back to column one, and the escape sequence erases what a longer
    // previous text left behind. Both are added after Fit, which would replace them with '?'.
    Write('\r' + Fit(AText) + "\x1b[K");
}

void TTerminalLine::Finish(const QString &AText)
{
    if (!FIsTerminal)
        return;
    // A closing text is written even when no line is open; clearing is needed only for an open
    // one.
    if (!AText.isEmpty())
        Write('\r' + Fit(AText) + "\x1b[K\n");
    else if (FOpen)
        Write(QByteArray("\r\x1b[K"));
    FOpen = false;
    // The next line shows at once.
    FShownOnce = false;
}

// ---------------------------------------------------------------------------
// THeadlessProgressWindow

THeadlessProgressWindow::THeadlessProgressWindow(int AFd) : FLine(AFd) {}

// FActionIndex must survive this, because ShowStatus and Terminate clear the view before they read
// it for their result.
void THeadlessProgressWindow::ClearView()
{
    FLastTotal = 0;
    FTotal = 0;
    FPrompt.clear();
    FAmount.clear();
    FSpeed.clear();
}

void THeadlessProgressWindow::ShowLine(bool AForce)
{
    if (FShown)
        FLine.Show(PercentText(FTotal) + QLatin1Char(' ') + JoinNonEmpty({FAmount, FSpeed, FPrompt}), AForce);
}

void THeadlessProgressWindow::ShowProgress(IRunControl *, const QString &Task, const QString &, const QString &Dest,
                                           TProgressOptions AOptions, int32_t SelectedAction, int32_t Wait, bool)
{
    FTaskDesc = Task;
    FStopped = false;
    // Nobody can change the preset subsequent action here.
    FActionIndex = HasOption(AOptions, TProgressOption::poAction) ? SelectedAction : 0;
    ClearView();
    // A hidden run still records its task and action; only the output is suppressed.
    FShown = Wait >= 0;
    if (FShown)
        FLine.Finish(Dest.isEmpty() ? Task : Task + QStringLiteral(" => ") + Dest);
}

TModalResult THeadlessProgressWindow::ShowStatus(TResultStatus Mode, const QString &Hinweis,
                                                 const QString &AStatus1, const QString &AStatus2, TColor,
                                                 int32_t Wait)
{
    FLockStatus = 0;
    const bool failed = Mode == TResultStatus::psCancel || Mode == TResultStatus::psError;
    // With Wait = -2 an error gives a page but a success does not; with -1 neither does. A run
    // that was displayed prints its outcome regardless.
    const bool page = Wait >= 0 || (failed && Wait != -1);
    if (FShown || page)
        FLine.Finish(JoinNonEmpty({Hinweis, AStatus1, AStatus2}));
    FShown = false;
    ClearView();
    // A cancel overrides the preset action; an error does not.
    return Mode == TResultStatus::psCancel ? prCancelled : SubsequentActionResult(FActionIndex);
}

TModalResult THeadlessProgressWindow::Terminate()
{
    FLine.Finish(QString());
    FShown = false;
    ClearView();
    return SubsequentActionResult(FActionIndex);
}

void THeadlessProgressWindow::SetPrompt(const QString &AValue)
{
    FPrompt = AValue;
    ShowLine(false);
}

void THeadlessProgressWindow::SetSpeed(const QString &AValue)
{
    FSpeed = AValue;
    ShowLine(false);
}

void THeadlessProgressWindow::SetTotalAmount(const QString &AValue)
{
    FAmount = AValue;
    ShowLine(false);
}

void THeadlessProgressWindow::SetTotalProgress(int32_t AValue)
{
    // 100 % is for the status page only.
    if (AValue > 98)
        AValue = 99;
    // The base is stored unclamped below zero; only the shown value is limited.
    FLastTotal = AValue;
    FTotal = std::clamp(AValue, 0, 100);
    ShowLine(false);
}

void THeadlessProgressWindow::SetTempTotalProgress(int32_t AValue)
{
    // The base stays untouched, so advances do not add up: from base 40, calls with 5 and then 10
    // show 45 and then 50.
    int32_t v = FLastTotal + AValue;
    if (v > 98)
        v = 99;
    FTotal = std::clamp(v, 0, 100);
    ShowLine(false);
}

void THeadlessProgressWindow::UpdateTotalProgress(int32_t AValue)
{
    // Moves the base itself: from 40, adding 10 gives 50, and a later temporary advance of 5 shows
    // 55.
    FLastTotal += AValue;
    FTotal = FLastTotal;
    ShowLine(false);
}

void THeadlessProgressWindow::UpdatePrompt(TSourceSelection, const QString &, const QString &APrompt, int64_t)
{
    FPrompt = APrompt;
    ShowLine(false);
}

void THeadlessProgressWindow::UpdateView()
{
    ShowLine(false);
}

// ---------------------------------------------------------------------------
// THeadlessStatusWindow

THeadlessStatusWindow::THeadlessStatusWindow(int AFd) : FLine(AFd) {}

void THeadlessStatusWindow::ShowLine(bool AForce)
{
    if (!FVisible)
        return;
    const QString text = JoinNonEmpty({FTitel, FStatus, FInfo});
    FLine.Show(FPercentBar ? PercentText(FProgress) + QLatin1Char(' ') + text : text, AForce);
}

void THeadlessStatusWindow::ShowStatus(QPoint, const QString &Titel, const QString &Stat, bool, int32_t AInterval)
{
    // Must be read before FVisible is set below, as it tells opening from refreshing.
    const bool wasVisible = FVisible;
    if (!wasVisible || !Titel.isEmpty())
        FTitel = Titel;
    FInfo.clear();
    FStatus = Stat;
    if (!wasVisible) {
        // The bar kind is fixed at opening; a refresh keeps it together with the progress reached.
        FPercentBar = AInterval < 0;
        FProgress = 0;
    }
    FVisible = true;
    // Forced, so that a new step appears even within 100 ms of the last output.
    ShowLine(true);
}

void THeadlessStatusWindow::SetStatus(const QString &AValue)
{
    FStatus = AValue;
    ShowLine(false);
}

void THeadlessStatusWindow::SetInfo(const QString &AValue)
{
    FInfo = AValue;
    ShowLine(false);
}

void THeadlessStatusWindow::SetProgress(int32_t AValue)
{
    FProgress = std::clamp(AValue, 0, 100);
    ShowLine(false);
}

void THeadlessStatusWindow::Close()
{
    if (FVisible)
        FLine.Finish(QString());
    FVisible = false;
}

// ---------------------------------------------------------------------------
// The current windows

IProgressWindow &ProgressWindow()
{
    static THeadlessProgressWindow headless;
    // Loaded once, so the test and the use see the same pointer even if another thread installs a
    // window in between. The caller must keep an installed window alive while references to it are
    // in use.
    IProgressWindow *window = gProgressWindow.load();
    return window ? *window : headless;
}

void SetProgressWindow(IProgressWindow *AWindow)
{
    gProgressWindow.store(AWindow);
}

IStatusWindow &StatusWindow()
{
    static THeadlessStatusWindow headless;
    IStatusWindow *window = gStatusWindow.load();
    return window ? *window : headless;
}

void SetStatusWindow(IStatusWindow *AWindow)
{
    gStatusWindow.store(AWindow);
}

IMainWindowServices &MainWindowServices()
{
    static TNullMainWindowServices null;
    IMainWindowServices *services = gMainWindowServices.load();
    return services ? *services : null;
}

void SetMainWindowServices(IMainWindowServices *AServices)
{
    gMainWindowServices.store(AServices);
}

} // namespace vl
