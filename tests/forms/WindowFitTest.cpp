// Every window of the three programs on the smallest screen they are made
// for (the test platform's 1024 x 768), in English and German, in the light
// and the dark style: no window beyond the screen, no cut caption or button
// text, no control out of sight, no coloured text below 4.5:1 contrast, no
// button icon and no outline of a check box or radio button below 3:1 and
// no selected row below 4.5:1, also once the desktop has switched between
// light and dark while the window is open.
// The windows open with their logic as the documentation's screenshots open
// them (tools/screenshots), the Designer forms bare, and the dialogs built
// in code that neither shows.
#include "forms/EveryWindow.h"
#include "forms/FormList.h"

#include "common/WindowFit.h"
#include "core/Language.h"
#include "core/Translate.h"
#include "platform/Thread.h"
#include "tools/screenshots/Screenshots.h"
#include "tools/screenshots/ShotNames.h"
#include "ui/CheckCombo.h"
#include "ui/PasswordDialogs.h"
#include "ui/Styles.h"
#include "ui/qt/CheckComboView.h"
#include "ui/qt/ElidedLabel.h"
#include "ui/qt/PasswordDialogsView.h"
#include "ui/qt/QtMessageService.h"
#include "ui/qt/QtScreenFit.h"
#include "ui/qt/QtStyles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace vl {
namespace {

// The least contrast of the text painted in AArea of AWidget against the
// background right above it: drawn without smoothing, each text pixel has
// the pen's colour, each other one the background's.
double PaintedTextContrast(QWidget *AWidget, const QRect &AArea)
{
    QFont font = AWidget->font();
    font.setStyleStrategy(QFont::NoAntialias);
    AWidget->setFont(font);
    const QImage image = AWidget->grab().toImage();
    double least = 21;
    for (int x = AArea.left(); x <= AArea.right(); ++x) {
        const QColor back = image.pixelColor(x, AArea.top());
        for (int y = AArea.top() + 1; y <= AArea.bottom(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel != back)
                least = std::min(least, test::ContrastRatio(pixel, back));
        }
    }
    return least;
}

// The faults of the painted texts of AWindow: the closed check combos, with
// and without the focus, the password quality bar and the comment colours'
// preview.
QStringList PaintedTextFaults(QWidget *AWindow)
{
    QStringList faults;
    const auto check = [&faults](QWidget *AWidget, const QRect &AArea, const QString &AState) {
        const double ratio = PaintedTextContrast(AWidget, AArea);
        if (ratio < 4.5)
            faults << QStringLiteral("poor contrast: %1 %2: %3:1").arg(AWidget->objectName(), AState).arg(ratio, 0, 'f', 2);
    };
    // Neither class declares its own meta-object: found by its C++ type.
    for (QComboBox *box : AWindow->findChildren<QComboBox *>()) {
        auto *combo = dynamic_cast<TCheckComboBoxView *>(box);
        if (!combo || !combo->isVisible())
            continue;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const QRect field = combo->style()
                                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                                .adjusted(1, 1, -1, -1);
        combo->setFocus();
        check(combo, field, QStringLiteral("focused"));
        combo->clearFocus();
        check(combo, field, QStringLiteral("unfocused"));
    }
    for (QWidget *widget : AWindow->findChildren<QWidget *>())
        if (auto *bar = dynamic_cast<TQualityBarView *>(widget); bar && bar->isVisible())
            check(bar, bar->rect().adjusted(2, 2, -2, -2), QStringLiteral("quality"));
    if (auto *preview = AWindow->findChild<QFrame *>(QStringLiteral("pbComment")); preview && preview->isVisible())
        check(preview, preview->rect().adjusted(2, 2, -2, -2), QStringLiteral("comment"));
    return faults;
}

// How well a button's icon stands out: the contrast against the button's
// face that at least a tenth of the icon's opaque pixels reach (its
// outline, the mark on a coloured shape).
double IconContrast(const QAbstractButton *AButton)
{
    const QIcon::Mode mode = AButton->isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QImage image = AButton->icon().pixmap(AButton->iconSize(), mode).toImage();
    const QColor face = AButton->palette().color(AButton->backgroundRole());
    std::vector<double> ratios;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            pixel.setAlpha(255);
            ratios.push_back(test::ContrastRatio(pixel, face));
        }
    if (ratios.empty())
        return 21;
    std::sort(ratios.begin(), ratios.end(), std::greater<>());
    return ratios[ratios.size() / 10];
}

