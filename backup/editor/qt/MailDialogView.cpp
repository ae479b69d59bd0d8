/*
 * Connects the mail settings and the result window of a test mail to their logic objects. The mail
 * view enters its widgets in FWidgets under the address of their state object; the logic's focus
 * and selection callbacks and the combo box menus find them there. The recipient list is filled by
 * hand, since its three check states have to be translated in both directions, and it is rebuilt
 * from the logic whenever its state reports a change. The test result window is filled in its
 * constructor and installs no callbacks. Both views live on the stack of their run function.
 */
#include "backup/editor/qt/MailDialogView.h"

#include "backup/editor/qt/BackupDialogViewsQt.h"

#include "core/Translate.h"
#include "ui/qt/Binding.h"
#include "ui/qt/HistoryComboBinding.h"
#include "ui/qt/ListItemsBinding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtPlacement.h"

#include "ui_MailDialogView.h"
#include "ui_MailTestDialogView.h"

#include <QAccessible>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

#include <tuple>

namespace vl {

namespace {

// The static_cast relies on W matching the widget's class in the form, which is why W's
// meta-object goes along with the name.
template <typename W>
W *Find(QWidget *AForm, const char *AName)
{
    return static_cast<W *>(FormWidget(AForm, AName, W::staticMetaObject));
}

// Recipients that get mail only on errors appear as a half-checked box. The return behind the
// switch serves rsOn and also any value outside the enumerators.
Qt::CheckState CheckStateOf(TRecipientState AState)
{
    switch (AState) {
    case TRecipientState::rsOnError:
        return Qt::PartiallyChecked;
    case TRecipientState::rsOff:
        return Qt::Unchecked;
    case TRecipientState::rsOn:
        break;
    }
    return Qt::Checked;
}

// The exact inverse of CheckStateOf, so a state that is shown and read back keeps its value. A
// change to one switch has to be made in the other as well.
TRecipientState RecipientStateOf(Qt::CheckState AState)
{
    switch (AState) {
    case Qt::PartiallyChecked:
        return TRecipientState::rsOnError;
    case Qt::Unchecked:
        return TRecipientState::rsOff;
    case Qt::Checked:
        break;
    }
    return TRecipientState::rsOn;
}

} // namespace

// Does the three steps an ordinary control needs: bind it to its state, register it and enter it
// in FWidgets. The key is the address of the state, so S has to derive from TControlState and the
// state must stay where it is while the view lives. Widgets with a binding of their own repeat the
// last two steps by hand below.
template <typename W, typename S>
W *TMailDialogView::Named(const char *AName, S &AState)
{
    W *widget = BindNamed<W>(this, AName, AState);
    Register(widget, AState);
    FWidgets.insert(&AState, widget);
    return widget;
}

TMailDialogView::TMailDialogView(TMailDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    Ui::MailDialogView().setupUi(this);
    Register(this, FLogic.Form);

    auto *task = BindNamed<QLabel>(this, "laTask", FLogic.laTask);
    // Copies the label's own font and changes only the weight, so that family and size stay as
    // they are.
    QFont bold = task->font();
    bold.setBold(true);
    task->setFont(bold);
    Named<QGroupBox>("rgSend", FLogic.rgSend);
    Named<QGroupBox>("rgAttachLog", FLogic.rgAttachLog);
    for (const auto &[name, state] :
         {std::pair{"laServer", &FLogic.laServer}, {"laSecure", &FLogic.laSecure}, {"laPort", &FLogic.laPort},
          {"laUser", &FLogic.laUser}, {"laPwd", &FLogic.laPwd}, {"laSender", &FLogic.laSender},
          {"laReplyTo", &FLogic.laReplyTo}, {"laSubject", &FLogic.laSubject}})
        BindNamed<QLabel>(this, name, *state);

    const std::pair<const char *, THistoryCombo *> histories[] = {
        {"cbServer", &FLogic.cbServer}, {"cbUser", &FLogic.cbUser}, {"cbSubject", &FLogic.cbSubject}};
    // These combos are bound through BindHistoryCombo instead of Named, hence the explicit
    // registration and map entry.
    for (const auto &[name, state] : histories) {
        auto *combo = Find<QComboBox>(this, name);
        combo->setMaxVisibleItems(kMailComboHistory);
        BindHistoryCombo(combo, *state);
        Register(combo, *state);
        FWidgets.insert(state, combo);
    }
    for (const auto &[name, state] :
         {std::pair{"cbSender", &FLogic.cbSender}, std::pair{"cbReplyTo", &FLogic.cbReplyTo}})
        Named<QComboBox>(name, *state)->setMaxVisibleItems(kDefaultDropDownCount * 2);
    // "Edit list ..." on every combo box with a history.
    for (TComboBoxState *state : {static_cast<TComboBoxState *>(&FLogic.cbServer),
                                  static_cast<TComboBoxState *>(&FLogic.cbUser),
                                  static_cast<TComboBoxState *>(&FLogic.cbSubject), &FLogic.cbSender,
                                  &FLogic.cbReplyTo}) {
        // Relies on the five combos having been entered in FWidgets above; a state that is missing
        // there would give a null pointer. A combo added to this list must be bound before the
        // loop.
        QWidget *combo = FWidgets.value(state);
        combo->setContextMenuPolicy(Qt::CustomContextMenu);
        // exec returns only when the menu is closed, so the menu can live on the stack. The
        // position arrives in the combo's coordinates and has to be mapped to the screen.
        connect(combo, &QWidget::customContextMenuRequested, this, [this, combo, state](const QPoint &APos) {
            QMenu menu(combo);
            menu.addAction(Tr("Edit list ..."), this, [this, state] { FLogic.EditHistory(*state); });
            menu.exec(combo->mapToGlobal(APos));
        });
    }

    // The field only displays: the user cannot type into it.
    Named<QLineEdit>("edPwd", FLogic.edPwd)->setReadOnly(true);
    Named<QComboBox>("cbSecure", FLogic.cbSecure);
    Named<QComboBox>("cbZip", FLogic.cbZip);
    auto *port = Find<QLineEdit>(this, "edPort");
    BindNumberEdit(port, FLogic.edPort);
    Register(port, FLogic.edPort);
    FWidgets.insert(&FLogic.edPort, port);
    // Room for five digits whatever the font, and no more: the security
    // combo beside it takes the rest of the row.
    QStyleOptionFrame frame;
    frame.initFrom(port);
    // initFrom fills in what all widgets share but not the line width, which the style adds around
    // the contents when it computes the size.
    frame.lineWidth = port->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, port);
    const QMargins margins = port->textMargins();
    // With digits 7 pixels wide, an average character of 6 and no text margins, the contents are
    // 35 + 12 = 47 pixels wide. The two extra characters keep the digits from touching the frame.
    const QSize digits(port->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + margins.left() +
                           margins.right() + 2 * port->fontMetrics().averageCharWidth(),
                       port->fontMetrics().height());
    port->setFixedWidth(port->style()->sizeFromContents(QStyle::CT_LineEdit, &frame, digits, port).width());
    for (const auto &[name, state] :
         {std::pair{"gbServer", &FLogic.gbServer}, {"gbMessage", &FLogic.gbMessage},
          {"gbRecipients", &FLogic.gbRecipients}, {"gbZip", &FLogic.gbZip}, {"gbAttachments", &FLogic.gbAttachments}}) {
        auto *group = Find<QGroupBox>(this, name);
        BindControl(group, *state);
        group->setTitle(state->Caption());
        Register(group, *state);
    }

