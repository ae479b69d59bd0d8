// Access keys of every window of the three programs, in English and in
// German: no key twice among the captions shown together, none twice in a
// menu, and the main windows, their menus and the preference pages have
// keys at all. The windows open with their logic as the documentation's
// screenshots open them (tools/screenshots), the Designer forms bare, and
// the viewer's find window as the viewer opens it.
#include "forms/EveryWindow.h"
#include "forms/FormList.h"

#include "core/Language.h"
#include "core/MessageService.h"
#include "core/Translate.h"
#include "platform/Thread.h"
#include "ui/AccessKeys.h"
#include "ui/TextViewer.h"
#include "ui/FilterDialog.h"
#include "ui/PasswordDialogs.h"
#include "ui/TimeSlotDialog.h"
#include "ui/qt/ElidedLabel.h"
#include "ui/qt/FilterDialogView.h"
#include "ui/qt/PasswordDialogsView.h"
#include "ui/qt/TimeSlotDialogView.h"
#include "ui/qt/TextViewerView.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace vl {
namespace {

// The captions of one set of things shown together, by the key each marks.
class TKeyTable {
public:
    explicit TKeyTable(QString AWhere) : FWhere(std::move(AWhere)) {}

    // AKeyable: a caption that should mark a key.
    void Add(const QString &ACaption, bool AKeyable = true)
    {
        if (ACaption.isEmpty())
            return;
        FKeyable = FKeyable || AKeyable;
        FAll << ACaption;
        const QChar key = AccessKeyOf(ACaption);
        if (!key.isNull())
            FByKey[key] << ACaption;
    }

    void Check(bool ARequired, QStringList &AFaults) const
    {
        for (auto it = FByKey.cbegin(); it != FByKey.cend(); ++it)
            if (it.value().size() > 1)
                AFaults << FWhere + QStringLiteral(": Alt+") + it.key().toUpper() + QStringLiteral(" on \"") +
                               it.value().join(QStringLiteral("\", \"")) + QLatin1Char('"');
        if (ARequired && FKeyable && FByKey.isEmpty())
            AFaults << FWhere + QStringLiteral(": no access keys: ") + FAll.join(QStringLiteral(", "));
    }

private:
    QString FWhere;
    QMap<QChar, QStringList> FByKey;
    QStringList FAll;
    bool FKeyable = false;
};

bool Shown(const QWidget *AWidget, const QWidget *AWindow)
{
    return AWindow->isVisible() ? AWidget->isVisible() : AWidget->isVisibleTo(AWindow);
}

// The faults of the captions AWindow shows now, and of its menus.
QStringList AccessKeyFaults(QWidget *AWindow, const QString &AName, bool ARequired)
{
    QStringList faults;
    TKeyTable window(AName);
    for (QWidget *w : AWindow->findChildren<QWidget *>()) {
        if (w->window() != AWindow || !Shown(w, AWindow))
            continue;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // A task's name is the user's text: a key in it would show.
            if (qobject_cast<TElidedLabel *>(label) && !AccessKeyOf(label->text()).isNull())
                faults << AName + QStringLiteral(": a name holds an access key: \"") + label->text() + QLatin1Char('"');
            // A label's key moves the focus to the field it names; without
            // one the '&' shows as it is.
            if (!label->buddy() && !AccessKeyOf(label->text()).isNull() && label->textFormat() != Qt::RichText)
                faults << AName + QStringLiteral(": names no field: \"") + label->text() + QLatin1Char('"');
            window.Add(label->text(), label->buddy() != nullptr);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            auto *tool = qobject_cast<QToolButton *>(w);
            if (!(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly))
                window.Add(button->text());
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            window.Add(group->title());
        } else if (auto *bar = qobject_cast<QMenuBar *>(w)) {
            for (QAction *action : bar->actions())
                if (action->isVisible())
                    window.Add(action->text());
        } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i))
                    window.Add(tabs->tabText(i), false);
        }
    }
    window.Check(ARequired, faults);
    for (QMenu *menu : AWindow->findChildren<QMenu *>()) {
        TKeyTable entries(AName + QStringLiteral(" menu \"") + menu->title() + QLatin1Char('"'));
        for (QAction *action : menu->actions())
            if (action->isVisible() && !action->isSeparator())
                entries.Add(action->text());
        entries.Check(ARequired, faults);
    }
    return faults;
}

