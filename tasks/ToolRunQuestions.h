// What an unattended restore, verify or cleanup run may ask, and where the
// answers given for its user go.
#pragma once

#include "core/MessageService.h"
#include "core/RunQuestions.h"

namespace vl {

class TTaskHost;

// While it lives, the run's prompt mode decides what the services may ask
// (TRunQuestions), and what they answer for the user goes into the run's
// log once one is open (before that, where it goes without a run).
class TToolRunQuestions {
public:
    TToolRunQuestions(TTaskHost &AForm, TInteraction AIaMode);
    ~TToolRunQuestions();
    TToolRunQuestions(const TToolRunQuestions &) = delete;
    TToolRunQuestions &operator=(const TToolRunQuestions &) = delete;

private:
    const TRunQuestions FQuestions;
    TServiceLogSink FSink;
};

} // namespace vl
