/*
 * Builds the Qt side of the input dialogs over logic objects that hold the state. The constructors
 * create the widgets, bind them to the states and choose sizes and first focus. For the character
 * grid and the memo the two-way traffic is written out here: a user's change is offered to the
 * state, which may refuse it, and a change of the state is written to the widget with signals
 * blocked, so that it does not return as user input. The lambdas and views keep references into
 * the logic, which must therefore outlive the view.
 */
#include "ui/qt/InputDialogsView.h"

#include "ui/qt/Binding.h"
#include "ui/qt/NumberEditsView.h"
#include "ui/qt/QtPlacement.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QScrollBar>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vl {

namespace {

QPushButton *Button(QWidget *AParent, const char *AName, TButtonState &AState, QStyle::StandardPixmap AGlyph)
{
    auto *button = new QPushButton(AParent);
    button->setObjectName(QLatin1String(AName));
    // In a dialog, an auto-default button becomes the default as it gets the focus; with this off,
    // Enter in a field keeps going to the button made default in OkCancelRow.
    button->setAutoDefault(false);
    // SP_CustomBase stands for "no icon" here, as the character table button passes it.
    if (AGlyph != QStyle::SP_CustomBase)
        button->setIcon(AParent->style()->standardIcon(AGlyph));
    BindButton(button, AState);
    return button;
}

QLabel *Label(QWidget *AParent, const char *AName, TControlState &AState)
{
    auto *label = new QLabel(AParent);
    label->setObjectName(QLatin1String(AName));
    // Without this QLabel guesses the format, and a text that looks like markup would be rendered
    // instead of shown as it is.
    label->setTextFormat(Qt::PlainText);
    BindLabel(label, AState);
    return label;
}

QLineEdit *Edit(QWidget *AParent, const char *AName, TEditState &AState)
{
    auto *edit = new QLineEdit(AParent);
    edit->setObjectName(QLatin1String(AName));
    BindEdit(edit, AState);
    return edit;
}

// OK (the default button) and Cancel on the right.
QHBoxLayout *OkCancelRow(QWidget *AParent, TButtonState &AOk, TButtonState &ACancel)
{
    // Has no parent yet: the caller must add it to a layout or set it on a widget, which then owns
    // it.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton *ok = Button(AParent, "OKBtn", AOk, QStyle::SP_DialogOkButton);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(Button(AParent, "CancelBtn", ACancel, QStyle::SP_DialogCancelButton));
    return row;
}

// Lets the logic measure text in a widget's font without knowing the widget. The font is captured
// by value, so the function does not depend on the widget staying alive.
TTextWidthFunc WidthIn(const QFont &AFont)
{
    return [AFont](const QString &AText) { return FontTextWidth(AText, AFont); };
}

// Runs AAction on every resize or show of AWidget.
class TGeometryWatch : public QObject {
public:
    // Being a child of the widget it watches, it is deleted with it and needs no owner; what
    // AAction captures must live as long.
    TGeometryWatch(QWidget *AWidget, std::function<void()> AAction) : QObject(AWidget), FAction(std::move(AAction))
    {
        AWidget->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::Show)
            FAction();
        return false;
    }

private:
    std::function<void()> FAction;
};

} // namespace

// ---------------------------------------------------------------------------
// TInputTextView

TInputTextView::TInputTextView(TInputTextDialog &ALogic, QWidget *AParent) : TLogicDialog(ALogic, AParent)
{
    setObjectName(QStringLiteral("InputTextDialog"));
    auto *main = new QVBoxLayout(this);
    QLabel *descriptor = Label(this, "Descriptor", ALogic.Descriptor);
    main->addWidget(descriptor);
    // A drop-down arrow only where there is a history to drop down.
    QLineEdit *edit = nullptr;
    if (ALogic.DropDownStyle()) {
        auto *combo = new QComboBox(this);
        // By default an editable combo box adds the typed text to its own list on Enter, and the
        // list would then differ from the state's items.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setMaxVisibleItems(TInputTextDialog::kDropDownCount);
        BindComboBox(combo, ALogic.TextFeld);
        // An editable combo box brings its own completer. It is removed after the binding, because
        // setCompleter does nothing while the box has no line edit.
        if (!ALogic.AutoComplete())
            combo->setCompleter(nullptr);
        edit = combo->lineEdit();
        FTextFeld = combo;
    } else {
        edit = new QLineEdit(this);
        BindEdit(edit, ALogic.TextFeld);
        FTextFeld = edit;
    }
    FTextFeld->setObjectName(QStringLiteral("TextFeld"));
    descriptor->setBuddy(FTextFeld);
    // Must come before the minimum width is worked out below, which measures in the field's own
    // font.
    if (!ALogic.FontName().isEmpty()) {
        QFont font = FTextFeld->font();
        font.setFamily(ALogic.FontName());
        FTextFeld->setFont(font);
    }
    main->addWidget(FTextFeld);

    auto *row = new QHBoxLayout;
    // Qt runs the slots of a signal in the order they were connected, so whatever the binding
    // inside Button connects to the click runs before the lambda further down.
    QPushButton *table = Button(this, "CharTabBtn", ALogic.CharTabBtn, QStyle::SP_CustomBase);
    Register(table, ALogic.CharTabBtn);
    row->addWidget(table);
    QHBoxLayout *okCancel = OkCancelRow(this, ALogic.OKBtn, ALogic.CancelBtn);
    row->addLayout(okCancel, 1);
    main->addLayout(row);

    // After the character is appended: on with typing at the end.
    connect(table, &QPushButton::clicked, this, [this, edit] {
        FTextFeld->setFocus();
        // Null when the combo box has no line edit. The argument false moves the cursor without
        // selecting, so the next key adds to the text instead of replacing it.
        if (edit)
            edit->end(false);
    });
    setMinimumWidth(ALogic.ClientWidth(WidthIn(FTextFeld->font())));
    FTextFeld->setFocus();
}

