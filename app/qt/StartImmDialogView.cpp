/*
 * Asks a question with four answer buttons, as a modal window placed by its logic object. Run
 * sizes and places the window before it enters the modal loop, so it first appears where it
 * belongs.
 */
#include "app/qt/StartImmDialogView.h"
#include "ui/qt/AccessKeys.h"

#include "ui/qt/QtStyles.h"

#include "ui_StartImmDialogView.h"

#include <QPushButton>
#include <QStyle>

#include <tuple>

namespace vl {

TStartImmDialogView::TStartImmDialogView(TStartImmDialog &ALogic, QWidget *AParent)
    : TAppDialogView(ALogic, AParent), FLogic(ALogic)
{
    Ui::StartImmDialogView().setupUi(this);
    for (const auto &[name, state, glyph] :
         {std::tuple{"bbBackup", &FLogic.bbBackup, QStyle::SP_MediaPlay},
          std::tuple{"bbStandby", &FLogic.bbStandby, QStyle::SP_MediaPause},
          std::tuple{"bbHibernate", &FLogic.bbHibernate, QStyle::SP_MediaStop},
          std::tuple{"bbCancel", &FLogic.bbCancel, QStyle::SP_DialogCancelButton}})
        BindForm<QPushButton>(name, *state)->setIcon(style()->standardIcon(glyph));
    InstallAccessKeys(this);
}

void TStartImmDialogView::Arrange()
{
    // The size has to be settled first, as the logic works out the position from the frame's size.
    adjustSize();
    // The native window first, so the frame's size includes its border.
    create();
    move(FLogic.FramePosition(CurrentMonitors(), frameGeometry().size()));
}

void TStartImmDialogView::Run()
{
    Arrange();
    exec();
}

void TStartImmDialogView::showEvent(QShowEvent *AEvent)
{
    // The base class handles the event first; raising and activating come after, once the window
    // is being shown.
    TAppDialogView::showEvent(AEvent);
    // Asked from the tray: the question comes to the front.
    raise();
    activateWindow();
}

} // namespace vl
