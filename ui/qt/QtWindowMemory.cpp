#include "ui/qt/QtWindowMemory.h"

#include "core/Settings.h"
#include "platform/HelperThreads.h"
#include "platform/Shell.h"
#include "platform/SysErrors.h"
#include "ui/WindowMemory.h"
#include "ui/qt/QtStyles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextCursor>
#include <QWidget>

#include <system_error>

namespace vl {

namespace {

// How long xdg-open may take to find no browser: one still running then
// shows the page (or waits for the browser it started).
constexpr int kHelpOpenerWatchMs = 5000;

} // namespace

bool TWidgetFormPlacement::Visible() const
{
    return FForm->isVisible();
}

// The client area's corner, not the frame's: the frame is known only once
// the window manager has framed the window, so a frame corner read after
// that and set before it would move the window by its title bar at every
// start.
QPoint TWidgetFormPlacement::Pos() const
{
    return FForm->geometry().topLeft();
}

void TWidgetFormPlacement::SetPos(QPoint APos)
{
    FForm->setGeometry(QRect(APos, FForm->size()));
}

QSize TWidgetFormPlacement::ClientSize() const
{
    return FForm->size();
}

void TWidgetFormPlacement::SetClientSize(QSize ASize)
{
    FForm->resize(ASize);
}

void RestoreFormPos(TFormPos &Pos, QWidget *AForm)
{
    TWidgetFormPlacement form(AForm);
    RestoreFormPos(Pos, form, CurrentMonitors());
}

void StoreFormPos(TFormPos &Pos, QWidget *AForm)
{
    const TWidgetFormPlacement form(AForm);
    StoreFormPos(Pos, form, int(QGuiApplication::screens().size()));
}

namespace {

const char *const kNoHintProperty = "vlNoHint";

// Swallows the tool tips of widgets marked with kNoHintProperty.
class THintFilter : public QObject {
protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::ToolTip && AWatched->property(kNoHintProperty).toBool())
            return true;
        return QObject::eventFilter(AWatched, AEvent);
    }
};

} // namespace

void SetShowHintRecursive(QWidget *AControl, bool AValue)
{
    // Goes with the application object; a later one gets its own.
    static QPointer<THintFilter> filter;
    if (!filter && qApp) {
        filter = new THintFilter;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
    for (QWidget *child : AControl->findChildren<QWidget *>())
        child->setProperty(kNoHintProperty, !AValue);
}

void ApplyShowHintSetting(QWidget *AControl)
{
    SetShowHintRecursive(AControl, VlSettings.ViewSettings.ShowToolTips);
}

void AppendToEdit(QLineEdit *AEdit, const QString &AText)
{
    AEdit->setText(AEdit->text() + AText);
    AEdit->setFocus();
    AEdit->deselect();
    AEdit->setCursorPosition(int(AEdit->text().size()));
}

void AppendToEdit(QPlainTextEdit *AEdit, const QString &AText)
{
    AEdit->setPlainText(AEdit->toPlainText() + AText);
    AEdit->setFocus();
    QTextCursor cursor = AEdit->textCursor();
    cursor.movePosition(QTextCursor::End);
    AEdit->setTextCursor(cursor);
}

QStringList FileDialogNameFilters(const TFileTypeItems &AItems)
{
    QStringList filters;
    for (const TFileTypeItem &item : AItems) {
        QString masks = item.FileMask;
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << QStringLiteral("%1 (%2)").arg(item.DisplayName, masks);
    }
    return filters;
}

void InstallQtHelpViewer()
{
    // xdg-open is watched for a few seconds on a thread of its own: one
    // that finds no browser ends with an error a box then shows, where the
    // desktop's own opener would say it only on stderr.
    SetHelpOpener([](const QUrl &AUrl) {
        try {
            StartHelperThread([AUrl] {
                int exitCode = 0;
                const uint32_t code = OpenWithPreferredAppWatched(AUrl.toString(), kHelpOpenerWatchMs, exitCode);
                if (code == ERROR_SUCCESS)
                    return;
                const QString reason = HelpOpenerFailureText(code, exitCode);
                if (QCoreApplication *app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(app, [AUrl, reason] { ReportHelpNotShown(AUrl, reason); },
                                              Qt::QueuedConnection);
            }).detach();
        } catch (const std::system_error &) {
            return QDesktopServices::openUrl(AUrl);
        }
        return true;
    });
}

} // namespace vl
