// A main window whose status page stays behind the user's window, at a
// normal start or at a log-off: the runs then give the front back.
#pragma once

#include "backup/run/MainServices.h"

namespace vl::test {

class TBehindMainForm : public TNullBuMainForm {
public:
    bool Down = false;
    bool DownTask() const override { return Down; }
    TStatusStyle StatusStyle() const override { return TStatusStyle::ssBehind; }
};

} // namespace vl::test
