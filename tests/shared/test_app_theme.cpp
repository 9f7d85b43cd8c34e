// The two looks' values, the colour roles read at a position, and what the style sheet draws.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "shared/theme/app_colors.h"
#include "shared/theme/app_theme.h"

using namespace wispline;

using ColorRole = QColor Theme::*;
// Pins the colours and fonts of both looks as numbers, then shows real widgets and checks the
// pixels the style sheet gives them. Qt Test pairs each slot ending in _data with the test of the
// same name and runs that test once per row. The value tests read Theme and AppColors directly;
// the drawing tests install a look first, then build and show a page, grab a picture and sample
// it. The palette and style sheet belong to the whole application, so cleanup() resets them
// between rows.
Q_DECLARE_METATYPE(ColorRole)
Q_DECLARE_METATYPE(wispline::TextStyle)
Q_DECLARE_METATYPE(wispline::Brightness)

namespace {

// Sets the look for the whole application, so a test calls it before building its widgets and
// never undoes it itself; cleanup() does that.
void installLook(Brightness brightness)
{
    const Theme &theme = AppTheme::forBrightness(brightness);
    QApplication::setPalette(theme.palette());
    qApp->setStyleSheet(theme.styleSheet());
}

// Pixels of the picture that are close to `color`.
int countNear(const QImage &image, const QColor &color, int tolerance)
{
    // Each channel is compared on its own and alpha is ignored. With white and tolerance 24, a
    // pixel counts when red, green and blue all lie in 231 to 255; tolerance 0 would count exact
    // matches only.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - color.red()) <= tolerance && qAbs(pixel.green() - color.green()) <= tolerance
                && qAbs(pixel.blue() - color.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestAppTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every row, a failed one included, so a look installed for one row
    // cannot colour the next.
    void cleanup()
    {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    }

    void colorScheme_data()
    {
        // The column names and types must match the QFETCH lines of the test exactly. A pointer to
        // member can be a column type because of the metatype declaration at the top.
        QTest::addColumn<ColorRole>("role");
        QTest::addColumn<QRgb>("light");
        QTest::addColumn<QRgb>("dark");
        // The colours are 0xAARRGGBB, streamed in column order: role, light, dark. The leading FF
        // makes full opacity part of what is checked.
        QTest::newRow("primary") << &Theme::primary << 0xFF4F8EF7u << 0xFF4F8EF7u;
        QTest::newRow("onPrimary") << &Theme::onPrimary << 0xFFFFFFFFu << 0xFF000000u;
        QTest::newRow("secondary") << &Theme::secondary << 0xFF34C759u << 0xFF34C759u;
        QTest::newRow("onSecondary") << &Theme::onSecondary << 0xFF000000u << 0xFF000000u;
        QTest::newRow("error") << &Theme::error << 0xFFFF3B30u << 0xFFFF3B30u;
        QTest::newRow("onError") << &Theme::onError << 0xFFFFFFFFu << 0xFF000000u;
        QTest::newRow("surface") << &Theme::surface << 0xFFFFFFFFu << 0xFF1C1C1Eu;
        QTest::newRow("onSurface") << &Theme::onSurface << 0xFF1C1C1Eu << 0xFFF5F5F7u;
        QTest::newRow("background") << &Theme::background << 0xFFFFFFFFu << 0xFF121212u;
        QTest::newRow("onBackground") << &Theme::onBackground << 0xFF000000u << 0xFFFFFFFFu;
        QTest::newRow("pageBackground") << &Theme::pageBackground << 0xFFF5F5F7u << 0xFF000000u;
        QTest::newRow("titleBarBackground") << &Theme::titleBarBackground << 0xFFF5F5F7u << 0xFF000000u;
        QTest::newRow("titleBarForeground") << &Theme::titleBarForeground << 0xFF1C1C1Eu << 0xFFF5F5F7u;
        QTest::newRow("cardColor") << &Theme::cardColor << 0xFFFFFFFFu << 0xFF1C1C1Eu;
        QTest::newRow("fieldFill") << &Theme::fieldFill << 0xFFFFFFFFu << 0xFF1C1C1Eu;
    }

    void colorScheme()
    {
        QFETCH(ColorRole, role);
        QFETCH(QRgb, light);
        QFETCH(QRgb, dark);
        // The parentheses are needed because .* binds looser than the call to rgba(). For the row
        // "surface" this line reads lightTheme().surface and expects 0xFFFFFFFF.
        QCOMPARE((AppTheme::lightTheme().*role).rgba(), light);
        QCOMPARE((AppTheme::darkTheme().*role).rgba(), dark);
        // The lookup by brightness has to give the same colours as the two named themes, since
        // installLook() goes through it.
        QCOMPARE((AppTheme::forBrightness(Brightness::light).*role).rgba(), light);
        QCOMPARE((AppTheme::forBrightness(Brightness::dark).*role).rgba(), dark);
        QCOMPARE(AppTheme::lightTheme().brightness, Brightness::light);
        QCOMPARE(AppTheme::darkTheme().brightness, Brightness::dark);
    }

    void textStyles_data()
    {
        QTest::addColumn<TextStyle>("style");
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QRgb>("light");
        QTest::addColumn<QRgb>("dark");
        // Weights are on QFont's numeric scale, where 400 is normal, 500 medium and 700 bold.
        QTest::newRow("displayMedium") << TextStyle::displayMedium << 32 << 700 << 0xFF1C1C1Eu << 0xFFF5F5F7u;
        QTest::newRow("headlineMedium") << TextStyle::headlineMedium << 24 << 700 << 0xFF1C1C1Eu << 0xFFF5F5F7u;
        QTest::newRow("titleMedium") << TextStyle::titleMedium << 16 << 500 << 0xFF1C1C1Eu << 0xFFF5F5F7u;
        QTest::newRow("bodyMedium") << TextStyle::bodyMedium << 14 << 400 << 0xFF1C1C1Eu << 0xFFF5F5F7u;
        // The one style here whose colour is the same in both looks.
        QTest::newRow("bodySmall") << TextStyle::bodySmall << 12 << 400 << 0xFF8E8E93u << 0xFF8E8E93u;
    }

    void textStyles()
    {
        QFETCH(TextStyle, style);
        QFETCH(int, pointSize);
        QFETCH(int, weight);
        QFETCH(QRgb, light);
        QFETCH(QRgb, dark);
        // Sizes and weights must not depend on the look, so one expected value serves both themes;
        // only the colours below are checked apart.
        for (const Theme &theme : {AppTheme::lightTheme(), AppTheme::darkTheme()}) {
            QCOMPARE(theme.font(style).pointSize(), pointSize);
            // QCOMPARE wants the same type on both sides, hence the cast from the weight enum.
            QCOMPARE(int(theme.font(style).weight()), weight);
        }
        QCOMPARE(AppTheme::lightTheme().textColor(style).rgba(), light);
        QCOMPARE(AppTheme::darkTheme().textColor(style).rgba(), dark);
    }

    // A page reads the roles of the window it sits in: light until the window is marked, and a
    // dialog of its own window follows the window it belongs to.
    void colorsFollowTheWindowsMark()
    {
        QWidget window;
        auto *child = new QWidget(&window);
        // A window of its own, although its parent is a child widget. It is declared after the
        // window, so it is destroyed first and detaches from its parent before the window deletes
        // the child.
        QWidget dialog(child, Qt::Dialog);
        // No widget at all counts as light, as does a window that has not been marked.
        QCOMPARE(AppColors::brightnessAt(nullptr), Brightness::light);
        QCOMPARE(AppColors::brightnessAt(child), Brightness::light);
        QCOMPARE(AppColors::surface(child).rgba(), 0xFFFFFFFFu);

        // The mark is set through a child, yet the dialog hanging from that child sees it too.
        AppColors::markWindow(child, Brightness::dark);
        QCOMPARE(AppColors::brightnessAt(child), Brightness::dark);
        QCOMPARE(AppColors::brightnessAt(&dialog), Brightness::dark);
        QCOMPARE(AppColors::surface(&dialog).rgba(), 0xFF1C1C1Eu);

        // A later mark replaces the earlier one, and the child reads the new colour without being
        // rebuilt.
        AppColors::markWindow(&window, Brightness::light);
        QCOMPARE(AppColors::surface(child).rgba(), 0xFFFFFFFFu);
    }

    void colorRoles_data()
    {
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<QRgb>("primary");
        QTest::addColumn<QRgb>("surface");
        QTest::addColumn<QRgb>("danger");
        QTest::newRow("light") << Brightness::light << 0xFF4F8EF7u << 0xFFFFFFFFu << 0xFFFF3B30u;
        QTest::newRow("dark") << Brightness::dark << 0xFF4F8EF7u << 0xFF1C1C1Eu << 0xFFFF3B30u;
    }

    void colorRoles()
    {
        QFETCH(Brightness, brightness);
        QFETCH(QRgb, primary);
        QFETCH(QRgb, surface);
        QFETCH(QRgb, danger);
        QWidget window;
        // The mark has to come before the reads below, as an unmarked window answers with the
        // light colours and the dark row would fail on surface.
        AppColors::markWindow(&window, brightness);
        QCOMPARE(AppColors::primary(&window).rgba(), primary);
        QCOMPARE(AppColors::surface(&window).rgba(), surface);
        QCOMPARE(AppColors::danger(&window).rgba(), danger);
        // The same in both themes.
        QCOMPARE(AppColors::success(&window).rgba(), 0xFF34C759u);
        QCOMPARE(AppColors::textSecondary(&window).rgba(), 0xFF8E8E93u);
    }

    // A button without a style of its own, and one marked filled, are blue with a white label in
    // both looks.
    void filledButtonIsBlueWithWhiteLabel_data()
    {
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<bool>("markedFilled");
        QTest::newRow("light, unstyled") << Brightness::light << false;
        QTest::newRow("light, filled") << Brightness::light << true;
        QTest::newRow("dark, unstyled") << Brightness::dark << false;
        QTest::newRow("dark, filled") << Brightness::dark << true;
    }

    // The face is checked at a single point and must match exactly; the label is antialiased, so
    // it is checked by counting pixels that come close to white.
    void filledButtonIsBlueWithWhiteLabel()
    {
        QFETCH(Brightness, brightness);
        QFETCH(bool, markedFilled);
        // Installed before any widget exists, so the button is styled from its first showing.
        installLook(brightness);
        QWidget page;
        page.setObjectName(QStringLiteral("Page"));
        auto *layout = new QVBoxLayout(&page);
        auto *button = new QPushButton(QStringLiteral("WWWW"), &page);
        // Set before the page is shown: a Qt style sheet that selects on a dynamic property does
        // not re-evaluate by itself when the property changes later.
        if (markedFilled)
            button->setProperty("filled", true);
        layout->addWidget(button);
        page.resize(300, 120);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // The sample points below are fractions of the picture's own size, so they stay in place
        // if the layout or the pixel ratio changes the button's width.
        const QImage picture = button->grab().toImage();
        // Inside the rounded corners, left of the label: the face.
        QCOMPARE(picture.pixelColor(picture.width() / 8, picture.height() / 2).rgb(), QColor(0xFF4F8EF7).rgb());
        // The label: white strokes on the face.
        QVERIFY(countNear(picture, Qt::white, 24) > 20);
        // The padding 14/32 and the 16 pt label make a large button.
        QVERIFY(button->sizeHint().height() >= 2 * 14 + QFontMetrics(button->font()).height());
        // Read after showing, once the style sheet's font has reached the button.
        QCOMPARE(button->font().pointSize(), 16);
    }

    // A disabled button is grey with a grey label, filled or dangerous, in both looks: a paler
    // blue read as a live button.
    void disabledButtonsLookDisabled_data()
    {
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<bool>("danger");
        QTest::newRow("light") << Brightness::light << false;
        QTest::newRow("dark") << Brightness::dark << false;
        QTest::newRow("light, danger") << Brightness::light << true;
        QTest::newRow("dark, danger") << Brightness::dark << true;
    }
    // The button is marked filled in every row, so what is tested is that the disabled state wins
    // over both the blue and the dangerous look.
    void disabledButtonsLookDisabled()
    {
        QFETCH(Brightness, brightness);
        QFETCH(bool, danger);
        installLook(brightness);
        QWidget page;
        page.setObjectName(QStringLiteral("Page"));
        auto *layout = new QVBoxLayout(&page);
        auto *button = new QPushButton(QStringLiteral("WWWW"), &page);
        button->setProperty("filled", true);
        // The plain rows set the property to false instead of leaving it unset.
        button->setProperty("danger", danger);
        button->setEnabled(false);
        layout->addWidget(button);
        page.resize(300, 120);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage picture = button->grab().toImage();
        const QColor face = picture.pixelColor(picture.width() / 8, picture.height() / 2);
        // Saturation runs from 0 for pure grey to 255. The live blue 4F8EF7 has about (247 - 79) /
        // 247 * 255 = 173 and the red FF3B30 about 207, so a limit of 40 rejects both, and
        // moderately paled versions of them too.
        QVERIFY2(face.hsvSaturation() < 40, qPrintable(face.name()));
        // With tolerance 30 around 8E8E93, red and green may lie in 112 to 172 and blue in 117 to
        // 177.
        QVERIFY(countNear(picture, QColor(0xFF8E8E93), 30) > 20); // the label, grey
    }

    // The scroll bar's handle stands out from its track in both looks.
    void scrollBarHandleIsVisible_data()
    {
        QTest::addColumn<Brightness>("brightness");
        QTest::newRow("light") << Brightness::light;
        QTest::newRow("dark") << Brightness::dark;
    }
    void scrollBarHandleIsVisible()
    {
        QFETCH(Brightness, brightness);
        installLook(brightness);
        QWidget page;
        page.setObjectName(QStringLiteral("Page"));
        auto *layout = new QVBoxLayout(&page);
        auto *scroll = new QScrollArea(&page);
        auto *tall = new QWidget;
        // Ten times the page's height, so the vertical bar has to appear and its handle covers
        // only a small part of the track.
        tall->setMinimumSize(100, 3000);
        // The scroll area takes ownership, which is why the widget was made without a parent.
        scroll->setWidget(tall);
        layout->addWidget(scroll);
        page.resize(300, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QScrollBar *bar = scroll->verticalScrollBar();
        QVERIFY(bar->isVisible());
        // The page is grabbed, not the bar, so that anything the bar leaves transparent shows the
        // colour really behind it.
        const QImage picture = page.grab(QRect(bar->mapTo(&page, QPoint(0, 0)), bar->size())).toImage();
        // The area has not been scrolled, so the handle rests at the top and the bottom end shows
        // bare track.
        const QColor track = picture.pixelColor(picture.width() / 2, picture.height() - 4);
        const QColor handle = picture.pixelColor(picture.width() / 2, 12);
        // Compares brightness, not hue: the two greys must differ by at least 50 of 255, in either
        // direction, so a handle may be darker or lighter than its track.
        QVERIFY2(qAbs(qGray(handle.rgb()) - qGray(track.rgb())) >= 50, qPrintable(handle.name() + u' ' + track.name()));
    }

    // Keyboard focus is drawn: a focused field gets a ring in the primary colour, an unfocused one
    // none (its outline is grey).
    void focusedFieldShowsRing_data()
    {
        QTest::addColumn<Brightness>("brightness");
        QTest::newRow("light") << Brightness::light;
        QTest::newRow("dark") << Brightness::dark;
    }

    void focusedFieldShowsRing()
    {
        QFETCH(Brightness, brightness);
        installLook(brightness);
        QWidget page;
        page.setObjectName(QStringLiteral("Page"));
        auto *layout = new QVBoxLayout(&page);
        auto *first = new QLineEdit(&page);
        auto *second = new QLineEdit(&page);
        layout->addWidget(first);
        layout->addWidget(second);
        page.resize(300, 200);
        page.show();
        // Waits for an active window, not just an exposed one, because a widget gains keyboard
        // focus only in the active window.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        first->setFocus();
        QTRY_VERIFY(first->hasFocus());

        const QColor primary = AppTheme::forBrightness(brightness).primary;
        // A line one pixel thick along a single long edge gives at most width() matching pixels,
        // so passing takes more than one such edge.
        QVERIFY(countNear(first->grab().toImage(), primary, 16) > first->width());
        // Zero, not merely few: the unfocused field may not carry a single pixel near the primary
        // colour.
        QCOMPARE(countNear(second->grab().toImage(), primary, 16), 0);
    }
};

// Creates the QApplication that the widgets and qApp above depend on, then runs the slots.
QTEST_MAIN(TestAppTheme)
#include "test_app_theme.moc"
