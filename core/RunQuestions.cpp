/*
 * Holds the question mode of the process and the number of media questions being asked, and
 * decides from both whether a window may open. The guard objects change this state while they
 * live, so they must end in reverse order of their creation, as local objects do.
 */
#include "core/RunQuestions.h"

#include "core/Settings.h"
#include "platform/TermSignal.h"

#include <algorithm>
#include <atomic>

namespace vl {

namespace {

// Read by the services from whatever thread asks; set by the run's thread.
std::atomic<uint8_t> gMode{uint8_t(TQuestionMode::qmAll)};
// A count, not a flag, so that the end of an inner media question leaves an outer one marked.
std::atomic<int> gMediaQuestions{0};

} // namespace

TQuestionMode QuestionModeOf(TInteraction AMode)
{
    switch (AMode) {
    case TInteraction::iaQuiet:
        return TQuestionMode::qmNone;
    case TInteraction::iaQuietError:
        return TQuestionMode::qmMediaOnly;
    default:
        return TQuestionMode::qmAll;
    }
}

TRunQuestions::TRunQuestions(TInteraction AMode) : TRunQuestions(QuestionModeOf(AMode))
{
}

TRunQuestions::TRunQuestions(TQuestionMode AMode) : FSaved(TQuestionMode(gMode.load()))
{
    // The enumerators run from permissive to strict, so the larger wins: qmMediaOnly (1) inside
    // qmNone (2) stays 2.
    gMode.store(std::max(uint8_t(AMode), uint8_t(FSaved)));
}

TRunQuestions::~TRunQuestions()
{
    gMode.store(uint8_t(FSaved));
}

TMediaQuestion::TMediaQuestion()
{
    ++gMediaQuestions;
}

TMediaQuestion::~TMediaQuestion()
{
    --gMediaQuestions;
}

TQuestionMode CurrentQuestionMode()
{
    return TQuestionMode(gMode.load());
}

bool QuestionsMayBeShown()
{
    if (TerminationRequested())
        return false;
    switch (CurrentQuestionMode()) {
    case TQuestionMode::qmAll:
        return true;
    case TQuestionMode::qmMediaOnly:
        return gMediaQuestions.load() > 0;
    case TQuestionMode::qmNone:
        break;
    }
    return false;
}

} // namespace vl