    const std::tuple<const char *, TButtonState *, QStyle::StandardPixmap> buttons[] = {
        {"btnPwd", &FLogic.btnPwd, QStyle::SP_DialogResetButton},
        {"btnAddRcpt", &FLogic.btnAddRcpt, QStyle::SP_FileDialogNewFolder},
        {"btnEditRcpt", &FLogic.btnEditRcpt, QStyle::SP_FileDialogDetailedView},
        {"btnRemRcpt", &FLogic.btnRemRcpt, QStyle::SP_TrashIcon},
        {"btnAddAtt", &FLogic.btnAddAtt, QStyle::SP_FileIcon},
        {"btnEditAtt", &FLogic.btnEditAtt, QStyle::SP_FileDialogDetailedView},
        {"btnRemAtt", &FLogic.btnRemAtt, QStyle::SP_TrashIcon},
        {"btnTest", &FLogic.btnTest, QStyle::SP_MediaPlay},
        {"OKBtn", &FLogic.OKBtn, QStyle::SP_DialogOkButton},
        {"CancelBtn", &FLogic.CancelBtn, QStyle::SP_DialogCancelButton}};
    // The tuple type is spelled out in the table above so that all buttons share the TButtonState
    // pointer type and one loop can serve them.
    for (const auto &[name, state, glyph] : buttons)
        Named<QPushButton>(name, *state)->setIcon(style()->standardIcon(glyph));
    Named<QToolButton>("btnPh", FLogic.btnPh);

