// Access keys (Alt+letter) on the captions a window shows.
//
// The captions come from the logic in the language in force, so the keys
// are chosen as they show: each label that names an input, button, check
// box, radio button, group title and menu-bar title gets a key that no
// other caption shown with it has (captions on other pages of a page
// control are not shown with it), and each menu's entries get keys unique
// within that menu. A caption that marks its own key keeps it.
#pragma once

#include <QString>

class QObject;
class QWidget;

namespace vl {

// Keeps access keys on AWindow's captions from now on: at once, whenever
// it shows, after each language change, and as a bound caption changes.
// AReserved: letters the window's own key table takes with Alt.
void InstallAccessKeys(QWidget *AWindow, const QString &AReserved = QString());

// Chooses every key of AWindow anew, where it keeps access keys: after
// widgets were put into it.
void RefreshAccessKeys(QWidget *AWindow);

// AWidget is one of its window's main commands: where the letters do not
// suffice for every caption shown with it, the main commands get their keys
// first (before the menu bar's titles), chosen so that each has one.
void AccessKeyFirst(QWidget *AWidget);

// AWidget shows a name the user gave (a task's, a file's), no caption: it
// never gets an access key, whatever field follows it.
void ShowsNoAccessKey(QWidget *AWidget);

// After a caption was shown on AObject (a widget or a menu action): where
// its window keeps access keys, gives the caption one again.
void RefreshAccessKey(QObject *AObject);

} // namespace vl