// The icons of AWindow's enabled buttons below 3:1 against the button.
QStringList IconFaults(const QWidget *AWindow)
{
    QStringList faults;
    for (const QAbstractButton *button : AWindow->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || !button->isEnabled() || button->icon().isNull())
            continue;
        const double ratio = IconContrast(button);
        if (ratio < 3)
            faults << QStringLiteral("poor icon contrast: %1: %2:1").arg(button->objectName()).arg(ratio, 0, 'f', 2);
    }
    return faults;
}

// How well the outline of a check box's box or a radio button's ring
// stands out from the page: along the indicator's middle row and column,
// from each of its edges inward, the strongest contrast of the first
// three pixels against the page; the weakest of the four edges.
double OutlineContrast(QAbstractButton *AButton)
{
    QStyleOptionButton option;
    option.initFrom(AButton);
    const bool radio = qobject_cast<QRadioButton *>(AButton) != nullptr;
    const QRect box = AButton->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, AButton);
    const QImage image = AButton->grab().toImage();
    const QColor page = AButton->palette().color(AButton->backgroundRole());
    const auto edge = [&](QPoint AFrom, QPoint AStep) {
        double best = 1;
        for (int i = 0; i < 3; ++i)
            if (const QPoint at = AFrom + AStep * i; image.rect().contains(at))
                best = std::max(best, test::ContrastRatio(image.pixelColor(at), page));
        return best;
    };
    const QPoint middle = box.center();
    return std::min({edge({box.left(), middle.y()}, {1, 0}), edge({box.right(), middle.y()}, {-1, 0}),
                     edge({middle.x(), box.top()}, {0, 1}), edge({middle.x(), box.bottom()}, {0, -1})});
}

// The enabled check boxes and radio buttons of AWindow whose outline is
// below 3:1 against their page, and the lists whose selected rows show
// their text below 4.5:1.
QStringList ControlFaults(QWidget *AWindow)
{
    QStringList faults;
    for (QAbstractButton *button : AWindow->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || !button->isEnabled()
            || !(qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)))
            continue;
        const double ratio = OutlineContrast(button);
        if (ratio < 3)
            faults << QStringLiteral("poor outline contrast: %1: %2:1").arg(button->objectName()).arg(ratio, 0, 'f', 2);
    }
    for (const QAbstractItemView *view : AWindow->findChildren<QAbstractItemView *>()) {
        if (!view->isVisible())
            continue;
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const double ratio = test::ContrastRatio(view->palette().color(group, QPalette::HighlightedText),
                                                     view->palette().color(group, QPalette::Highlight));
            if (ratio < 4.5)
                faults << QStringLiteral("poor selection contrast: %1: %2:1").arg(view->objectName()).arg(ratio, 0, 'f', 2);
        }
    }
    return faults;
}

// How AControl shows that it has the focus: the pixels that change by 3:1
// at least (focused against unfocused) when the keyboard brings the focus
// to it; the share of a ring they cover, the ring along the edge of the
// rectangle they span or a few pixels inside: 1 for a ring all round, less
// for a tint, a dim line or a spot.
double FocusRingCover(QWidget *AControl)
{
    AControl->clearFocus();
    ProcessMessages();
    const QImage before = AControl->grab().toImage();
    AControl->setFocus(Qt::TabFocusReason);
    ProcessMessages();
    const bool focused = AControl->hasFocus();
    const QImage after = AControl->grab().toImage();
    AControl->clearFocus();
    if (!focused || before.size() != after.size())
        return 0;
    QRect span;
    const auto strong = [&](int AX, int AY) {
        return test::ContrastRatio(after.pixelColor(AX, AY), before.pixelColor(AX, AY)) >= 3;
    };
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (strong(x, y))
                span |= QRect(x, y, 1, 1);
    if (span.width() < 12 || span.height() < 8)
        return 0;
    // The best of the rings at the span's edge and a few pixels inside it.
    double best = 0;
    for (int in = 0; in < 4 && span.width() - 2 * in >= 12 && span.height() - 2 * in >= 8; ++in) {
        const QRect ring = span.adjusted(in, in, -in, -in);
        int edge = 0, covered = 0;
        for (int x = ring.left(); x <= ring.right(); ++x)
            for (const int y : {ring.top(), ring.bottom()}) {
                ++edge;
                covered += strong(x, y) ? 1 : 0;
            }
        for (int y = ring.top() + 1; y < ring.bottom(); ++y)
            for (const int x : {ring.left(), ring.right()}) {
                ++edge;
                covered += strong(x, y) ? 1 : 0;
            }
        best = std::max(best, double(covered) / edge);
    }
    return best;
}

