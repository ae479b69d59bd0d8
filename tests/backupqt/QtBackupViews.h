// Helpers of the backup dialog view tests: the Qt dialog views installed
// for a test, and a radio button of a radio group found by its text.
#pragma once

#include "backup/editor/qt/QtBackupDialogViews.h"
#include "ui/AccessKeys.h"

#include <QRadioButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vl::test {

struct TQtBackupViews {
    std::unique_ptr<IBackupDialogViews> Views = CreateQtBackupDialogViews();
    TQtBackupViews() { SetBackupDialogViews(Views.get()); }
    ~TQtBackupViews() { SetBackupDialogViews(nullptr); }
};

// The radio button of AGroup showing AText, whatever access key it marks.
inline QRadioButton *RadioOf(QWidget *AGroup, const QString &AText)
{
    for (QRadioButton *radio : AGroup->findChildren<QRadioButton *>())
        if (WithoutAccessKey(radio->text()) == AText)
            return radio;
    ADD_FAILURE() << "no radio button " << AText.toStdString();
    return nullptr;
}

} // namespace vl::test