    auto *attachments = Find<QListWidget>(this, "lbAttachments");
    BindListItems(attachments, FLogic.lbAttachments);
    Register(attachments, FLogic.lbAttachments);
    FWidgets.insert(&FLogic.lbAttachments, attachments);

    // The recipients carry three check states, which the plain list
    // binding does not know.
    FRecipients = Find<QListWidget>(this, "lbRecipients");
    FRecipients->setToolTip(FLogic.lbRecipients.Hint());
    Register(FRecipients, FLogic.lbRecipients);
    FWidgets.insert(&FLogic.lbRecipients, FRecipients);
    // The first fill comes before the signals are connected; later ones go through the observer,
    // which rebuilds the list for any aspect that changes.
    ShowRecipients();
    ObserveState(FRecipients, FLogic.lbRecipients, [this](TStateAspect) { ShowRecipients(); });
    connect(FRecipients, &QListWidget::itemChanged, this, [this](QListWidgetItem *AItem) {
        // The row and the check state are read before the logic is called, because a change of its
        // state may rebuild the list through the observer and delete AItem.
        const int row = FRecipients->row(AItem);
        // The item already shows the user's click at this point. When the logic answers false, the
        // rebuild puts back the state it holds. AItem is deleted by that and must not be used
        // afterwards.
        if (!FLogic.UserSetRecipientState(row, RecipientStateOf(AItem->checkState())))
            ShowRecipients();
    });
    // The row is -1 when the list has no current item; that is not passed on as a selection.
    connect(FRecipients, &QListWidget::currentRowChanged, this, [this](int ARow) {
        if (ARow >= 0)
            FLogic.lbRecipients.UserSelect({ARow}, ARow);
    });
    connect(FRecipients, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *AItem) { FLogic.lbRecipients.UserDoubleClick(FRecipients->row(AItem)); });

    // A control without an entry in FWidgets, such as a label, is ignored.
    FLogic.OnFocusControl = [this](TControlState &AControl) {
        if (QWidget *w = FWidgets.value(&AControl))
            w->setFocus();
    };
    // Returns start and length of the selection. With "port" selected in "report" that is (2, 4);
    // with only the caret at the end it is (6, 0). A start of -1 means that the control is not an
    // editable combo box.
    FLogic.SelectionOf = [this](const TControlState &AControl) {
        auto *combo = qobject_cast<QComboBox *>(FWidgets.value(&AControl));
        // The cast gives null both for an unknown control and for a widget of another class, and a
        // combo box that cannot be edited has no line edit.
        if (!combo || !combo->lineEdit())
            return std::pair<int, int>(-1, 0);
        QLineEdit *edit = combo->lineEdit();
        if (edit->hasSelectedText())
            return std::pair<int, int>(edit->selectionStart(), int(edit->selectedText().size()));
        return std::pair<int, int>(edit->cursorPosition(), 0);
    };
    SetReadOnlyTabStops(this, QAccessible::isActive());
}

TMailDialogView::~TMailDialogView()
{
    // Both callbacks capture this view and must be gone before FWidgets is destroyed.
    FLogic.OnFocusControl = nullptr;
    FLogic.SelectionOf = nullptr;
}

