/*
 * Shows message boxes, timed or waiting, and text windows in Qt. Each request runs inside
 * InGuiThread, so the widgets are built, shown and destroyed there while the caller waits for the
 * result. Hint boxes and text windows leave their content to a logic object that is prepared first
 * and may decline to show anything. The positioned dialog is assembled here on a QMessageBox, with
 * maps that lead from its widgets back to modal results.
 */
#include "ui/qt/QtMessageService.h"

#include "ui/MessageDialogs.h"
#include "ui/qt/MessageDialogsView.h"
#include "ui/qt/QtStyles.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>

#include <map>

namespace vl {

namespace {

// Custom messages, like a value outside the enum, end at the last return and show no icon.
QMessageBox::Icon BoxIcon(TMsgDlgType AType)
{
    switch (AType) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// The role steers how the box arranges the button and treats it on Escape. It does not decide the
// answer, which comes from ButtonModalResult.
QMessageBox::ButtonRole BoxRole(TMsgDlgBtn AButton)
{
    using B = TMsgDlgBtn;
    switch (AButton) {
    case B::mbYes:
    case B::mbYesToAll:
    case B::mbAll:
        return QMessageBox::YesRole;
    case B::mbNo:
    case B::mbNoToAll:
        return QMessageBox::NoRole;
    case B::mbOK:
    case B::mbRetry:
    case B::mbIgnore:
        return QMessageBox::AcceptRole;
    case B::mbHelp:
        return QMessageBox::HelpRole;
    case B::mbCancel:
    case B::mbAbort:
    case B::mbClose:
        break;
    }
    return QMessageBox::RejectRole;
}

// The standard dialog, placed once it knows its size.
class TPositionedMessageBox : public QMessageBox {
public:
    TPositionedMessageBox(QPoint APos, TDefaultMonitor AMonitor) : FPos(APos), FMonitor(AMonitor) {}

protected:
    void showEvent(QShowEvent *AEvent) override
    {
        // The base class comes first because QMessageBox settles its size in its show event; a
        // frame measured earlier could place the box by an outdated size.
        QMessageBox::showEvent(AEvent);
        // Without a usable position the result is empty and the box is centred instead.
        if (std::optional<QPoint> pos = PositionedDialogPos(CurrentMonitors(), frameGeometry().size(), FPos))
            move(*pos);
        else
            CentreOnScreen(this, FMonitor);
    }

private:
    QPoint FPos;
    TDefaultMonitor FMonitor;
};

} // namespace

TModalResult TQtMessageService::ShowMessageForm(QPoint APos, const QString &AHint, int32_t Delay,
                                                TMsgDialogType DlgType, TMsgDlgBtn DefaultButton,
                                                TDefaultMonitor)
{
    // A centred box centres on the active window, else the primary screen,
    // whatever monitor the caller names.
    return InGuiThread([&]() -> TModalResult {
        // Each call has its own box, so a box opened from a timer while
        // another one waits stands beside it.
        TShowMsgDialog logic;
        // When Prepare declines, no view is created and the caller gets mrNone.
        if (!logic.Prepare(AHint, Delay, DlgType, DefaultButton))
            return mrNone;
        TShowMsgDialogView view(logic);
        return view.Run(APos);
    });
}

TModalResult TQtMessageService::PositionedMessageDlg(const QString &ATitle, const QString &AMsg,
                                                     TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                                                     TMsgDlgBtn DefaultButton, QPoint APos, int32_t Timeout,
                                                     TDefaultMonitor DefMonitor)
{
    // The lambda captures the parameters and locals by reference, so InGuiThread must not return
    // before it has finished.
    return InGuiThread([&]() -> TModalResult {
        TPositionedMessageBox box(APos, DefMonitor);
        box.setObjectName(QStringLiteral("PositionedMessageDlg"));
        box.setIcon(BoxIcon(DlgType));
        // Plain text keeps markup characters in a message, such as a file name with angle
        // brackets, from being read as HTML.
        box.setTextFormat(Qt::PlainText);
        // The dialog wraps its text at blanks only: a long path or list
        // without them is broken first, so the dialog fits the screen.
        // The room beside the icon, with a margin of the icon's size.
        const QFontMetrics textMetrics(box.font());
        // With a maximum of 800 and an icon of 32 pixels, 736 remain for the text. If nothing
        // remains, the text is only brought to LF line ends and not broken.
        const int textWidth = MessageBoxMaxWidth() - 2 * box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        box.setText(textWidth > 0 ? WrapTextToWidth(AMsg, textWidth,
                                                    [&](const QString &s) { return textMetrics.horizontalAdvance(s); })
                                  : ToLfLines(AMsg));
        box.setWindowTitle(ATitle.isEmpty() ? StandardDialogCaption(DlgType, QCoreApplication::applicationName())
                                            : ATitle);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);

        std::map<QAbstractButton *, TModalResult> results;
        std::map<TMsgDlgBtn, QPushButton *> added;
        // Buttons are added in enum order, whatever the caller's set looks like. mbClose has to
        // stay the last value, since one after it would get no button.
        for (int i = 0; i <= int(TMsgDlgBtn::mbClose); ++i) {
            const auto button = TMsgDlgBtn(i);
            if (!HasButton(Buttons, button))
                continue;
            QPushButton *widget = box.addButton(ButtonCaption(button), BoxRole(button));
            results[widget] = ButtonModalResult(button);
            added[button] = widget;
            // A DefaultButton that is not among Buttons is never met here, and the choice is left
            // to QMessageBox.
            if (button == DefaultButton)
                box.setDefaultButton(widget);
        }
        // Escape answers as the quiet answer does.
        for (TMsgDlgBtn button : {TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbClose,
                                  TMsgDlgBtn::mbOK}) {
            // The first one present wins: Yes, No and Cancel give Cancel; Yes and No give No. With
            // none of the five, such as Yes and Retry, none is set and QMessageBox applies its own
            // rule.
            if (added.count(button)) {
                box.setEscapeButton(added[button]);
                break;
            }
        }
        // The dialog is wide enough for its title.
        const QFontMetrics metrics(box.font());
        const int width =
            PositionedDialogWidth(0, ATitle, [&](const QString &s) { return metrics.horizontalAdvance(s); });
        // QMessageBox fixes its own size from its layout, so a plain resize would not last. A
        // spacer without height, in a new row across all columns, forces the width instead.
        if (auto *grid = qobject_cast<QGridLayout *>(box.layout()); grid && width > 0)
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                          1, grid->columnCount());

        const auto clicked = [&]() -> TModalResult {
            // A box that ended without a button has a null clickedButton(), which is no key in the
            // map and so gives mrNone.
            auto it = results.find(box.clickedButton());
            return it != results.end() ? it->second : mrNone;
        };
        // Zero or a negative timeout means waiting without limit. Here a box ended without a
        // button counts as mrCancel.
        if (Timeout <= 0) {
            box.exec();
            const TModalResult result = clicked();
            return result != mrNone ? result : mrCancel;
        }
        // A timed dialog lets the other windows go on working.
        box.setWindowModality(Qt::NonModal);
        // show() returns at once, so the wait must follow here: the box is a local and would
        // vanish with the lambda. The finished signal is handed over so that an answer can end the
        // wait early.
        box.show();
        WaitCountDown(TCountDown(Timeout), &box, &QDialog::finished);
        const TModalResult result = clicked();
        box.hide();
        // An mrNone from an unanswered box is passed on as it is, and TimedDialogResult settles
        // what the caller gets.
        return TimedDialogResult(result);
    });
}

void TQtMessageService::ShowTextWindow(const QString &ATitle, const QString &AText, int32_t Delay)
{
    InGuiThread([&] {
        TfrmShow logic;
        // When Prepare declines, the call ends without a window.
        if (!logic.Prepare(ATitle, AText, Delay))
            return;
        TfrmShowView view(logic);
        view.Run();
    });
}

std::unique_ptr<IMessageService> CreateQtMessageService()
{
    return std::make_unique<TQtMessageService>();
}

} // namespace vl
