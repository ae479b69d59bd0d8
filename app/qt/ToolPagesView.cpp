/*
 * Ties the widgets of the tools page to the states in TToolPages. The constructor builds the form,
 * binds each control by its object name, then shows the speed buttons and list notes as they
 * stand; later changes arrive through the observer on pcTools and the OnListNotes callback. Lists,
 * pages and tool kinds share one index, 0 to 2. A list click spans two handlers: the event filter
 * stores the current row at the press, and the click handler compares it with the row clicked.
 */
#include "app/qt/ToolPagesView.h"

#include "app/ToolPages.h"
#include "ui/qt/Binding.h"
#include "ui/qt/FormTranslation.h"
#include "ui_ToolPagesView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QStackedWidget>
#include <QStyle>

#include <string>

namespace vl {

TToolPagesView::TToolPagesView(TToolPages &ALogic, QWidget *AParent) : QWidget(AParent), FLogic(ALogic)
{
    // The widgets must exist first: BindAll and ShowSpeedButtons look them up by object name.
    SetupTranslatedUi<Ui::ToolPagesView>(this);
    BindAll();
    ShowSpeedButtons();
    FLogic.OnListNotes = [this](TToolKind AKind) { ShowListNotes(int(AKind)); };
    // The callback reports only later changes, so notes already held by the logic are shown here.
    for (int k = 0; k < 3; ++k)
        ShowListNotes(k);
}

TToolPagesView::~TToolPagesView()
{
    // The callback captures this view, while the logic is only referenced and may live on; left in
    // place, it would call into a destroyed object.
    FLogic.OnListNotes = nullptr;
}

void TToolPagesView::ShowListNotes(int AKind)
{
    QListWidget *list = FLists[size_t(AKind)];
    // Entries of FLists stay null until BindAll has filled them.
    if (!list)
        return;
    const QStringList &notes = FLogic.Pages[size_t(AKind)].ListNotes;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        // value() gives an empty string past the end, so a row without a note loses any earlier
        // mark.
        const QString note = notes.value(row);
        // Marked by a sign and slanted letters, not by a colour alone.
        item->setIcon(note.isEmpty() ? QIcon() : list->style()->standardIcon(QStyle::SP_MessageBoxWarning));
        QFont font = item->font();
        font.setItalic(!note.isEmpty());
        item->setFont(font);
        item->setToolTip(note);
        item->setData(Qt::AccessibleDescriptionRole, note);
    }
}