// How well an empty field's frame stands out from the page: along its
// middle row and column, from each edge inward, the strongest contrast of
// the first two pixels against the page; the weakest of the four edges.
double FieldOutlineContrast(QWidget *AField)
{
    const QImage image = AField->grab().toImage();
    const QColor page = AField->parentWidget()->palette().color(QPalette::Window);
    const auto edge = [&](QPoint AFrom, QPoint AStep) {
        double best = 1;
        for (int i = 0; i < 2; ++i)
            best = std::max(best, test::ContrastRatio(image.pixelColor(AFrom + AStep * i), page));
        return best;
    };
    const QRect r = image.rect();
    const QPoint middle = r.center();
    return std::min({edge({r.left(), middle.y()}, {1, 0}), edge({r.right(), middle.y()}, {-1, 0}),
                     edge({middle.x(), r.top()}, {0, 1}), edge({middle.x(), r.bottom()}, {0, -1})});
}

QStringList AllFaults(QWidget *AWindow)
{
    return test::WindowFaults(AWindow) + PaintedTextFaults(AWindow) + IconFaults(AWindow) + ControlFaults(AWindow);
}

// The faults of AWindow in its style, then after the desktop switched to
// the other style while the window stays open, and after it switched back:
// each prefixed with the style it was found in.
QStringList FaultsAcrossLiveSwitches(QWidget *AWindow, bool ADark)
{
    QStringList faults;
    const auto note = [&](const QString &AWhen) {
        for (const QString &fault : AllFaults(AWindow))
            faults << AWhen + fault;
    };
    note(QString());
    for (const bool dark : {!ADark, ADark}) {
        ApplyDarkMode(dark);
        ProcessMessages();
        note(dark ? QStringLiteral("after a live switch to dark: ") : QStringLiteral("after a live switch to light: "));
    }
    return faults;
}

// A window shown as the programs show one: at its first size, on the screen.
void ShowFitted(QWidget *AWindow)
{
    ApplyFirstSize(AWindow);
    FitWindowToScreen(AWindow);
    AWindow->show();
    AWindow->activateWindow();
    ProcessMessages();
}

// The styles as the programs switch them, and the build's catalogues.
class WindowFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallStyleManager(&FStyles);
        SetDarkStyleName(kDarkStyleName);
        BindTextDomains(QStringLiteral(VL_BIN_DIR "/locale/"));
        InstallCatalogueTranslator();
    }
    void TearDown() override
    {
        shots::SetShotSink(nullptr);
        ApplyDarkMode(false);
        UseLanguage(QStringLiteral("en"));
        InstallStyleManager(nullptr);
    }

    TQtStyleManager FStyles;
};

