// The base of the task windows' views (restore, verify, cleanup): a dialog
// bound to the logic L, which remembers the widget of each control state,
// installs the logic's hooks (where controls lie, closing, moving, the
// password glyph where the window has one, modal showing), shows the window, closes it when the logic agrees
// and handles the window keys. A view binds its Designer form in its
// constructor and then calls InstallHooks.
#pragma once

#include "backup/editor/qt/BackupFormViewBind.h"
#include "core/Settings.h"
#include "tasks/qt/TaskViewCommon.h"
#include "ui/ControlState.h"
#include "ui/History.h"
#include "ui/NumberEdits.h"
#include "ui/TimeSlotDialog.h"
#include "ui/qt/AccessKeys.h"
#include "ui/qt/Binding.h"
#include "ui/qt/HistoryComboBinding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtScreenFit.h"
#include "ui/qt/QtWindowMemory.h"
#include "ui/qt/TimeSlotDialogView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>

#include <initializer_list>
#include <utility>

namespace vl {

template <typename L>
class TTaskDialogView : public QDialog {
public:
    L &Logic() const { return FLogic; }
    // The widget bound to AState; null when the form shows no such control.
    QWidget *WidgetOf(const TControlState &AState) const { return FWidgets.value(&AState); }

    // The close box, Esc and "Close": the window closes when the logic
    // agrees (asking to save a changed task).
    void reject() override
    {
        if (!FLogic.FormCloseQuery())
            return;
        FLogic.FormClose();
        QDialog::reject();
    }

protected:
    TTaskDialogView(L &ALogic, QWidget *AParent) : QDialog(AParent), FLogic(ALogic) {}
    ~TTaskDialogView() override
    {
        FLogic.ScreenRectOf = nullptr;
        FLogic.OnCloseWindow = nullptr;
        FLogic.OnMoveWindow = nullptr;
        if constexpr (requires { FLogic.OnPasswordChanged; })
            FLogic.OnPasswordChanged = nullptr;
        FLogic.OnShowModal = nullptr;
        if constexpr (requires { FLogic.OnToFront; })
            FLogic.OnToFront = nullptr;
        FLogic.Visible = false;
    }

    // Binds the form's widget AName to AState and remembers it.
    template <typename W, typename S>
    W *Bind(const char *AName, S &AState)
    {
        W *widget = SeedAndBindNamed<W>(this, AName, AState);
        FWidgets.insert(&AState, widget);
        return widget;
    }
    // The controls every task window binds in ways of their own: the
    // histories of the backup location and the other folder, the count and
    // the date of the age choice (whose limit follows the logic's), and
    // labels that show a text state.
    void BindTaskControls(std::initializer_list<std::pair<const char *, THistoryCombo *>> ACombos,
                          const char *ACount, TRangeEdit &ACountState, const char *ADate,
                          TDateTimePickerState &ADateState,
                          std::initializer_list<std::pair<const char *, TEditState *>> ALabels)
    {
        for (const auto &[name, state] : ACombos) {
            auto *combo = static_cast<QComboBox *>(FormWidget(this, name, QComboBox::staticMetaObject));
            BindHistoryCombo(combo, *state);
            FWidgets.insert(state, combo);
        }
        BindCount(ACount, ACountState);
        FDate = static_cast<QDateEdit *>(FormWidget(this, ADate, QDateEdit::staticMetaObject));
        BindDateTimePicker(FDate, ADateState);
        FWidgets.insert(&ADateState, FDate.data());
        for (const auto &[name, state] : ALabels) {
            auto *label = static_cast<QLabel *>(FormWidget(this, name, QLabel::staticMetaObject));
            BindTextLabel(label, *state);
            FWidgets.insert(state, label);
        }
    }

    // A count edit (the age choice's binds its own through BindTaskControls).
    QLineEdit *BindCount(const char *AName, TRangeEdit &AState)
    {
        auto *count = static_cast<QLineEdit *>(FormWidget(this, AName, QLineEdit::staticMetaObject));
        BindNumberEdit(count, AState);
        FWidgets.insert(&AState, count);
        return count;
    }
    // A group box whose title follows the state's caption.
    QGroupBox *BindGroup(const char *AName, TControlState &AState)
    {
        auto *group = static_cast<QGroupBox *>(FormWidget(this, AName, QGroupBox::staticMetaObject));
        BindGroupBox(group, AState);
        FWidgets.insert(&AState, group);
        return group;
    }

    // After binding: the logic's hooks, the password glyph, the caption
    // (every button click refreshes it: loading and saving change it).
    void InstallHooks()
    {
        FLogic.ScreenRectOf = [this](const TControlState &AControl) { return ScreenRectOfWidget(WidgetOf(AControl)); };
        FLogic.OnCloseWindow = [this] { reject(); };
        FLogic.OnMoveWindow = [this] {
            if (isVisible())
                move(FLogic.WindowPos);
        };
        if constexpr (requires { FLogic.OnPasswordChanged; })
            FLogic.OnPasswordChanged = [this] { ShowPasswordGlyph(); };
        if constexpr (requires { FLogic.OnToFront; })
            FLogic.OnToFront = [this] {
                if (isVisible()) {
                    raise();
                    activateWindow();
                }
            };
        FLogic.OnShowModal = [this] {
            if (!FLogic.WindowPos.isNull())
                move(FLogic.WindowPos);
            FitWindowToScreen(this);
            exec();
        };
        // Loading a task changes both, as does opening the window.
        for (QAbstractButton *button : findChildren<QAbstractButton *>())
            connect(button, &QAbstractButton::clicked, this, [this] {
                setWindowTitle(FLogic.Caption);
                if (FDate)
                    FDate->setMaximumDate(DateOf(FLogic.MaxDate));
            });
        if constexpr (requires { FLogic.bbPassword; })
            ShowPasswordGlyph();
        setWindowTitle(FLogic.Caption);
        InstallAccessKeys(this);
    }

    void showEvent(QShowEvent *AEvent) override
    {
        QDialog::showEvent(AEvent);
        // Coming back from minimised is no new showing: the window keeps
        // its edit state and pages.
        if (AEvent->spontaneous())
            return;
        if (FDate)
            FDate->setMaximumDate(DateOf(FLogic.MaxDate));
        FLogic.FormShow();
        setWindowTitle(FLogic.Caption);
        // The remembered place, moved by the logic, stays on this screen.
        FitWindowToScreen(this);
        // Hints follow the program setting.
        SetShowHintRecursive(this, VlSettings.ViewSettings.ShowToolTips);
    }
    void keyPressEvent(QKeyEvent *AEvent) override
    {
        if (!HandleTaskWindowKey(this, AEvent, [this] { FLogic.HelpKey(); }))
            QDialog::keyPressEvent(AEvent);
    }

    L &FLogic;

private:
    // A key with a lock while a fixed password is set (windows that have
    // a password button).
    void ShowPasswordGlyph()
    {
        if constexpr (requires { FLogic.bbPassword; })
            ShowLockGlyph(static_cast<QAbstractButton *>(WidgetOf(FLogic.bbPassword)), FLogic.bbPassword.Tag() == 1);
    }

    QHash<const TControlState *, QPointer<QWidget>> FWidgets;
    QPointer<QDateEdit> FDate;
};

} // namespace vl
