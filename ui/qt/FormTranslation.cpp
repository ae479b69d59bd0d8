/*
 * Keeps a form's texts current by hanging a child object on it that filters the form's events. On
 * a language change the object works in a fixed order: the retranslate function, the bound texts,
 * then the hooks in the order they were added. Later calls find the object again by its name among
 * the form's direct children, so hooks join the list that is already there.
 */
#include "ui/qt/FormTranslation.h"

#include "ui/qt/Binding.h"

#include <QEvent>

#include <vector>

namespace vl {

namespace {

const char kFormTranslationName[] = "vlFormTranslation";

// Watches its form for language changes; a child of the form, so it goes
// with it.
class TFormTranslation : public QObject {
public:
    TFormTranslation(QWidget *AForm, std::function<void()> ARetranslate)
        : QObject(AForm), FForm(AForm), FRetranslate(std::move(ARetranslate))
    {
        setObjectName(QLatin1String(kFormTranslationName));
        AForm->installEventFilter(this);
    }

    std::vector<std::function<void()>> After;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AWatched == FForm && AEvent->type() == QEvent::LanguageChange) {
            // Empty when AfterRetranslate made the object itself; the bound texts and the hooks
            // still run then.
            if (FRetranslate)
                FRetranslate();
            ShowBoundTexts(FForm);
            // A hook may add another: run those there were.
            const auto hooks = After;
            for (const auto &show : hooks)
                show();
        }
        // The base class answers false, so the form still handles the event itself.
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    QWidget *FForm;
    std::function<void()> FRetranslate;
};

TFormTranslation *FormTranslationOf(QWidget *AForm)
{
    for (QObject *child : AForm->children())
        if (child->objectName() == QLatin1String(kFormTranslationName))
            return dynamic_cast<TFormTranslation *>(child);
    return nullptr;
}

} // namespace

void RetranslateOnLanguageChange(QWidget *AForm, std::function<void()> ARetranslate)
{
    new TFormTranslation(AForm, std::move(ARetranslate));
}

void AfterRetranslate(QWidget *AForm, std::function<void()> AShow)
{
    TFormTranslation *translation = FormTranslationOf(AForm);
    if (!translation)
        translation = new TFormTranslation(AForm, {});
    translation->After.push_back(std::move(AShow));
}

} // namespace vl
