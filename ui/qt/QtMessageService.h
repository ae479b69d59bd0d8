// The message service a program with a display installs: boxes and text
// windows on the screen, opened in the GUI thread whatever thread asks.
#pragma once

#include "core/MessageService.h"

#include <memory>

namespace vl {

class TQtMessageService : public IMessageService {
public:
    TModalResult ShowMessageForm(QPoint APos, const QString &AHint, int32_t Delay, TMsgDialogType DlgType,
                                 TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor) override;
    TModalResult PositionedMessageDlg(const QString &ATitle, const QString &AMsg, TMsgDlgType DlgType,
                                      TMsgDlgButtons Buttons, TMsgDlgBtn DefaultButton, QPoint APos,
                                      int32_t Timeout, TDefaultMonitor DefMonitor) override;
    void ShowTextWindow(const QString &ATitle, const QString &AText, int32_t Delay) override;
};

std::unique_ptr<IMessageService> CreateQtMessageService();

} // namespace vl
