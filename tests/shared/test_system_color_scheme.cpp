// Following the system's dark setting: the platform's preference first, the palette without one,
// and never the app's own palette taken for the system's.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "shared/theme/app_theme.h"
#include "shared/theme/system_color_scheme.h"

using namespace wispline;

Q_DECLARE_METATYPE(wispline::ColorSchemePreference)

namespace {

QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

class TestSystemColorScheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { QApplication::setPalette(QPalette()); }

    void portalValues_data()
    {
        QTest::addColumn<quint32>("value");
        QTest::addColumn<ColorSchemePreference>("preference");
        QTest::newRow("no preference") << 0u << ColorSchemePreference::none;
        QTest::newRow("prefer dark") << 1u << ColorSchemePreference::dark;
        QTest::newRow("prefer light") << 2u << ColorSchemePreference::light;
        QTest::newRow("unknown") << 7u << ColorSchemePreference::none;
    }

    void portalValues()
    {
        QFETCH(quint32, value);
        QFETCH(ColorSchemePreference, preference);
        QCOMPARE(colorSchemeFromPortal(value), preference);
    }

    // The platform's explicit choice decides; "no preference" hands the decision to the palette,
    // and changed() fires exactly when the outcome flips.
    void preferenceOverPalette()
    {
        bool paletteDark = true;
        SystemColorScheme scheme(
            {.startPlatformWatch = {}, .paletteIsDark = [&] { return std::optional(paletteDark); }});
        QSignalSpy changed(&scheme, &SystemColorScheme::changed);
        QVERIFY(scheme.isDark());

        scheme.setPlatformPreference(ColorSchemePreference::light);
        QVERIFY(!scheme.isDark());
        QCOMPARE(changed.count(), 1);
        scheme.setPlatformPreference(ColorSchemePreference::light);
        QCOMPARE(changed.count(), 1);
        scheme.setPlatformPreference(ColorSchemePreference::dark);
        QVERIFY(scheme.isDark());
        QCOMPARE(changed.count(), 2);
        scheme.setPlatformPreference(ColorSchemePreference::none);
        QVERIFY(scheme.isDark());
        QCOMPARE(changed.count(), 2);
    }

    // Without a preference, a change of the application palette is followed live.
    void paletteFollowedLive()
    {
        QApplication::setPalette(paletteWithWindow(QColor(0xF0, 0xF0, 0xF0)));
        SystemColorScheme scheme({.startPlatformWatch = {}});
        QSignalSpy changed(&scheme, &SystemColorScheme::changed);
        QVERIFY(!scheme.isDark());

        QApplication::setPalette(paletteWithWindow(QColor(0x30, 0x30, 0x30)));
        QTRY_VERIFY(scheme.isDark());
        QCOMPARE(changed.count(), 1);
        QApplication::setPalette(paletteWithWindow(QColor(0xE0, 0xE0, 0xE0)));
        QTRY_VERIFY(!scheme.isDark());
    }

    // Installing the app's dark look must not read back as "the system turned dark": that would
    // hold the app in whichever look it installed first.
    void ownPaletteIsNotTheSystems()
    {
        QApplication::setPalette(paletteWithWindow(QColor(0xF0, 0xF0, 0xF0)));
        SystemColorScheme scheme({.startPlatformWatch = {}});
        QApplication::setPalette(AppTheme::darkTheme().palette());
        QApplication::processEvents();
        QVERIFY(!scheme.isDark());
        QCOMPARE(SystemColorScheme::applicationPaletteIsDark(), std::nullopt);
        QApplication::setPalette(AppTheme::lightTheme().palette());
        QCOMPARE(SystemColorScheme::applicationPaletteIsDark(), std::nullopt);
    }
};

QTEST_MAIN(TestSystemColorScheme)
#include "test_system_color_scheme.moc"
