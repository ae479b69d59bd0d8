// The FTP settings dialog of a task window answered on screen as a user
// would: a server and a user typed, then OK; Cancel for an empty host.
#pragma once

#include "common/WidgetChild.h"
#include "uiqt/ModalDriver.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <utility>

namespace vl::test {

inline void AnswerFtpDialog(const QString &AHost)
{
    WhenModal(QStringLiteral("FtpDialog"), [AHost](QWidget *D) {
        if (AHost.isEmpty()) {
            Child<QPushButton>(D, "CancelBtn")->click();
            return;
        }
        for (const auto &[name, text] : {std::pair{"cbServer", AHost}, {"cbUser", QStringLiteral("ann")}}) {
            QLineEdit *edit = Child<QComboBox>(D, name)->lineEdit();
            edit->clear();
            QTest::keyClicks(edit, text);
        }
        Child<QPushButton>(D, "OKBtn")->click();
    });
}

} // namespace vl::test
