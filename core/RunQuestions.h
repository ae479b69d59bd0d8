// What a run may ask its user. A run in a prompt mode that asks nothing
// ("quiet") answers every question as the headless services do, with or
// without a display: no window waits for someone who is not there.
// "silent" still asks for a missing source or medium. The run states its
// mode once (TRunQuestions); the message and password services and the
// dialog views read it here, so no caller decides for itself. A program
// asked to end (SIGTERM) opens no window that waits for an answer either.
#pragma once

#include <cstdint>

namespace vl {

enum class TInteraction;

enum class TQuestionMode : uint8_t {
    qmAll,       // every question may open its window
    qmMediaOnly, // only the questions for a missing source or medium
    qmNone,      // none: every question gets its headless answer
};

// quiet asks nothing, silent only for sources and media, the others all.
TQuestionMode QuestionModeOf(TInteraction AMode);

// The mode of the run under way while the object lives; the mode before
// comes back after it. A run inside another never asks more than the
// outer one does.
class TRunQuestions {
public:
    explicit TRunQuestions(TInteraction AMode);
    explicit TRunQuestions(TQuestionMode AMode);
    ~TRunQuestions();
    TRunQuestions(const TRunQuestions &) = delete;
    TRunQuestions &operator=(const TRunQuestions &) = delete;

private:
    TQuestionMode FSaved;
};

// Marks the question for a missing source or medium while it is asked, so
// that a "silent" run shows it.
class TMediaQuestion {
public:
    TMediaQuestion();
    ~TMediaQuestion();
    TMediaQuestion(const TMediaQuestion &) = delete;
    TMediaQuestion &operator=(const TMediaQuestion &) = delete;
};

TQuestionMode CurrentQuestionMode();
// False while the run's mode keeps the question at hand from its window,
// and once the program has been asked to end: the services then answer
// as headless ones do.
bool QuestionsMayBeShown();

} // namespace vl