void TToolPagesView::BindAll()
{
    TToolPages &f = FLogic;
    BindNamed<QStackedWidget>(this, "pcTools", f.pcTools);
    for (const auto &[name, state] :
         {std::pair{"sbRestore", &f.sbRestore}, {"sbVerify", &f.sbVerify}, {"sbCleanup", &f.sbCleanup},
          {"bbShowLog", &f.bbShowLog}})
        BindNamed<QAbstractButton>(this, name, *state);
    ObserveState(this, f.pcTools, [this](TStateAspect) { ShowSpeedButtons(); });

    // The controls of each sub-page carry its infix: bbRestNew, bbVerifyNew,
    // bbCleanNew.
    const char *const infixes[] = {"Rest", "Verify", "Clean"};
    const char *const lists[] = {"lbMyRestores", "lbMyVerify", "lbMyCleanup"};
    const char *const fromEdits[] = {"edRestFrom", "edVerifyFrom", "edCleanDir"};
    const char *const modeLabels[] = {"laRestore", "laVerify", nullptr};
    const char *const infoLabels[] = {"laRestInfo", "laVerifyInfo", "laCleanInfo"};
    // With k = 1 the names become bbVerifyNew, edVerifyTask and edVerifyTo; the source edits and
    // the labels follow no common pattern and come from the tables.
    for (int k = 0; k < 3; ++k) {
        TToolSubPage &page = f.Pages[size_t(k)];
        const std::string infix = infixes[k];
        auto *list = BindNamed<QListWidget>(this, lists[k], page.List);
        FLists[size_t(k)] = list;
        // A list view receives its mouse presses on the viewport, so a filter on the list itself
        // would miss them.
        list->viewport()->installEventFilter(this);
        // With row 0 current, a click on row 2 compares 2 with 0 and is left to the selection
        // change; a second click on row 2 compares equal and runs OnClick here. Without the test,
        // a click on a new entry would be handled twice.
        connect(list, &QListWidget::itemClicked, this, [this, k](QListWidgetItem *AItem) {
            // A click that changed the selection was handled by the change.
            const bool sameEntry = FLists[size_t(k)]->row(AItem) == FRowAtPress[size_t(k)];
            FRowAtPress[size_t(k)] = -1;
            TListBoxState &box = FLogic.Pages[size_t(k)].List;
            if (sameEntry && box.OnClick)
                box.OnClick(box);
        });
        connect(list, &QListWidget::itemDoubleClicked, this,
                [this, k](QListWidgetItem *) { FLogic.ListDblClick(TToolKind(k)); });
        const std::pair<const char *, TButtonState *> buttons[] = {
            {"New", &page.bbNew},       {"Open", &page.bbOpen},         {"Edit", &page.bbEdit},
            {"Sort", &page.bbSort},     {"Up", &page.bbUp},             {"Down", &page.bbDown},
            {"Remove", &page.bbRemove}, {"RemAll", &page.bbRemAll},     {"Start", &page.bbStart},
            {"Shortcut", &page.bbShortcut}, {"Schedule", &page.bbSchedule}};
        for (const auto &[suffix, state] : buttons)
            BindNamed<QAbstractButton>(this, ("bb" + infix + suffix).c_str(), *state);
        BindNamed<QLineEdit>(this, ("ed" + infix + "Task").c_str(), page.edTask);
        BindNamed<QLineEdit>(this, fromEdits[k], page.edFrom);
        // The cleanup page has no target edit, and its null mode label is skipped below.
        if (k != 2)
            BindNamed<QLineEdit>(this, ("ed" + infix + "To").c_str(), page.edTo);
        if (modeLabels[k])
            BindNamed<QLabel>(this, modeLabels[k], page.laMode);
        BindNamed<QLabel>(this, infoLabels[k], page.laInfo);
        for (const auto &[suffix, glyph] :
             {std::pair{"New", QStyle::SP_FileIcon}, {"Open", QStyle::SP_DialogOpenButton},
              {"Up", QStyle::SP_ArrowUp}, {"Down", QStyle::SP_ArrowDown}, {"Start", QStyle::SP_MediaPlay}})
            FormChild<QAbstractButton>(this, ("bb" + infix + suffix).c_str())->setIcon(style()->standardIcon(glyph));
    }
    ShowSelectionColours();
}

void TToolPagesView::ShowSelectionColours()
{
    // Lightness runs from 0 to 255, so a white base (255) counts as light. The view's own palette
    // is tested, which the colours set on the lists don't alter.
    const bool light = palette().color(QPalette::Base).lightness() > 128;
    for (QListWidget *list : FLists) {
        if (!list)
            continue;
        // Back to the page's colours first: a switch to dark keeps none of
        // the light page's own.
        list->setPalette(QPalette());
        if (!light)
            continue;
        QPalette p = list->palette();
        p.setColor(QPalette::Highlight, QColor(166, 202, 240));
        p.setColor(QPalette::HighlightedText, QColor(0, 0, 128));
        list->setPalette(p);
    }
}

void TToolPagesView::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    // The lists' palettes are set explicitly, so they must be worked out again when the theme
    // changes. Setting them notifies the lists, not this view, so this doesn't recurse.
    if (AEvent->type() == QEvent::PaletteChange || AEvent->type() == QEvent::ApplicationPaletteChange
        || AEvent->type() == QEvent::StyleChange)
        ShowSelectionColours();
}

// Filters run before the list handles the press, so currentRow() is still the old selection. The
// event is passed on, or the list could not select.
bool TToolPagesView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonPress)
        for (size_t k = 0; k < FLists.size(); ++k)
            if (FLists[k] && AWatched == FLists[k]->viewport())
                FRowAtPress[k] = FLists[k]->currentRow();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TToolPagesView::ShowSpeedButtons()
{
    const int page = FLogic.pcTools.ActivePage();
    const char *const names[] = {"sbRestore", "sbVerify", "sbCleanup"};
    for (int k = 0; k < 3; ++k)
        FormChild<QAbstractButton>(this, names[k])->setChecked(k == page);
}

} // namespace vl