// ---------------------------------------------------------------------------
// TCharTableView

TCharTableView::TCharTableView(TCharTableDialog &ALogic, QWidget *AParent) : TLogicDialog(ALogic, AParent)
{
    setObjectName(QStringLiteral("CharTableDialog"));
    auto *main = new QVBoxLayout(this);
    constexpr int cells = TCharGridState::kCells;
    // Row 0 and column 0 serve as the headings and the table's real headers are hidden, so
    // characters start at cell (1, 1) and the row and column numbers can be passed to the state
    // unchanged.
    FGrid = new QTableWidget(cells, cells, this);
    FGrid->setObjectName(QStringLiteral("CharGrid"));
    FGrid->horizontalHeader()->hide();
    FGrid->verticalHeader()->hide();
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setTextElideMode(Qt::ElideNone);
    FGrid->horizontalHeader()->setMinimumSectionSize(10);
    FGrid->verticalHeader()->setMinimumSectionSize(10);
    QFont headerFont = FGrid->font();
    headerFont.setPointSize(8);
    QFont charFont = headerFont;
    if (!ALogic.GridFontName.isEmpty())
        charFont.setFamily(ALogic.GridFontName);
    int headerWidth = 0;
    // Starts at 1 because the corner cell stays blank.
    for (int i = 1; i < cells; ++i)
        headerWidth = std::max(headerWidth, QFontMetrics(headerFont).horizontalAdvance(TCharGridState::HeaderText(i)));
    // Square cells wide enough for the widest heading with 12 pixels to spare, but at least 22: a
    // heading of 8 pixels gives 22, one of 30 gives 42.
    const int cellSize = std::max(22, headerWidth + 12);
    for (int i = 0; i < cells; ++i) {
        FGrid->setColumnWidth(i, cellSize);
        FGrid->setRowHeight(i, cellSize);
    }
    for (int r = 0; r < cells; ++r)
        for (int c = 0; c < cells; ++c) {
            auto *item = new QTableWidgetItem;
            if (r == 0 || c == 0) {
                item->setText(r == 0 && c == 0 ? QString() : TCharGridState::HeaderText(r == 0 ? c : r));
                item->setFont(headerFont);
                // Enabled but not selectable, so a heading keeps its normal look yet cannot be
                // highlighted as a choice.
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(palette().button());
            } else {
                const QChar ch(char16_t(TCharGridState::CellCode(r, c)));
                // A code without a printable character leaves its cell blank, though it can still
                // be selected.
                if (ch.isPrint())
                    item->setText(QString(ch));
                item->setFont(charFont);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            item->setTextAlignment(Qt::AlignCenter);
            FGrid->setItem(r, c, item);
        }
    // Exactly all cells plus the frame on both sides, so nothing needs scrolling and the scroll
    // bars can be switched off: 22-pixel cells and a 1-pixel frame make 22 * cells + 2.
    FGrid->setFixedSize(cellSize * cells + 2 * FGrid->frameWidth(), cellSize * cells + 2 * FGrid->frameWidth());
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Set before currentCellChanged is connected, so the starting cell is not reported as a choice
    // of the user.
    FGrid->setCurrentCell(ALogic.CharGrid.Row(), ALogic.CharGrid.Col());
    BindControl(FGrid, ALogic.CharGrid);
    TCharGridState &grid = ALogic.CharGrid;
    ObserveState(FGrid, grid, [this, &grid](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saItemIndex) {
            // Unblocked, the move would come back through currentCellChanged as a selection by the
            // user.
            const QSignalBlocker block(FGrid);
            FGrid->setCurrentCell(grid.Row(), grid.Col());
        }
    });
    connect(FGrid, &QTableWidget::currentCellChanged, this, [this, &grid](int ARow, int ACol) {
        // The table has already moved when this runs, so a refusal means going back to the state's
        // cell; the blocker keeps that step from calling this slot again.
        if (!grid.UserSelect(ARow, ACol)) {
            const QSignalBlocker block(FGrid);
            FGrid->setCurrentCell(grid.Row(), grid.Col());
        }
    });
    connect(FGrid, &QTableWidget::cellDoubleClicked, this,
            [&grid](int ARow, int ACol) { grid.UserDoubleClick(ARow, ACol); });
    main->addWidget(FGrid);

    auto *row = new QHBoxLayout;
    QLabel *label = Label(this, "leValueLabel", ALogic.leValueLabel);
    QLineEdit *value = Edit(this, "leValue", ALogic.leValue);
    value->setMaxLength(4);
    label->setBuddy(value);
    row->addWidget(label);
    row->addWidget(value);
    row->addLayout(OkCancelRow(this, ALogic.OKBtn, ALogic.CancelBtn), 1);
    main->addLayout(row);
    // Given last, so that the arrow keys work in the grid as soon as the dialog opens.
    FGrid->setFocus();
}

