/*
 * Keeps windows where the user left them, opens help pages, and does small text and list work for
 * edits, combos and file dialogs. Window state travels in a TFormPos the caller owns: one call
 * fills it from a visible window, a later one fits it to the monitors present and writes the
 * adjusted size back. Help goes from a topic to a local file URL and on to an installed opener,
 * the one piece of state shared here, guarded by a mutex. The control helpers work on state passed
 * in and keep nothing themselves.
 */
#include "ui/WindowMemory.h"

#include "core/Format.h"
#include "core/MessageService.h"
#include "core/ProgramEnv.h"
#include "core/StringUtils.h"
#include "core/Translate.h"
#include "platform/SysErrors.h"
#include "platform/Thread.h"
#include "ui/History.h"
#include "ui/Styles.h"

#include <QFileInfo>
#include <QThread>

#include <mutex>

#include <algorithm>

namespace vl {

void RestoreFormPos(TFormPos &Pos, IFormPlacement &Form, const TMonitorList &Monitors)
{
    int x = Pos.xprim;
    int y = Pos.yprim;
    int monitor = 0;
    if (Monitors.size() > 1) {
        x = Pos.xmult;
        y = Pos.ymult;
        monitor = 0;
        // The first work area holding the stored corner wins. If none does, index 0 stays and the
        // checks below pull the window onto the primary monitor.
        for (int i = 0; i < Monitors.size(); ++i)
            if (Monitors[i].WorkArea.contains(x, y)) {
                monitor = i;
                break;
            }
    }
    if (Monitors.isEmpty()) {
        // Nothing to keep the window inside: it comes back as stored.
        Form.SetPos(QPoint(x, y));
        Form.SetClientSize(QSize(Pos.w, Pos.h));
        Pos.wdiff = Form.ClientSize().width() - Pos.w;
        return;
    }
    const TMonitorArea &area = Monitors[monitor];
    const QRect &r = area.WorkArea;
    const int right = r.left() + r.width();
    const int bottom = r.top() + r.height();

    if (r.width() - 100 < Pos.w)
        Pos.w = r.width() - 50;
    if (right < x + Pos.w)
        x = right - Pos.w - 50;
    if (x <= r.left())
        x = r.left() + 50;

    // With a work area 1040 high from top 0, a stored height of 1000 becomes 940, and a y of 200
    // then becomes 1040 - 940 - 50 = 50. The height must be settled first, because the bottom
    // check uses it.
    if (r.height() - 100 < Pos.h)
        Pos.h = r.height() - 100;
    if (bottom < y + Pos.h)
        y = bottom - Pos.h - 50;
    if (y <= r.top())
        y = r.top() + 50;

    Form.SetPos(QPoint(x, y));
    if (area.Dpi == Pos.dpi)
        Form.SetClientSize(QSize(Pos.w, Pos.h));
    else {
        const QSize size = Form.ClientSize();
        Pos.w = size.width();
        Pos.h = size.height();
    }
    // Read back after sizing, since the form may not take the exact size: 800 asked and 820
    // obtained gives 20.
    Pos.wdiff = Form.ClientSize().width() - Pos.w;
}

void StoreFormPos(TFormPos &Pos, const IFormPlacement &Form, int MonitorCount)
{
    // A hidden form leaves the last stored placement untouched.
    if (!Form.Visible())
        return;
    const QPoint p = Form.Pos();
    // The same split as in RestoreFormPos, so the position for the other layout survives.
    if (MonitorCount <= 1) {
        Pos.xprim = p.x();
        Pos.yprim = p.y();
    } else {
        Pos.xmult = p.x();
        Pos.ymult = p.y();
    }
    const QSize size = Form.ClientSize();
    Pos.w = size.width();
    Pos.h = size.height();
}

int ValueForStyle(int A, int B)
{
    return IsVclStyleActive() ? B : A;
}

// ---------------------------------------------------------------------------
// Help

namespace {

std::mutex gHelpMutex;
THelpOpener gHelpOpener;

// Returns a copy, so the opener runs without the mutex held and may itself call SetHelpOpener.
THelpOpener HelpOpener()
{
    std::lock_guard lock(gHelpMutex);
    return gHelpOpener;
}

const char *const kHelpPagePattern = VL_TR_NOOP("help/vl-%s.html");

} // namespace

QUrl HelpTopicUrl(const QString &Topic)
{
    // "vl-options.htm#proxy" gives topic "options" and fragment "proxy". The anchor has to go
    // first, or the extension would not be at the end.
    QString topic = Topic;
    QString fragment;
    const qsizetype hash = topic.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        fragment = topic.mid(hash + 1);
        topic.truncate(hash);
    }
    for (const QLatin1String ext : {QLatin1String(".html"), QLatin1String(".htm")})
        if (topic.endsWith(ext, Qt::CaseInsensitive)) {
            topic.chop(ext.size());
            break;
        }
    if (topic.startsWith(QLatin1String("vl-")))
        topic.remove(0, 3);
    if (topic.isEmpty())
        topic = QStringLiteral("index");
    const QString data = ProgramDataFolder();
    QString file = data + GuardedFormat(Tr(kHelpPagePattern), topic);
    if (!QFileInfo::exists(file))
        file = data + GuardedFormat(QString::fromLatin1(kHelpPagePattern), topic);
    // The fragment is set separately because fromLocalFile would take a "#" as part of the file
    // name.
    QUrl url = QUrl::fromLocalFile(file);
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url;
}

