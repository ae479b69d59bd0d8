// A password service for tests that answers the new-password question:
// installs itself while it lives, keeps the title and the settings of every
// question and answers with Typed (OK), or Cancel while Typed is empty.
#pragma once

#include "core/PasswordService.h"

#include <QList>
#include <QStringList>

#include <cstdint>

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
    bool AskNewPassword(QPoint, const QString &Title, QString &Pwd, bool Confirm, bool Show, int32_t MinLen) override
    {
        Titles << Title;
        Questions.append({Title, Pwd, Confirm, Show, MinLen});
        if (Typed.isEmpty())
            return false;
        Pwd = Typed;
        return true;
    }
    bool AskCryptPassword(const QString &, const QString &, QString &, int32_t) override { return false; }

    // One new-password question as it was asked.
    struct TQuestion {
        QString Title;
        QString Prefill; // the password the entry starts with
        bool Confirm;    // with the repeat field
        bool Show;       // prefilled and offered in clear
        int32_t MinLen;
    };

    QString Typed; // empty: Cancel
    QStringList Titles;
    QList<TQuestion> Questions;
};

} // namespace vl::test
