// Every window of the three programs as the documentation's screenshots
// open it with its logic (tools/screenshots).
#pragma once

#include "tools/screenshots/Screenshots.h"

namespace vl::test {

// Hands each window to ASink instead of writing its picture, in the
// language in force, which is in force again at the end (a render may
// switch back to English). The German control panel's picture binds the
// catalogues of an installed program: a German pass shows that window.
void RenderEveryWindow(const QString &ADir, const shots::TShotTheme &ATheme, shots::TShotSink ASink);

} // namespace vl::test
