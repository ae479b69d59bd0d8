// What assistive technology reads of the program's widgets beyond Qt's own
// defaults.
#pragma once

namespace vl {

// Once per application, before windows show (later calls do nothing):
// - radio buttons whose exclusivity their bound states keep (Qt's own is
//   off, see BindRadioButton) are radio buttons, not check boxes;
// - a button that shows only an icon is named by its action's text or,
//   without one, by its tool tip (in the language in use: a retranslated
//   tool tip renames it);
// - a list, tree or field that a label names as its buddy is named by the
//   label's text (Qt names only fields beside their labels so).
void InstallAccessibility();

} // namespace vl
