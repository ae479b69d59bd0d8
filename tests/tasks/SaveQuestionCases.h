// The save question of a task window (restore, verify): each edit state,
// with and without a task file, and each answer.
#pragma once

#include "core/MessageService.h"
#include "core/Settings.h"

namespace vl::test {

struct TSaveQuestionCase {
    const char *Name;
    TEditStatus Status;
    bool Named;          // the task has a file
    TModalResult Answer;
    bool SaveAsChosen;   // the save dialog names a file
    int Result;          // 0 go on, 1 not saved, 2 cancel
    TEditStatus After;
    bool Written;
};

inline const TSaveQuestionCase kSaveQuestionCases[] = {
    {"saved", TEditStatus::esSaved, true, mrYes, false, 0, TEditStatus::esSaved, false},
    {"new", TEditStatus::esNew, false, mrYes, false, 0, TEditStatus::esNew, false},
    {"unnamed, no", TEditStatus::esChanged, false, mrNo, false, 1, TEditStatus::esChanged, false},
    {"unnamed, cancel", TEditStatus::esChanged, false, mrCancel, false, 2, TEditStatus::esChanged, false},
    {"unnamed, yes, save as cancelled", TEditStatus::esChanged, false, mrYes, false, 2, TEditStatus::esChanged, false},
    {"unnamed, yes, saved as", TEditStatus::esChanged, false, mrYes, true, 0, TEditStatus::esSaved, true},
    {"named, no", TEditStatus::esChanged, true, mrNo, false, 0, TEditStatus::esSaved, false},
    {"named, cancel", TEditStatus::esChanged, true, mrCancel, false, 2, TEditStatus::esChanged, false},
    {"named, yes", TEditStatus::esChanged, true, mrYes, false, 0, TEditStatus::esSaved, true},
};

} // namespace vl::test
