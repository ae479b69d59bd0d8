// The item of a menu state at a path of captions, for tests that click
// through menus; nullptr when a caption is missing.
#pragma once

#include "ui/MenuState.h"

#include <QStringList>

namespace vl::test {

inline TMenuItemState *FindMenuItem(TMenuItemState &AMenu, const QStringList &APath)
{
    TMenuItemState *item = &AMenu;
    for (const QString &caption : APath) {
        TMenuItemState *next = nullptr;
        for (int i = 0; i < item->Count() && !next; ++i)
            if (item->Items(i).Caption() == caption)
                next = &item->Items(i);
        if (!next)
            return nullptr;
        item = next;
    }
    return item;
}

} // namespace vl::test
