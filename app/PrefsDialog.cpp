#include "app/PrefsDialog.h"

namespace vl {

// Interim: replaced by the dialog's logic.
bool EditPreferences(TBuMainForm &, int, TVlSettings &)
{
    return false;
}

} // namespace vl
