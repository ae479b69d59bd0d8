// A password service for tests that answers the new-password question:
// installs itself while it lives, keeps the title of every question and
// answers with Typed (OK), or Cancel while Typed is empty.
#pragma once

#include "core/PasswordService.h"

#include <QStringList>

namespace vl::test {

class TNewPassword : public IPasswordService {
public:
    TNewPassword() { SetPasswordService(this); }
    ~TNewPassword() override { SetPasswordService(nullptr); }
    TNewPassword(const TNewPassword &) = delete;
    TNewPassword &operator=(const TNewPassword &) = delete;

    TModalResult AskPassword(QPoint, const QString &, const QString &, bool, bool, QString &, int32_t &) override
    {
        return mrCancel;
    }
    bool AskNewPassword(QPoint, const QString &Title, QString &Pwd, bool, bool, int32_t) override
    {
        Titles << Title;
        if (Typed.isEmpty())
            return false;
        Pwd = Typed;
        return true;
    }
    bool AskCryptPassword(const QString &, const QString &, QString &, int32_t) override { return false; }

    QString Typed; // empty: Cancel
    QStringList Titles;
};

} // namespace vl::test