// The windows that must have keys: the control panel, the backup task
// window, the preferences, the wizard, the restore, verify and cleanup
// windows with their file list, the start, start-now and shortcut dialogs,
// the scheduled-task wizard, VlStarter and Morvane.
bool NeedsKeys(const QString &AShot)
{
    for (const char *prefix : {"mainwindow-", "backup-", "prefs-", "wizard-", "restore-", "schedwizard-"})
        if (AShot.startsWith(QLatin1String(prefix)))
            return true;
    for (const char *shot : {"starter", "morvane", "verify", "cleanup", "startdialog", "shortcut", "startimm", "confirm"})
        if (AShot == QLatin1String(shot))
            return true;
    return false;
}

class AccessKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BindTextDomains(QStringLiteral(VL_BIN_DIR "/locale/"));
        InstallCatalogueTranslator();
    }
    void TearDown() override
    {
        shots::SetShotSink(nullptr);
        UseLanguage(QStringLiteral("en"));
    }
};

// A window with a key twice, a menu with a key twice, and a main window
// and menu without keys: each is found.
TEST_F(AccessKeyTest, TheCheckFindsEachFault)
{
    QWidget window;
    auto *bar = new QMenuBar(&window);
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open"));
    file->addAction(QStringLiteral("&Options"));
    QMenu *plain = bar->addMenu(QStringLiteral("&Help"));
    plain->addAction(QStringLiteral("About"));
    auto *start = new QToolButton(&window);
    start->setToolButtonStyle(Qt::ToolButtonTextOnly);
    start->setText(QStringLiteral("&Start"));
    auto *stop = new QToolButton(&window);
    stop->setToolButtonStyle(Qt::ToolButtonTextOnly);
    stop->setText(QStringLiteral("&Stop"));
    new QLabel(QStringLiteral("&Name"), &window);
    const QString faults = AccessKeyFaults(&window, QStringLiteral("w"), true).join(QLatin1Char('\n'));
    EXPECT_TRUE(faults.contains(QStringLiteral("w: Alt+S on \"&Start\", \"&Stop\""))) << faults.toStdString();
    EXPECT_TRUE(faults.contains(QStringLiteral("w menu \"&File\": Alt+O on \"&Open\", \"&Options\"")))
        << faults.toStdString();
    EXPECT_TRUE(faults.contains(QStringLiteral("w menu \"&Help\": no access keys: About"))) << faults.toStdString();
    EXPECT_TRUE(faults.contains(QStringLiteral("w: names no field: \"&Name\""))) << faults.toStdString();

    QWidget bare;
    auto *ok = new QToolButton(&bare);
    ok->setToolButtonStyle(Qt::ToolButtonTextOnly);
    ok->setText(QStringLiteral("Start"));
    EXPECT_EQ(AccessKeyFaults(&bare, QStringLiteral("b"), true), QStringList{QStringLiteral("b: no access keys: Start")});
    EXPECT_TRUE(AccessKeyFaults(&bare, QStringLiteral("b"), false).isEmpty());
}