// A window with a cut button, a button beyond its edge and a label of poor
// contrast: each is found, and the window moved off the screen.
TEST_F(WindowFitTest, TheCheckFindsEachFault)
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *cut = new QPushButton(QStringLiteral("A rather long caption"));
    cut->setObjectName(QStringLiteral("cut"));
    cut->setFixedWidth(40);
    row->addWidget(cut);
    auto *pale = new QLabel(QStringLiteral("pale"));
    pale->setObjectName(QStringLiteral("pale"));
    row->addWidget(pale);
    auto *dim = new QPushButton(QStringLiteral("Dim"));
    dim->setObjectName(QStringLiteral("dim"));
    row->addWidget(dim);
    auto *plain = new QPushButton(QStringLiteral("Plain"));
    plain->setObjectName(QStringLiteral("plain"));
    row->addWidget(plain);
    // A check box and a radio button as the program draws them, and a pair
    // drawn by a style of its own that outlines them in a shade of the page.
    const std::unique_ptr<QStyle> ownStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const char *name : {"box", "faintBox", "radio", "faintRadio"}) {
        const QString text = QString::fromLatin1(name);
        QAbstractButton *control = text.contains(QLatin1String("adio")) ? static_cast<QAbstractButton *>(new QRadioButton(text))
                                                                         : new QCheckBox(text);
        control->setObjectName(text);
        if (text.startsWith(QLatin1String("faint")))
            control->setStyle(ownStyle.get());
        row->addWidget(control);
    }
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("list"));
    list->addItem(QStringLiteral("row"));
    row->addWidget(list);
    window.resize(600, 60);
    ShowFitted(&window);
    auto *beyond = new QPushButton(QStringLiteral("Far"), &window);
    beyond->setObjectName(QStringLiteral("beyond"));
    beyond->setGeometry(window.width() - 10, 5, 60, 25);
    beyond->show();
    for (const bool dark : {false, true}) {
        ApplyDarkMode(dark);
        // Text nearly in the colour of the window, in either style.
        QPalette palette = pale->palette();
        palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Window).darker(110));
        pale->setPalette(palette);
        ProcessMessages();
        const QString faults = AllFaults(&window).join(QLatin1Char('\n'));
        EXPECT_TRUE(faults.contains(QStringLiteral("cut: cut: A rather long caption"))) << faults.toStdString();
        EXPECT_TRUE(faults.contains(QStringLiteral("out of sight: beyond: Far"))) << faults.toStdString();
        EXPECT_TRUE(faults.contains(QStringLiteral("poor contrast: pale: pale"))) << faults.toStdString();
        for (const char *faint : {"faintBox", "faintRadio"})
            EXPECT_TRUE(faults.contains(QStringLiteral("poor outline contrast: ") + QLatin1String(faint)))
                << faint << "\n" << faults.toStdString();
        for (const char *clear : {": box:", ": radio:", "selection contrast"})
            EXPECT_FALSE(faults.contains(QLatin1String(clear))) << clear << "\n" << faults.toStdString();
        // A selection nearly in the colour of its text.
        QPalette selection = list->palette();
        selection.setColor(QPalette::Highlight, selection.color(QPalette::HighlightedText).darker(130));
        list->setPalette(selection);
        EXPECT_TRUE(AllFaults(&window).join(QLatin1Char('\n')).contains(QStringLiteral("poor selection contrast: list")));
        list->setPalette(QPalette());
        // An icon drawn nearly in the colour of its button, and one that
        // stands out.
        const QColor face = dim->palette().color(QPalette::Button);
        QPixmap faint(16, 16), clear(16, 16);
        faint.fill(face.darker(115));
        clear.fill(test::ContrastRatio(Qt::black, face) > 7 ? Qt::black : Qt::white);
        dim->setIcon(QIcon(faint));
        // Drawn as given: marked as one the program made readable already.
        dim->setProperty("vlReadableIcon", qint64(dim->icon().cacheKey()));
        plain->setIcon(QIcon(clear));
        const QString iconFaults = AllFaults(&window).join(QLatin1Char('\n'));
        EXPECT_TRUE(iconFaults.contains(QStringLiteral("poor icon contrast: dim"))) << iconFaults.toStdString();
        EXPECT_FALSE(iconFaults.contains(QStringLiteral("poor icon contrast: plain"))) << iconFaults.toStdString();
    }
    window.move(900, 700);
    EXPECT_TRUE(AllFaults(&window).join(QLatin1Char('\n')).contains(QStringLiteral("beyond the screen")));
}