// ---------------------------------------------------------------------------
// TInputStringView

TInputStringView::TInputStringView(TInputStringDialog &ALogic, QWidget *AParent) : TLogicDialog(ALogic, AParent)
{
    setObjectName(QStringLiteral("InputStringDialog"));
    auto *main = new QVBoxLayout(this);
    main->addWidget(Label(this, "Descriptor", ALogic.Descriptor));
    QLineEdit *edit = Edit(this, "TextFeld", ALogic.TextFeld);
    main->addWidget(edit);
    main->addLayout(OkCancelRow(this, ALogic.OKBtn, ALogic.CancelBtn));
    // A minimum, not a fixed width: the user can still widen the dialog.
    setMinimumWidth(ALogic.ClientWidth(WidthIn(edit->font())));
    edit->setFocus();
}

// ---------------------------------------------------------------------------
// TTextEingabeView

TTextEingabeView::TTextEingabeView(TTextEingabe &ALogic, QWidget *AParent) : TLogicDialog(ALogic, AParent)
{
    // Design sizes: the frame, and one of two fields side by side.
    constexpr int kFrameWidth = 360;
    // Two fields take 332 of the frame's 360 pixels, leaving 28 for the margins and the gap; a
    // single field gets 340.
    constexpr int kFieldWidth = 166;

    setObjectName(QStringLiteral("TextEingabeDialog"));
    auto *main = new QVBoxLayout(this);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Rahmen"));
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    frame->setFixedWidth(kFrameWidth);
    BindControl(frame, ALogic.Rahmen);
    auto *grid = new QGridLayout(frame);
    QLineEdit *first = Edit(frame, "TextFeld1", ALogic.TextFeld1);
    QLineEdit *second = Edit(frame, "Textfeld2", ALogic.Textfeld2);
    const bool two = ALogic.TwoFields();
    grid->addWidget(Label(frame, "Descriptor1", ALogic.Descriptor1), 0, 0);
    if (two) {
        grid->addWidget(Label(frame, "Descriptor2", ALogic.Descriptor2), 0, 1);
        first->setFixedWidth(kFieldWidth);
        second->setFixedWidth(kFieldWidth);
        grid->addWidget(first, 1, 0);
        grid->addWidget(second, 1, 1);
    } else {
        first->setFixedWidth(kFrameWidth - 20);
        // Spans both columns, as the check box below does, so one field and two share the same
        // grid.
        grid->addWidget(first, 1, 0, 1, 2);
        // The second edit is created and bound in either case. Outside the grid it has no place,
        // so it must be hidden or it would lie over the frame's corner.
        second->hide();
    }
    auto *option = new QCheckBox(frame);
    option->setObjectName(QStringLiteral("Switch"));
    BindCheckBox(option, ALogic.Switch);
    grid->addWidget(option, 2, 0, 1, 2);
    main->addWidget(frame);
    main->addLayout(OkCancelRow(this, ALogic.OKBtn, ALogic.CancelBtn));
    first->setFocus();
}

// ---------------------------------------------------------------------------
// TMemoView