TEST_F(AccessKeyTest, SlowEveryWindowHasUniqueAccessKeys)
{
    QTemporaryDir pictures; // the renders write nothing here with a sink
    QStringList faults;
    QStringList required;
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("de")}) {
        const QString other = language == QLatin1String("en") ? QStringLiteral("de") : QStringLiteral("en");
        UseLanguage(language);
        ASSERT_EQ(Tr("&System default") == QStringLiteral("&System default"), language == QLatin1String("en"))
            << "no catalogue for " << language.toStdString();
        const shots::TShotTheme theme{QStringLiteral("light"), false};
        test::RenderEveryWindow(pictures.path(), theme,
                                [&](QWidget *AWindow, const QString &AName, const shots::TShotTheme &) {
                                    if (NeedsKeys(AName))
                                        required << language + QLatin1Char(' ') + AName;
                                    // The control panel's main commands have keys among its many captions.
                                    if (AName == QLatin1String("mainwindow-backup"))
                                        for (const char *command : {"bbBuNew", "bbBuEdit", "bbBuStart"}) {
                                            auto *button = AWindow->findChild<QAbstractButton *>(QLatin1String(command));
                                            if (!button || AccessKeyOf(button->text()).isNull())
                                                faults << language + QStringLiteral(" mainwindow-backup: no key on ")
                                                              + QLatin1String(command);
                                        }
                                    faults += AccessKeyFaults(AWindow, language + QLatin1Char(' ') + AName,
                                                              NeedsKeys(AName));
                                    // The keys anew after a change of language while the window
                                    // is open, and after the change back.
                                    for (const QString &then : {other, language}) {
                                        UseLanguage(then);
                                        ProcessMessages();
                                        faults += AccessKeyFaults(AWindow,
                                                                  language + QStringLiteral(", then ") + then +
                                                                      QLatin1Char(' ') + AName,
                                                                  NeedsKeys(AName));
                                    }
                                    return true;
                                });
        for (const test::TFormEntry &form : test::AllForms()) {
            const std::unique_ptr<QWidget> window(form.Create());
            faults += AccessKeyFaults(window.get(), language + QLatin1Char(' ') + QLatin1String(form.File), false);
        }
        // The viewer's find window.
        InstallQtTextViewer();
        TPrinterSettings printer;
        printer.Init();
        ShowTextFile(QStringLiteral("Log"), QStringLiteral(VL_SOURCE_DIR "/README.md"), kDefaultPos,
                     TShowDlgType::stShow, ShowDlgButtons({TShowDlgBtn::sbSearch}), printer, false, 0);
        auto *viewer = ShowTextDialog() ? dynamic_cast<TTextViewerWindow *>(ShowTextDialog()->View()) : nullptr;
        EXPECT_NE(viewer, nullptr);
        if (viewer) {
            viewer->ShowFindDialog(QPoint(10, 10));
            ProcessMessages();
            faults += AccessKeyFaults(viewer->FindWindow(), language + QStringLiteral(" find"), true);
            viewer->FindWindow()->hide();
        }
        RemoveQtTextViewer();
        // The time slot dialog, as the schedules open it.
        {
            TTimeSlotDialog slot;
            TTimeSlotDialogView view(slot);
            view.show();
            ProcessMessages();
            faults += AccessKeyFaults(&view, language + QStringLiteral(" timeslot"), true);
            view.hide();
        }
        // The filter and password dialogs.
        {
            TFilterDialog logic;
            TTextFilter filter(true, true);
            logic.Setup(kDefaultPos, QStringLiteral("Filter"), QStringLiteral("Files:"), true, true, filter);
            TFilterDialogView view(logic);
            view.show();
            ProcessMessages();
            faults += AccessKeyFaults(&view, language + QStringLiteral(" filter"), true);
            view.hide();
        }
        {
            TPasswordDialog logic;
            logic.Prepare(QStringLiteral("Password"), QStringLiteral("Password of the backup"), true, true, 0);
            TPasswordDialogView view(logic);
            view.show();
            ProcessMessages();
            faults += AccessKeyFaults(&view, language + QStringLiteral(" password"), true);
            view.hide();
        }
        {
            TNewPwdDialog logic;
            logic.Prepare(QStringLiteral("New password"), QString(), true, false, 0);
            TNewPwdDialogView view(logic);
            view.show();
            ProcessMessages();
            faults += AccessKeyFaults(&view, language + QStringLiteral(" newpassword"), true);
            view.hide();
        }
        {
            TCryptPwdDialog view;
            view.show();
            ProcessMessages();
            faults += AccessKeyFaults(&view, language + QStringLiteral(" cryptpassword"), true);
            view.hide();
        }
    }
    // The windows that need keys were all seen.
    for (const char *shot : {"mainwindow-backup", "backup-settings", "backup-options", "backup-sources",
                             "prefs-view", "starter", "morvane", "wizard-start", "wizard-schedule", "restore-zip",
                             "verify", "cleanup", "startdialog", "shortcut", "startimm", "confirm",
                             "schedwizard-program", "schedwizard-wakeup", "schedwizard-account"})
        for (const char *language : {"en ", "de "})
            EXPECT_TRUE(required.contains(QLatin1String(language) + QLatin1String(shot))) << language << shot;
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace vl
