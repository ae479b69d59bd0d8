/*
 * Gives the program its message boxes, questions and text window, and answers them itself when
 * nobody can. The box functions choose kind, position and default button and hand the call to the
 * service that MessageService() picks at that moment, either the installed one or the headless
 * one. The headless service returns at once with the result of QuietAnswer and sends the text
 * through WriteServiceLog to the sink or to stderr. Error boxes such as ShowErrorBox also pass
 * their position through ErrorBoxPlace, which a living TErrorBoxPlace redirects.
 */
#include "core/MessageService.h"

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/RunQuestions.h"
#include "core/Translate.h"
#include "platform/VisibleText.h"

#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

namespace vl {

namespace {

// Not owned; null means that the headless service answers.
std::atomic<IMessageService *> gService{nullptr};

// Guards gSink, which is copied or replaced under it but called outside it.
std::mutex gSinkMutex;
TServiceLogSink gSink;

// A log line holds one message: its line breaks become blanks.
QString OneLine(const QString &AText)
{
    QString s = AText;
    // The pair goes first, so that "a\r\nb" becomes "a b"; replacing the single characters first
    // would leave two blanks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s.trimmed();
}

QString KindCaption(TMsgDialogType AType)
{
    switch (AType) {
    case TMsgDialogType::mdtWarning:
        return Tr("Warning");
    case TMsgDialogType::mdtError:
    case TMsgDialogType::mdtConfirmError:
    case TMsgDialogType::mdtConfirmRetry:
        return Tr("Error");
    case TMsgDialogType::mdtConfirm:
    case TMsgDialogType::mdtConfirmCancel:
    case TMsgDialogType::mdtConfirmYesNo:
        return Tr("Confirm");
    case TMsgDialogType::mdtInformation:
    case TMsgDialogType::mdtCustom:
        break;
    }
    return Tr("Information");
}

QString KindCaption(TMsgDlgType AType)
{
    switch (AType) {
    case TMsgDlgType::mtWarning:
        return Tr("Warning");
    case TMsgDlgType::mtError:
        return Tr("Error");
    case TMsgDlgType::mtConfirmation:
        return Tr("Confirm");
    case TMsgDlgType::mtInformation:
    case TMsgDlgType::mtCustom:
        break;
    }
    return Tr("Information");
}

QString AnswerText(TModalResult AResult)
{
    switch (AResult) {
    case mrOk:
        return Tr("OK");
    case mrAbort:
        return Tr("Abort");
    case mrRetry:
        return Tr("Retry");
    case mrIgnore:
        return Tr("Ignore");
    case mrYes:
        return Tr("Yes");
    case mrNo:
        return Tr("No");
    case mrClose:
        return Tr("Close");
    default:
        return Tr("Cancel");
    }
}

// Decides how the headless service logs a box: a question is written with its automatic answer, a
// plain message without one.
bool IsQuestion(TMsgDialogType AType)
{
    switch (AType) {
    case TMsgDialogType::mdtInformation:
    case TMsgDialogType::mdtWarning:
    case TMsgDialogType::mdtError:
    case TMsgDialogType::mdtCustom:
        return false;
    default:
        return true;
    }
}

void LogMessage(const QString &ACaption, const QString &AText)
{
    WriteServiceLog(GuardedFormat(Tr("%s: %s"), ACaption, OneLine(AText)));
}

// Created at the first call, so it is ready whenever a box is asked for, also before a program
// installs a service.
THeadlessMessageService &HeadlessService()
{
    static THeadlessMessageService service;
    return service;
}

} // namespace

TModalResult QuietAnswer(TMsgDialogType DlgType)
{
    return DlgType == TMsgDialogType::mdtConfirm ? mrNo : mrCancel;
}

TModalResult QuietAnswer(TMsgDlgButtons Buttons)
{
    // The order is the rule, not the bit order of the buttons: Yes, No and Cancel together give
    // mrCancel, Yes and No give mrNo, OK alone gives mrOk. Yes with Retry finds no entry and falls
    // through to mrCancel.
    const struct {
        TMsgDlgBtn button;
        TModalResult result;
    } order[] = {
        {TMsgDlgBtn::mbCancel, mrCancel}, {TMsgDlgBtn::mbNo, mrNo}, {TMsgDlgBtn::mbAbort, mrAbort},
        {TMsgDlgBtn::mbClose, mrClose},   {TMsgDlgBtn::mbOK, mrOk},
    };
    for (const auto &o : order)
        if (HasButton(Buttons, o.button))
            return o.result;
    return mrCancel;
}

// Position, delay, default button and monitor play no part, as nothing is displayed and nothing is
// waited for. A plain message gives mrCancel too, since QuietAnswer knows only mdtConfirm as an
// exception.
TModalResult THeadlessMessageService::ShowMessageForm(QPoint, const QString &AHint, int32_t, TMsgDialogType DlgType,
                                                      TMsgDlgBtn, TDefaultMonitor)
{
    if (AHint.isEmpty())
        return mrNone;
    const TModalResult answer = QuietAnswer(DlgType);
    // A transient hint only explains a control to someone looking at it.
    if (DlgType == TMsgDialogType::mdtCustom)
        return answer;
    if (IsQuestion(DlgType))
        WriteServiceQuestion(KindCaption(DlgType), AHint, answer);
    else
        LogMessage(KindCaption(DlgType), AHint);
    return answer;
}

TModalResult THeadlessMessageService::PositionedMessageDlg(const QString &ATitle, const QString &AMsg,
                                                           TMsgDlgType DlgType, TMsgDlgButtons Buttons, TMsgDlgBtn,
                                                           QPoint, int32_t, TDefaultMonitor)
{
    const TModalResult answer = QuietAnswer(Buttons);
    // The test below clears the lowest set bit, so zero is left for one button or none. OK alone
    // is 4, and 4 & 3 is 0: a plain message. Yes and No are 3, and 3 & 2 is 2: a question, logged
    // with its answer.
    const QString caption = ATitle.isEmpty() ? KindCaption(DlgType) : ATitle;
    // One button leaves nothing to decide.
    if ((Buttons & (Buttons - 1)) == 0)
        LogMessage(caption, AMsg);
    else
        WriteServiceQuestion(caption, AMsg, answer);
    return answer;
}

void THeadlessMessageService::ShowTextWindow(const QString &ATitle, const QString &AText, int32_t)
{
    if (AText.isEmpty())
        return;
    if (!ATitle.isEmpty())
        WriteServiceLog(ATitle + QLatin1Char(':'));
    // CR LF stands first in the alternatives, so that it ends one line and does not add an empty
    // one.
    QStringList lines = AText.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // A text that ends with a line break splits into a last empty part, which is no line: "a\n"
    // logs just "a". One part is removed, so further blank lines at the end are kept.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString &line : lines)
        WriteServiceLog(line);
}

IMessageService &MessageService()
{
    // A run that asks nothing gets the headless answers also where a
    // display would show the box.
    IMessageService *service = gService.load();
    // Both conditions are read anew for each box, so a change of either takes effect with the next
    // one.
    return service && QuestionsMayBeShown() ? *service : HeadlessService();
}

// Only the pointer is stored: the service must outlive its installation and each call that already
// holds a reference to it.
void SetMessageService(IMessageService *AService)
{
    gService.store(AService);
}

namespace {

// The place of the innermost TErrorBoxPlace; kDefaultPos without one.
// Boxes are shown by the thread of the windows only.
QPoint gErrorBoxPlace = kDefaultPos;

} // namespace

// The initializer saves the outer place before the body overwrites it; the destructor depends on
// this order.
TErrorBoxPlace::TErrorBoxPlace(QPoint APos) : FOuter(gErrorBoxPlace)
{
    gErrorBoxPlace = APos;
}

// Puts back what was in force at construction, so the objects must end in the reverse order of
// their creation, as local variables do.
TErrorBoxPlace::~TErrorBoxPlace()
{
    gErrorBoxPlace = FOuter;
}

QPoint ErrorBoxPlace(QPoint APos)
{
    // One negative coordinate is enough to count as no position: (-1, 40) also gives the place of
    // the scope.
    return APos.x() < 0 || APos.y() < 0 ? gErrorBoxPlace : APos;
}

void SetServiceLogSink(TServiceLogSink ASink)
{
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(ASink);
}

void WriteServiceLog(const QString &ALine)
{
    TServiceLogSink sink;
    {
        std::lock_guard lock(gSinkMutex);
        // The sink is copied under the lock and called after it is released. A sink that itself
        // logs or sets another sink would otherwise lock the same mutex again. In return, a sink
        // may still be running just after it was replaced, so what it refers to must last until
        // such a call ends.
        sink = gSink;
    }
    if (sink) {
        sink(ALine);
        return;
    }
    // One line on stderr, names in it escaped as in the logs.
    const QByteArray bytes = VisibleText(ALine).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

bool ServiceLogHasSink()
{
    std::lock_guard lock(gSinkMutex);
    return bool(gSink);
}

void WriteServiceQuestion(const QString &ACaption, const QString &AText, TModalResult AAnswer)
{
    // An unattended mdtConfirm with the text "Delete?" gives, untranslated, "Confirm: Delete?
    // (automatic answer: No)".
    WriteServiceLog(GuardedFormat(Tr("%s: %s (automatic answer: %s)"), ACaption, OneLine(AText), AnswerText(AAnswer)));
}

TModalResult ShowMessageBox(const QString &AHint, TMsgDialogType DlgType)
{
    return MessageService().ShowMessageForm(kDefaultPos, AHint, 0, DlgType, TMsgDlgBtn::mbYes,
                                            TDefaultMonitor::dmActiveForm);
}

TModalResult ShowErrorBox(const QString &AHint, int32_t Delay)
{
    // Passing kDefaultPos through ErrorBoxPlace is what lets a TErrorBoxPlace far up the call
    // chain move this box.
    return MessageService().ShowMessageForm(ErrorBoxPlace(kDefaultPos), AHint, Delay, TMsgDialogType::mdtError,
                                            TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm);
}

TModalResult ShowErrorBoxAt(QPoint APos, const QString &AHint, TDefaultMonitor AMonitor)
{
    return MessageService().ShowMessageForm(ErrorBoxPlace(APos), AHint, 0, TMsgDialogType::mdtError, TMsgDlgBtn::mbCancel,
                                            AMonitor);
}

namespace {

// The text of the error AAction raised; none when it raised none.
std::optional<QString> ErrorTextOf(const std::function<void()> &AAction)
{
    // Exception comes first so that its message is taken as it is, without a conversion from the
    // local 8-bit encoding. Anything that is neither of the two types passes through to the
    // caller. An error with an empty text still yields a value and so stays distinct from success.
    try {
        AAction();
    } catch (const Exception &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    }
    return std::nullopt;
}

} // namespace

// The text is fetched first and the box shown afterwards, when the handling of the exception is
// over and the action's stack is unwound. What the action held in local objects is therefore
// released before the box can wait for the user.
bool ShowErrorsOf(const std::function<void()> &AAction)
{
    const std::optional<QString> error = ErrorTextOf(AAction);
    if (!error)
        return true;
    ShowErrorBox(*error, 0);
    return false;
}

bool ShowErrorsOf(const std::function<void()> &AAction, QPoint APos)
{
    const std::optional<QString> error = ErrorTextOf(AAction);
    if (!error)
        return true;
    ShowErrorBoxAt(APos, *error, TDefaultMonitor::dmActiveForm);
    return false;
}

TModalResult ShowInfoBox(const QString &AHint, int32_t Delay)
{
    return MessageService().ShowMessageForm(kDefaultPos, AHint, Delay, TMsgDialogType::mdtInformation,
                                            TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm);
}

TModalResult ShowInfoBoxAt(QPoint APos, const QString &AHint, TDefaultMonitor AMonitor)
{
    // Information keeps the position it was asked for; TErrorBoxPlace does not move it.
    return MessageService().ShowMessageForm(APos, AHint, 0, TMsgDialogType::mdtInformation, TMsgDlgBtn::mbCancel,
                                            AMonitor);
}

bool ConfirmBox(const QString &AHint)
{
    // Results other than mrYes count as a refusal, among them the headless mrNo and the mrNone of
    // an empty text.
    return MessageService().ShowMessageForm(kDefaultPos, AHint, 0, TMsgDialogType::mdtConfirm, TMsgDlgBtn::mbYes,
                                            TDefaultMonitor::dmActiveForm) == mrYes;
}

bool ConfirmBoxAt(QPoint APos, const QString &AHint, TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
    return MessageService().ShowMessageForm(APos, AHint, 0, TMsgDialogType::mdtConfirm, DefaultButton, AMonitor) ==
           mrYes;
}

// The sense is the reverse of the other yes/no helpers: the headless answer mrCancel gives true,
// so a caller that stops on true also stops in an unattended run.
bool ConfirmCancelBox(const QString &AHint)
{
    return MessageService().ShowMessageForm(kDefaultPos, AHint, 0, TMsgDialogType::mdtConfirmCancel,
                                            TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm) == mrCancel;
}

bool ConfirmErrorBoxAt(QPoint APos, const QString &AHint, TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
    // Yes on this kind of box returns mrOk, so a comparison with mrYes would miss it.
    return MessageService().ShowMessageForm(ErrorBoxPlace(APos), AHint, 0, TMsgDialogType::mdtConfirmError,
                                            DefaultButton, AMonitor) == mrOk;
}

bool ConfirmRetryBox(const QString &AHint)
{
    // mbYes matches no button of this kind, so the box has no default button.
    return MessageService().ShowMessageForm(kDefaultPos, AHint, 0, TMsgDialogType::mdtConfirmRetry,
                                            TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm) == mrRetry;
}

bool ConfirmRetryBoxAt(QPoint APos, const QString &AHint, TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
    return MessageService().ShowMessageForm(APos, AHint, 0, TMsgDialogType::mdtConfirmRetry, DefaultButton,
                                            AMonitor) == mrRetry;
}

TModalResult ConfirmYesNoBoxAt(QPoint APos, const QString &AHint, TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
    // The raw result is returned, since a bool could not tell No from Cancel.
    return MessageService().ShowMessageForm(APos, AHint, 0, TMsgDialogType::mdtConfirmYesNo, DefaultButton,
                                            AMonitor);
}

TModalResult PositionedMessageDlgAuto(const QString &ATitle, const QString &AMsg, TMsgDlgType DlgType,
                                      TMsgDlgButtons Buttons, QPoint APos, int32_t Timeout,
                                      TDefaultMonitor DefMonitor)
{
    // The default button and the quiet answer are separate choices: with OK and Cancel the box
    // preselects OK, while the headless service answers Cancel.
    TMsgDlgBtn def = TMsgDlgBtn::mbRetry;
    if (HasButton(Buttons, TMsgDlgBtn::mbOK))
        def = TMsgDlgBtn::mbOK;
    else if (HasButton(Buttons, TMsgDlgBtn::mbYes))
        def = TMsgDlgBtn::mbYes;
    return MessageService().PositionedMessageDlg(ATitle, AMsg, DlgType, Buttons, def, APos, Timeout, DefMonitor);
}

TModalResult ShowErrorDialogAt(QPoint APos, const QString &ATitle, const QString &AMsg, TDefaultMonitor DefMonitor)
{
    // With OK as the single button the headless service logs a plain message and returns mrOk.
    return MessageService().PositionedMessageDlg(ATitle, AMsg, TMsgDlgType::mtError,
                                                 MsgDlgButtons({TMsgDlgBtn::mbOK}), TMsgDlgBtn::mbOK,
                                                 ErrorBoxPlace(APos), 0,
                                                 DefMonitor);
}

TModalResult ShowErrorDialog(const QString &ATitle, const QString &AMsg, TDefaultMonitor DefMonitor)
{
    return ShowErrorDialogAt(kDefaultPos, ATitle, AMsg, DefMonitor);
}

void ShowTextWindow(const QString &ATitle, const QString &AText, int32_t Delay)
{
    MessageService().ShowTextWindow(ATitle, AText, Delay);
}

} // namespace vl