TMemoView::TMemoView(TMemoDialog &ALogic, QWidget *AParent) : TLogicDialog(ALogic, AParent)
{
    // Design client size.
    constexpr int kClientWidth = 320;
    constexpr int kMemoHeight = 200;

    setObjectName(QStringLiteral("MemoDialog"));
    auto *main = new QVBoxLayout(this);
    auto *desc = Label(this, "Descriptor", ALogic.Descriptor);
    desc->setWordWrap(true);
    main->addWidget(desc);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("Memo"));
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FMemo->setMinimumHeight(kMemoHeight);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Filled before textChanged is connected, so the initial text does not count as an edit.
    FMemo->setPlainText(ALogic.Memo.Text());
    BindControl(FMemo, ALogic.Memo);
    TEditState &memo = ALogic.Memo;
    ObserveState(FMemo, memo, [this, &memo](TStateAspect AAspect) {
        // setPlainText drops the undo history and moves the cursor to the start, so a state change
        // that merely echoes the user's typing must not be written back.
        if (AAspect == TStateAspect::saText && FMemo->toPlainText() != memo.Text()) {
            const QSignalBlocker block(FMemo);
            FMemo->setPlainText(memo.Text());
        }
    });
    connect(FMemo, &QPlainTextEdit::textChanged, this, [this, &memo] {
        // Offers the whole new text to the state. If it is refused and the two now differ, the
        // memo goes back to the state's text, with signals blocked so that this slot is not
        // entered again.
        if (!memo.UserEdit(FMemo->toPlainText()) && FMemo->toPlainText() != memo.Text()) {
            const QSignalBlocker block(FMemo);
            FMemo->setPlainText(memo.Text());
        }
    });
    main->addWidget(FMemo, 1);
    main->addLayout(OkCancelRow(this, ALogic.OKBtn, ALogic.CancelBtn));

    // Wide enough for the lines as they are, then wrapped.
    QScreen *screen = ALogic.Position.x() >= 0 && ALogic.Position.y() >= 0
                          ? QGuiApplication::screenAt(ALogic.Position)
                          : nullptr;
    // Reached without a usable position, and also when the position lies on no screen.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all the width offered as the limit is 640, twice the design width.
    const int workWidth = screen ? screen->availableGeometry().width() : kClientWidth * 2;
    const int margins = main->contentsMargins().left() + main->contentsMargins().right();
    // What stands beside the text: the frame on both sides, the scroll bar that is always shown,
    // and 8 pixels to spare.
    const int frame = 2 * FMemo->frameWidth() + FMemo->verticalScrollBar()->sizeHint().width() + 8;
    // The logic reckons in text width, so the surroundings are taken off first and added again
    // after. With margins of 22 and a frame of 26 it gets 272 as the design width; if it returns
    // 272, the dialog is at least 320 wide.
    const int textWidth = ALogic.ClientWidth(kClientWidth - margins - frame, WidthIn(FMemo->font()), workWidth);
    setMinimumWidth(textWidth + margins + frame);
    FMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QTextCursor cursor = FMemo->textCursor();
    // Qt ignores a cursor position beyond the text, so a caret of 9 in a text of 5 characters
    // becomes 5.
    cursor.setPosition(std::min(ALogic.CaretPos(), int(FMemo->toPlainText().size())));
    FMemo->setTextCursor(cursor);
    FMemo->setFocus();
}

// ---------------------------------------------------------------------------
// TPlaceHolderView

