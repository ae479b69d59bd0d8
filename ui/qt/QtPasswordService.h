// The password service a program with a display installs: the password
// dialogs on the screen, opened in the GUI thread whatever thread asks.
#pragma once

#include "core/PasswordService.h"

#include <memory>

namespace vl {

class TQtPasswordService : public IPasswordService {
public:
    TModalResult AskPassword(QPoint APos, const QString &Title, const QString &Prompt, bool Skip, bool Enc,
                             QString &Pwd, int32_t &EncMode) override;
    bool AskNewPassword(QPoint APos, const QString &Title, QString &Pwd, bool Confirm, bool Show,
                        int32_t MinLen) override;
    bool AskCryptPassword(const QString &Title, const QString &Prompt, QString &Pwd, int32_t MinLen) override;
};

std::unique_ptr<IPasswordService> CreateQtPasswordService();

} // namespace vl
