// Installing a look for a theme mode, following the system live, and the 200 ms cross-fade.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>

#include "shared/theme/app_colors.h"
#include "shared/theme/system_color_scheme.h"
#include "shared/theme/theme_applier.h"

using namespace wispline;

// The data tables carry these enums through QVariant, which needs them known as metatypes; the
// declarations stand outside any namespace because the macro specializes a Qt template.
Q_DECLARE_METATYPE(wispline::ThemeMode)
Q_DECLARE_METATYPE(wispline::Brightness)
Q_DECLARE_METATYPE(wispline::ColorSchemePreference)

namespace {

// A system whose setting the test flips.
SystemColorScheme::Dependencies fakeSystem()
{
    // The palette answer is fixed at light, so palettes the applier installs cannot feed back into
    // the system's side of a test. Only setPlatformPreference() moves the outcome.
    return {.startPlatformWatch = {}, .paletteIsDark = [] { return std::optional(false); }};
}

QLabel *overlayOf(QWidget &window)
{
    // Yields null when the window has no such child, which the tests read as "no fade is running".
    return window.findChild<QLabel *>(QStringLiteral("ThemeTransitionOverlay"));
}

QRgb appWindowColor()
{
    // rgba() keeps the alpha byte, so expected values are written with a leading 0xFF for opaque
    // colours.
    return QApplication::palette().color(QPalette::Window).rgba();
}

} // namespace

class TestThemeApplier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Style sheet and palette belong to the application, not to a test's window, so without this
    // reset one test or data row would start with the look of the one before.
    void cleanup()
    {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    }

    void appliesMode_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<ColorSchemePreference>("system");
        QTest::addColumn<Brightness>("expected");
        // The explicit modes are paired with the opposite system setting, so a result taken from
        // the system by mistake would fail these two rows.
        QTest::newRow("light on a dark system") << ThemeMode::light << ColorSchemePreference::dark << Brightness::light;
        QTest::newRow("dark on a light system") << ThemeMode::dark << ColorSchemePreference::light << Brightness::dark;
        QTest::newRow("system, dark") << ThemeMode::system << ColorSchemePreference::dark << Brightness::dark;
        QTest::newRow("system, light") << ThemeMode::system << ColorSchemePreference::light << Brightness::light;
    }

    void appliesMode()
    {
        QFETCH(ThemeMode, mode);
        QFETCH(ColorSchemePreference, system);
        QFETCH(Brightness, expected);
        SystemColorScheme scheme(fakeSystem());
        scheme.setPlatformPreference(system);
        QWidget window;
        // Declared after the window and the scheme, the applier is destroyed before both of them.
        ThemeApplier applier(&window, scheme);
        QSignalSpy applied(&applier, &ThemeApplier::applied);

        applier.apply(mode);
        QCOMPARE(applier.current(), expected);
        QCOMPARE(applied.count(), 1);
        QCOMPARE(applied.at(0).at(0).value<Brightness>(), expected);
        QCOMPARE(AppColors::brightnessAt(&window), expected);
        // The look has to reach the whole application too: its palette and style sheet are
        // compared with the theme as well as the window's own brightness.
        const Theme &theme = AppTheme::forBrightness(expected);
        QCOMPARE(appWindowColor(), theme.pageBackground.rgba());
        QCOMPARE(qApp->styleSheet(), theme.styleSheet());
    }

    // With the mode "system", flipping the system's setting switches the window and the app's
    // palette both ways without anything being re-applied; an explicit mode ignores the system.
    void followsSystemLive()
    {
        SystemColorScheme scheme(fakeSystem());
        scheme.setPlatformPreference(ColorSchemePreference::light);
        QWidget window;
        ThemeApplier applier(&window, scheme);
        applier.apply(ThemeMode::system);
        QCOMPARE(AppColors::brightnessAt(&window), Brightness::light);

        // No apply() follows this change, so the checks below hold only if the applier itself
        // reacts to the scheme, and does so before the setter returns.
        scheme.setPlatformPreference(ColorSchemePreference::dark);
        QCOMPARE(applier.current(), Brightness::dark);
        QCOMPARE(AppColors::brightnessAt(&window), Brightness::dark);
        QCOMPARE(appWindowColor(), 0xFF000000u);

        scheme.setPlatformPreference(ColorSchemePreference::light);
        QCOMPARE(AppColors::brightnessAt(&window), Brightness::light);
        QCOMPARE(appWindowColor(), 0xFFF5F5F7u);

        applier.apply(ThemeMode::light);
        scheme.setPlatformPreference(ColorSchemePreference::dark);
        QCOMPARE(applier.current(), Brightness::light);
        QCOMPARE(appWindowColor(), 0xFFF5F5F7u);

        // The system was left dark while the explicit mode ignored it; returning to "system" must
        // pick up that present setting at once, without waiting for another change.
        applier.apply(ThemeMode::system);
        QCOMPARE(applier.current(), Brightness::dark);
    }

    // A change on a shown window lays a picture of the old look over it, which fades out linearly
    // over 200 ms and is then removed.
    void crossFadesOnChange()
    {
        SystemColorScheme scheme(fakeSystem());
        QWidget window;
        window.resize(320, 240);
        ThemeApplier applier(&window, scheme);
        applier.apply(ThemeMode::light);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!overlayOf(window));

        QElapsedTimer clock;
        // Started before apply(), so the measured time includes the whole fade and cannot come out
        // shorter than the animation.
        clock.start();
        applier.apply(ThemeMode::dark);
        // Looked up with no event processing in between: the overlay must already exist when
        // apply() returns.
        QLabel *overlay = overlayOf(window);
        QVERIFY(overlay);
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->geometry(), window.rect());
        QVERIFY(!overlay->pixmap().isNull());
        auto *fade = overlay->findChild<QPropertyAnimation *>();
        QVERIFY(fade);
        QCOMPARE(fade->duration(), ThemeApplier::transitionMsec);
        QCOMPARE(fade->easingCurve().type(), QEasingCurve::Linear);

        // Once this wait succeeds the overlay has left the window, so `overlay` and `fade` must
        // not be used below.
        QTRY_VERIFY_WITH_TIMEOUT(!overlayOf(window), 3000);
        QVERIFY(clock.elapsed() >= ThemeApplier::transitionMsec);
    }

    // No fade for the first look, for a look that stays, or for a hidden window.
    void noFadeWithoutVisibleChange()
    {
        SystemColorScheme scheme(fakeSystem());
        QWidget window;
        ThemeApplier applier(&window, scheme);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The order matters: first a shown window with no earlier look, then the same look again,
        // and last a real change from dark to light while hidden.
        applier.apply(ThemeMode::dark);
        QVERIFY(!overlayOf(window));
        applier.apply(ThemeMode::dark);
        QVERIFY(!overlayOf(window));
        window.hide();
        applier.apply(ThemeMode::light);
        QVERIFY(!overlayOf(window));
        // Skipping the fade must not skip the change itself.
        QCOMPARE(AppColors::brightnessAt(&window), Brightness::light);
    }
};

QTEST_MAIN(TestThemeApplier)
#include "test_theme_applier.moc"
