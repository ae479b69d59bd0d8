// A password service for tests: installs itself while it lives, keeps
// every question asked ("title|prompt", and the prompt alone) and answers
// it from Script while that holds answers (OK with its text, Skip, Cancel),
// else with Answer (Typed on OK).
#pragma once

#include "core/PasswordService.h"

#include <QStringList>

#include <deque>
#include <tuple>
#include <utility>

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
        Prompts << Prompt;
        TModalResult answer = Answer;
        QString typed = Typed;
        if (!Script.empty()) {
            std::tie(answer, typed) = Script.front();
            Script.pop_front();
        }
        if (answer == mrOk)
            Pwd = typed;
        return answer;
    }
    bool AskNewPassword(QPoint, const QString &, QString &, bool, bool, int32_t) override { return false; }
    bool AskCryptPassword(const QString &, const QString &, QString &, int32_t) override { return false; }

    // Scripts OK with each of ATexts in turn.
    void AnswerInTurn(const QStringList &ATexts)
    {
        for (const QString &text : ATexts)
            Script.emplace_back(mrOk, text);
    }

    std::deque<std::pair<TModalResult, QString>> Script;
    TModalResult Answer = mrCancel;
    QString Typed;
    QStringList Questions;
    QStringList Prompts;
};

} // namespace vl::test
