// The task names the documentation's pictures show.
#pragma once

#include <QString>
#include <QStringList>

namespace vl::shots {

// ADefault, or where a check sets names of its own (as long as users make
// them), one of those, AIndex counting round them.
void SetShotTaskNames(const QStringList &ANames);
QString ShotTaskName(int AIndex, const QString &ADefault);

} // namespace vl::shots