// A focused button, field, check box, spin box and list box show a ring
// that stands out 3:1 from what they show unfocused, in the light and the
// dark style; an empty field's frame stands out 3:1 from the page.
TEST_F(WindowFitTest, FocusAndEmptyFieldsAreSeenInBothStyles)
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Start"));
    auto *field = new QLineEdit;
    auto *box = new QCheckBox(QStringLiteral("Verify"));
    auto *spin = new QSpinBox;
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("Daily"), QStringLiteral("Weekly")});
    const std::pair<QWidget *, const char *> controls[] = {
        {button, "button"}, {field, "field"}, {box, "check box"}, {spin, "spin box"}, {combo, "list box"}};
    for (const auto &[control, name] : controls) {
        control->setObjectName(QString::fromLatin1(name));
        row->addWidget(control);
    }
    window.resize(600, 60);
    ShowFitted(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QStringList faults;
    for (const bool dark : {false, true}) {
        ApplyDarkMode(dark);
        ProcessMessages();
        const QString style = dark ? QStringLiteral("dark ") : QStringLiteral("light ");
        for (const auto &[control, name] : controls) {
            const double cover = FocusRingCover(control);
            if (cover < 0.9)
                faults << style + QLatin1String(name) + QStringLiteral(": focus ring covers %1 of its edge").arg(cover, 0, 'f', 2);
        }
        const double ratio = FieldOutlineContrast(field);
        if (ratio < 3)
            faults << style + QStringLiteral("empty field: outline %1:1").arg(ratio, 0, 'f', 2);
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

// A wrapping list shows a long item on more lines: it is cut only where
// its row is lower than those lines or one word is wider than the row.
TEST_F(WindowFitTest, TheCheckTakesAWrappedListItemAsWhole)
{
    const QString note = QStringLiteral("No schedule configured for this task");
    const QString word = QStringLiteral("Sicherungszeitplaneinstellungsverwaltung");
    const struct {
        const char *Case;
        QStringList Items;
        bool OneLineRows;
        QStringList Cut;
    } cases[] = {
        {"wrapped whole", {note}, false, {}},
        {"one word wider than the row", {word}, false, {QStringLiteral("list: ") + word}},
        // A row of one line's height: the wrapped note does not fit.
        {"row lower than its lines", {note}, true, {QStringLiteral("list: ") + note}},
    };
    for (const auto &c : cases) {
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        auto *list = new QListWidget;
        list->setObjectName(QStringLiteral("list"));
        list->setWordWrap(true);
        list->setResizeMode(QListView::Adjust);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->addItems(c.Items);
        if (c.OneLineRows)
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setSizeHint(QSize(10, list->fontMetrics().height() + 2));
        list->setFixedSize(list->fontMetrics().horizontalAdvance(note) * 2 / 3, 120);
        row->addWidget(list);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ProcessMessages();
        EXPECT_EQ(test::CutTexts(&window), c.Cut) << c.Case;
    }
}

TEST_F(WindowFitTest, SlowEveryWindowFitsTheSmallScreen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 768));
    QTemporaryDir pictures; // the renders write nothing here with a sink
    QStringList faults;
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("de")}) {
        UseLanguage(language);
        ASSERT_EQ(Tr("&System default") == QStringLiteral("&System default"), language == QLatin1String("en"))
            << "no catalogue for " << language.toStdString();
        for (const bool dark : {false, true}) {
            ApplyDarkMode(dark);
            const QString where = language + (dark ? QStringLiteral(" dark ") : QStringLiteral(" light "));
            const shots::TShotTheme theme{dark ? QStringLiteral("dark") : QStringLiteral("light"), dark};
            test::RenderEveryWindow(pictures.path(), theme,
                                    [&](QWidget *AWindow, const QString &AName, const shots::TShotTheme &) {
                                        for (const QString &fault : FaultsAcrossLiveSwitches(AWindow, dark))
                                            faults << where + AName + QStringLiteral(": ") + fault;
                                        return true;
                                    });
            for (const test::TFormEntry &form : test::AllForms()) {
                const std::unique_ptr<QWidget> window(form.Create());
                ShowFitted(window.get());
                for (const QString &fault : AllFaults(window.get()))
                    faults << where + QLatin1String(form.File) + QStringLiteral(": ") + fault;
            }
            // A new password being typed, its quality shown on the bar.
            TNewPwdDialog password;
            password.Prepare(QStringLiteral("Documents"), QString(), false, false, 0);
            TNewPwdDialogView passwordView(password);
            ShowFitted(&passwordView);
            password.edtPwd.UserEdit(QStringLiteral("Velkor-2026!x"));
            ProcessMessages();
            for (const QString &fault : AllFaults(&passwordView))
                faults << where + QStringLiteral("new password: ") + fault;
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join(QLatin1Char('\n')).toStdString();
}

// Every window in German with the long names people give their tasks: a
// name is shortened where it does not fit (its whole text the tooltip),
// never a reason for a window wider than the screen or a cut button.
TEST_F(WindowFitTest, SlowEveryWindowFitsWithLongGermanTaskNames)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 768));
    shots::SetShotTaskNames({QStringLiteral("Monatliche Archivierung der Fotosammlung und Urlaubsvideos"),
                             QStringLiteral("Wöchentliche Sicherung der Projekte & Dokumente im Büro"),
                             QStringLiteral("Tägliche Sicherung der Steuerunterlagen und Verträge")});
    const auto names = qScopeGuard([] { shots::SetShotTaskNames({}); });
    QTemporaryDir pictures;
    QStringList faults;
    UseLanguage(QStringLiteral("de"));
    ASSERT_NE(Tr("&System default"), QStringLiteral("&System default")) << "no German catalogue";
    for (const bool dark : {false, true}) {
        ApplyDarkMode(dark);
        const QString where = dark ? QStringLiteral("dark ") : QStringLiteral("light ");
        const shots::TShotTheme theme{dark ? QStringLiteral("dark") : QStringLiteral("light"), dark};
        test::RenderEveryWindow(pictures.path(), theme,
                                [&](QWidget *AWindow, const QString &AName, const shots::TShotTheme &ATheme) {
                                    for (const QString &fault : AllFaults(AWindow))
                                        faults << where + AName + QStringLiteral(": ") + fault;
                                    // VL_FIT_SHOTS=<folder> keeps each window as drawn, to be looked at.
                                    if (const QString keep = qEnvironmentVariable("VL_FIT_SHOTS"); !keep.isEmpty())
                                        shots::WriteShot(AWindow, keep, AName, ATheme);
                                    // A shortened name keeps its whole text at hand.
                                    for (QLabel *label : AWindow->findChildren<QLabel *>())
                                        if (auto *elided = dynamic_cast<TElidedLabel *>(label);
                                            elided && elided->isVisible() && elided->ShownText() != elided->text()) {
                                            elided->grab(); // painted as it shows
                                            if (elided->toolTip() != elided->text())
                                                faults << where + AName + QStringLiteral(": no tooltip: ")
                                                              + elided->text();
                                        }
                                    return true;
                                });
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join(QLatin1Char('\n')).toStdString();
}