void ShowHelpTopic(const QString &Topic)
{
    const THelpOpener opener = HelpOpener();
    if (!opener)
        return;
    const QUrl url = HelpTopicUrl(Topic);
    // toLocalFile leaves the fragment out, so an anchor does not disturb the check.
    if (!QFileInfo::exists(url.toLocalFile())) {
        ShowErrorBox(Tr("Help is not available on this system!"), 0);
        return;
    }
    // The page is there: say what is missing to show it, and where it is.
    if (!opener(url))
        ReportHelpNotShown(url, HelpOpenerFailureText(ERROR_FILE_NOT_FOUND, 0));
}

QString HelpOpenerFailureText(uint32_t ACode, int AExitCode)
{
    if (ACode == ERROR_FILE_NOT_FOUND)
        return Tr("the desktop's opener \"xdg-open\" could not be started (is it installed?)");
    // AExitCode counts only with ERROR_NOT_SUPPORTED; any other code is explained by the system's
    // own text.
    if (ACode != ERROR_NOT_SUPPORTED)
        return SystemErrorText(ACode);
    switch (AExitCode) {
    case 3:
        return Tr("no web browser is set up to show it (\"xdg-open\" found none)");
    case 4:
        return Tr("the web browser that \"xdg-open\" started failed");
    default:
        return GuardedFormat(Tr("\"xdg-open\" ended with exit code %d"), AExitCode);
    }
}

void ReportHelpNotShown(const QUrl &AUrl, const QString &AReason)
{
    ShowErrorBox(GuardedFormat(Tr("The help page cannot be shown: %s.\r\nThe page: \"%s\""), AReason,
                               AUrl.toLocalFile()),
                 0);
}

void ShowHelpTopic(THelpTopic Topic)
{
    ShowHelpTopic(HelpTopicName(Topic));
}

// An empty function turns help off, as ShowHelpTopic then returns early.
void SetHelpOpener(THelpOpener AOpener)
{
    std::lock_guard lock(gHelpMutex);
    gHelpOpener = std::move(AOpener);
}

// ---------------------------------------------------------------------------
// Controls

void WaitSeconds(int N)
{
    // N = 2 makes 20 rounds; zero or less returns at once. Handlers run inside ProcessMessages, so
    // the wait can last longer and callers must expect state to change meanwhile.
    for (int i = 0; i < N * 10; ++i) {
        QThread::msleep(100);
        ProcessMessages();
    }
}

void SetFileTypeItems(TFileTypeItems &Items, const QString &Pairs)
{
    Items.clear();
    QString rest = Pairs;
    do {
        TFileTypeItem item;
        item.DisplayName = SplitNextToken(rest, QLatin1Char('|'));
        item.FileMask = SplitNextToken(rest, QLatin1Char('|'));
        Items.append(item);
    } while (!rest.isEmpty());
}

void AppendToEdit(TEditState &Edit, const QString &Text)
{
    Edit.SetText(Edit.Text() + Text);
}

// With "abcdef", start 2, length 3 and "XY" the result is "abXYf" with the caret at 4. A start of
// -1 becomes 6, which leaves length 0, so the text is appended. Correcting the start first also
// keeps the upper bound of the clamp from going negative.
QString ReplaceTextSelection(const QString &AText, int &ASelStart, int &ASelLength, const QString &Text)
{
    QString text = AText;
    int start = ASelStart;
    if (start < 0 || start > text.size())
        start = int(text.size());
    const int length = std::clamp(ASelLength, 0, int(text.size()) - start);
    text.replace(start, length, Text);
    ASelStart = start + int(Text.size());
    ASelLength = 0;
    return text;
}

// Only the text goes into Edit; the new caret comes back through ASelStart and ASelLength for the
// caller to apply.
void InsertIntoEdit(TEditState &Edit, int &ASelStart, int &ASelLength, const QString &Text)
{
    Edit.SetText(ReplaceTextSelection(Edit.Text(), ASelStart, ASelLength, Text));
}

void AddToComboHistory(TComboBoxState &Combo, const QString &Text)
{
    AddComboHistory(Combo, Text);
}

void UpdateComboHistory(TComboBoxState &Combo)
{
    AddToComboHistory(Combo, Combo.Text());
}

} // namespace vl
