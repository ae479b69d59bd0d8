// Keeping the texts of a window laid out in a Designer form in the language
// in force while the window is open.
//
// A language change reaches every window as QEvent::LanguageChange, posted,
// so it arrives after the logic has set its own captions anew. The form's
// texts are then translated again (uic's retranslateUi, from the source
// texts), which also puts the form's texts back over those the logic
// shows; so right after it the widgets bound to control states show their
// states' captions and hints again, and last the view's own hook sets the
// texts it shows from code (a window title, a placeholder).
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace vl {

// Runs ARetranslate at every language change of AForm, then shows the
// bound texts below AForm again, then runs the hooks of AfterRetranslate.
void RetranslateOnLanguageChange(QWidget *AForm, std::function<void()> ARetranslate);

// Adds AShow to what runs after AForm's texts were translated again (AForm
// set up with SetupTranslatedUi or RetranslateOnLanguageChange).
void AfterRetranslate(QWidget *AForm, std::function<void()> AShow);

// Lays AForm out as the Designer form TUi says and keeps its texts in the
// language in force: the one call a view makes instead of TUi().setupUi.
template <typename TUi, typename TForm>
void SetupTranslatedUi(TForm *AForm)
{
    // The form's widget pointers are needed at every change: kept with the
    // form (its widgets never go before it).
    auto ui = std::make_shared<TUi>();
    ui->setupUi(AForm);
    RetranslateOnLanguageChange(AForm, [ui, AForm] { ui->retranslateUi(AForm); });
}

} // namespace vl