// Error boxes with a long path and a long list of keys, as a refused task
// file gives them: the program's box and the standard dialog, each as the
// message service opens it, stay on the small screen with their buttons.
TEST_F(WindowFitTest, ErrorBoxesWithLongTextsFitTheSmallScreen)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1024, 768));
    const QString folder = QStringLiteral("/home/ann/") + QStringLiteral("Backups_of_the_whole_family/").repeated(6);
    QStringList keys;
    for (int i = 0; i < 40; ++i)
        keys << QStringLiteral("Dir%1/FilterMode").arg(i, 3, 10, QLatin1Char('0'));
    const QString texts[] = {
        QStringLiteral("Invalid task configuration: ") + folder + QStringLiteral("Nightly.rsj - [Restore] RestoreMode=1 "
                                                                                 "needs a zip archive as source, not \"")
            + folder + QStringLiteral("\""),
        QStringLiteral("Invalid task configuration: ") + folder + QStringLiteral("Nightly.buj - missing or invalid key: ")
            + keys.join(QStringLiteral(", ")),
    };
    TQtMessageService service;
    QStringList faults;
    // Checks the box when it shows, then closes it as its close box does.
    const auto checkShownBox = [&faults](const QString &AWhere) {
        QTimer::singleShot(0, [&faults, AWhere] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box) {
                faults << AWhere + QStringLiteral(": not shown");
                return;
            }
            ProcessMessages();
            for (const QString &fault : AllFaults(box))
                faults << AWhere + QStringLiteral(": ") + fault;
            static_cast<QDialog *>(box)->reject();
        });
    };
    for (const QString &text : texts) {
        const QString where = text.left(60);
        checkShownBox(QStringLiteral("error box ") + where);
        service.ShowMessageForm(kDefaultPos, text, 0, TMsgDialogType::mdtError, TMsgDlgBtn::mbClose,
                                TDefaultMonitor::dmActiveForm);
        checkShownBox(QStringLiteral("standard dialog ") + where);
        service.PositionedMessageDlg(QString(), text, TMsgDlgType::mtError, MsgDlgButtons({TMsgDlgBtn::mbOK}),
                                     TMsgDlgBtn::mbOK, kDefaultPos, 0, TDefaultMonitor::dmActiveForm);
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace vl
