// A password service for tests: installs itself while it lives, keeps
// every question asked ("title|prompt") and answers it with Typed (OK)
// or Cancel.
#pragma once

#include "core/PasswordService.h"

#include <QStringList>

namespace vl::test {

class TPasswordAnswers : public IPasswordService {
public:
    TPasswordAnswers() { SetPasswordService(this); }
    ~TPasswordAnswers() override { SetPasswordService(nullptr); }
    TPasswordAnswers(const TPasswordAnswers &) = delete;
    TPasswordAnswers &operator=(const TPasswordAnswers &) = delete;

    TModalResult AskPassword(QPoint, const QString &Title, const QString &Prompt, bool, bool, QString &Pwd,
                             int32_t &) override
    {
        Questions << Title + u'|' + Prompt;
        if (Answer == mrOk)
            Pwd = Typed;
        return Answer;
    }
    bool AskNewPassword(QPoint, const QString &, QString &, bool, bool, int32_t) override { return false; }
    bool AskCryptPassword(const QString &, const QString &, QString &, int32_t) override { return false; }

    TModalResult Answer = mrCancel;
    QString Typed;
    QStringList Questions;
};

} // namespace vl::test