// Rebuilds the whole list from the logic: texts, check states, current row, and whether it is
// enabled and visible. All items are replaced, so no item pointer survives a call.
void TMailDialogView::ShowRecipients()
{
    // Without the blocker, filling the list would emit itemChanged and currentRowChanged, and the
    // handlers would take that for input from the user. The model's own signals are not blocked,
    // so the list still repaints.
    const QSignalBlocker blocker(FRecipients);
    FRecipients->clear();
    const TListItemsState &list = FLogic.lbRecipients;
    for (int i = 0; i < list.Count(); ++i) {
        auto *item = new QListWidgetItem(list.Strings(i), FRecipients);
        // The tristate flag lets a click step from unchecked to half checked to checked and round
        // again, that is from rsOff to rsOnError to rsOn.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsUserTristate);
        item->setCheckState(CheckStateOf(FLogic.RecipientState(i)));
    }
    // A negative index leaves the list without a current row.
    FRecipients->setCurrentRow(list.ItemIndex());
    FRecipients->setEnabled(list.Enabled());
    FRecipients->setVisible(list.Visible());
}

void TMailDialogView::keyPressEvent(QKeyEvent *AEvent)
{
    // Only the bare key is taken, and the return keeps it from the base class. F1 with Shift or
    // another modifier takes the normal path.
    if (AEvent->key() == Qt::Key_F1 && AEvent->modifiers() == Qt::NoModifier) {
        FLogic.HelpKey();
        return;
    }
    TLogicDialog::keyPressEvent(AEvent);
}

// Icon, title and message are set once from ALogic, which this class does not keep; there is no
// callback to take back and so no destructor.
TMailTestDialogView::TMailTestDialogView(TMailTestDialog &ALogic, QWidget *AParent) : TLogicDialog(ALogic, AParent)
{
    Ui::MailTestDialogView().setupUi(this);
    Register(this, ALogic.Form);
    setWindowTitle(ALogic.Form.Caption());
    auto *log = Find<QGroupBox>(this, "gbLog");
    BindControl(log, ALogic.gbLog);
    log->setTitle(ALogic.gbLog.Caption());
    auto *show = BindNamed<QPushButton>(this, "btnShow", ALogic.btnShow);
    show->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    Register(show, ALogic.btnShow);
    auto *del = BindNamed<QPushButton>(this, "btnDelete", ALogic.btnDelete);
    Register(del, ALogic.btnDelete);
    del->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    auto *ok = BindNamed<QPushButton>(this, "OKBtn", ALogic.OKBtn);
    ok->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));

    auto *icon = Find<QLabel>(this, "imgIcon");
    // The information glyph is the default. mtCustom falls back to it too, but its icon is hidden
    // below.
    QStyle::StandardPixmap glyph = QStyle::SP_MessageBoxInformation;
    switch (ALogic.IconType) {
    case TMsgDlgType::mtWarning:
        glyph = QStyle::SP_MessageBoxWarning;
        break;
    case TMsgDlgType::mtError:
        glyph = QStyle::SP_MessageBoxCritical;
        break;
    case TMsgDlgType::mtConfirmation:
        glyph = QStyle::SP_MessageBoxQuestion;
        break;
    case TMsgDlgType::mtInformation:
    case TMsgDlgType::mtCustom:
        break;
    }
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(glyph).pixmap(size, size));
    icon->setVisible(ALogic.IconType != TMsgDlgType::mtCustom);
    // The text keeps its lines; a little room to the right of the widest.
    auto *text = Find<QLabel>(this, "laText");
    QString lines = ALogic.laText.Caption();
    // Line ends become single newlines before the text is shown and measured, so both work on the
    // same lines.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text->setText(lines);
    // With flags of 0 the newlines count, so the rectangle is as wide as the widest line. The
    // factor adds a tenth: 300 pixels become 330.
    text->setMinimumWidth(text->fontMetrics().boundingRect(QRect(), 0, lines).width() * 11 / 10);
}

// When this returns, the view's destructor has already removed its callbacks from ADialog, so the
// caller can go on using the logic object.
void RunMailView(TMailDialog &ADialog)
{
    TMailDialogView view(ADialog);
    view.Run();
}

void RunMailTestView(TMailTestDialog &ADialog)
{
    TMailTestDialogView view(ADialog);
    view.Run();
}

} // namespace vl
