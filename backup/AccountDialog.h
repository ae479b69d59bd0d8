// The account dialog: a user name and a password, with confirmation.
#pragma once

#include <QString>

namespace vl {

// True on OK with AUsername and APwd changed.
bool EditAccount(const QString &ATitle, const QString &AHint, QString &AUsername, QString &APwd, bool AConfirm,
                 bool AShow, int AMinLen);

} // namespace vl