TPlaceHolderView::TPlaceHolderView(TPlaceHolderDialog &ALogic, QWidget *AParent)
    : TLogicDialog(ALogic, AParent), FLogic(ALogic)
{
    // In page order: entry i names the group bound to Page(TPhPage(i)), so a page inserted in the
    // enumeration needs its name at the same place here.
    static const char *const kGroupNames[TPlaceHolderDialog::kPageCount] = {
        "DaPlaceHolderRG",  "PaPlaceHolderRG", "MaPlaceHolderRG",    "SyPlaceholderRG",  "PostExPlaceholderRG",
        "PreExPlaceHolderRG", "TmPlaceHolderRG", "BuLogPlaceholderRG", "LogPlaceholderRG", "PortablePlaceholderRG"};

    setObjectName(QStringLiteral("PlaceHolderDialog"));
    auto *main = new QVBoxLayout(this);
    FPages = new QStackedWidget(this);
    FPages->setObjectName(QStringLiteral("PageControl"));
    QGroupBox *timeGroup = nullptr;
    for (int i = 0; i < TPlaceHolderDialog::kPageCount; ++i) {
        auto *page = new QWidget(FPages);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *group = new QGroupBox(page);
        group->setObjectName(QLatin1String(kGroupNames[i]));
        BindRadioGroup(group, ALogic.Page(TPhPage(i)));
        layout->addWidget(group);
        FPages->addWidget(page);
        // Remembered as the parent of the cycle edit; the pages built here must include tsTime, or
        // there is no group to put it on.
        if (TPhPage(i) == TPhPage::tsTime)
            timeGroup = group;
    }
    main->addWidget(FPages);

    // The cycle edit floats over the time page's group beside its item.
    auto *edit = new QLineEdit;
    edit->setFixedWidth(48);
    BindNumberEdit(edit, ALogic.reCycle);
    auto *spin = new TNumUpDownView(ALogic.udCycle);
    FCycle = NumEditWithSpin(timeGroup, edit, spin);
    FCycle->setObjectName(QStringLiteral("CyclePanel"));
    // The radio buttons move when the group is laid out, so the panel must follow. The two
    // observers below cover the other causes: the edit being shown or hidden, and another item
    // being chosen.
    new TGeometryWatch(timeGroup, [this] { PlaceCycle(); });
    ObserveState(FCycle, ALogic.reCycle, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saVisible)
            PlaceCycle();
    });
    ObserveState(FCycle, ALogic.TmPlaceHolderRG, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saItemIndex)
            PlaceCycle();
    });

    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    QHBoxLayout *buttons = OkCancelRow(bottom, ALogic.OKBtn, ALogic.CancelBtn);
    buttons->setContentsMargins(0, 0, 0, 0);
    bottom->setLayout(buttons);
    main->addWidget(bottom);

    ObserveState(FPages, ALogic.PageControl, [this](TStateAspect AAspect) {
        if (AAspect == TStateAspect::saItemIndex)
            ShowActivePage();
    });
    // The observers report later changes, so the first page and the first place of the panel are
    // set by hand.
    ShowActivePage();
    PlaceCycle();
}

void TPlaceHolderView::ShowActivePage()
{
    const int active = FLogic.PageControl.ActivePage();
    for (int i = 0; i < FPages->count(); ++i) {
        QWidget *page = FPages->widget(i);
        // Only the shown page counts for the size; its group gets 5 % more.
        page->setSizePolicy(QSizePolicy::Preferred, i == active ? QSizePolicy::Preferred : QSizePolicy::Ignored);
        // A size hint of 200 gives a minimum of 210. The hint does not include the page's own
        // minimum height, so coming back to a page does not make it grow again.
        if (i == active)
            page->setMinimumHeight(int(std::lround(page->sizeHint().height() * 1.05)));
    }
    FPages->setCurrentIndex(active);
    // An open window is resized from the event loop, after the page change has been laid out; with
    // this as context the call is dropped if the dialog is deleted first. Before showing it is
    // done at once.
    if (isVisible())
        QTimer::singleShot(0, this, [this] { adjustSize(); });
    else
        adjustSize();
}

void TPlaceHolderView::PlaceCycle()
{
    TRadioGroupState &group = FLogic.TmPlaceHolderRG;
    auto *box = qobject_cast<QGroupBox *>(FCycle->parentWidget());
    // Looks for the button group directly below the box, with the item index as button id. A
    // missing box, group or button ends in a null item, and the panel is hidden.
    auto *buttons = box ? box->findChild<QButtonGroup *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    QAbstractButton *item = buttons ? buttons->button(group.ItemIndex()) : nullptr;
    const bool shown = FLogic.reCycle.Visible() && item;
    FCycle->setVisible(shown);
    if (!shown)
        return;
    // Not in a layout: its size follows its shown children only here.
    FCycle->adjustSize();
    const QRect itemRect = item->geometry();
    // Uses the size hint because the layout may stretch the button across the whole group. An item
    // at left 10 with a hint of 90 puts the panel at x 108; centred on y 50, a height of 24 starts
    // at 38.
    FCycle->move(itemRect.left() + item->sizeHint().width() + 8, itemRect.center().y() - FCycle->height() / 2);
    // The radio buttons are its siblings and could otherwise cover it.
    FCycle->raise();
}

void TPlaceHolderView::RunPlaced()
{
    // Comes first, because both the centring and the check against the work area need the final
    // size.
    adjustSize();
    const QPoint pos = FLogic.Position;
    // A negative coordinate means that no position was given, and the dialog is centred in the
    // primary screen's area free of task bars.
    if (pos.x() < 0 || pos.y() < 0) {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    } else {
        move(pos);
        KeepFormInWorkArea(this);
    }
    // Blocks until the dialog is closed, so all placing has to be done before it.
    exec();
}

} // namespace vl
