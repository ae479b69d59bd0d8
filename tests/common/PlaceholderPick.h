// Placeholder dialog answers for tests: installs itself while it lives,
// keeps the page each run opened with and picks item Item of it
// (negative: cancels).
#pragma once

#include "ui/InputDialogViews.h"
#include "ui/InputDialogs.h"

#include <QList>

namespace vl::test {

class TPlaceholderPick : public THeadlessInputDialogViews {
public:
    TPlaceholderPick() { SetInputDialogViews(this); }
    ~TPlaceholderPick() override { SetInputDialogViews(nullptr); }
    TPlaceholderPick(const TPlaceholderPick &) = delete;
    TPlaceholderPick &operator=(const TPlaceholderPick &) = delete;

    void ExecutePlaceHolder(TPlaceHolderDialog &D) override
    {
        Pages << D.ActivePage();
        if (Item < 0) {
            D.CancelBtn.UserClick();
            return;
        }
        D.ActiveGroup().UserSelect(Item);
        D.OKBtn.UserClick();
    }

    int Item = 0;
    QList<TPhPage> Pages;
};

} // namespace vl::test
