/*
 * Decides whether the system is dark from two remembered inputs, the platform's preference and the
 * last usable palette reading. The platform watcher feeds the first through
 * setPlatformPreference(), and application palette events feed the second through eventFilter().
 * Both paths end in update(), which emits changed() only when the combined answer flips.
 */
#include "shared/theme/system_color_scheme.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include "shared/theme/app_theme.h"

namespace wispline {

namespace {

// QColor lightness runs from 0 to 255, so this splits the range in half.
constexpr int darkLightnessBelow = 128;
// Roles that together tell the app's own palettes from a system palette.
constexpr QPalette::ColorRole ownPaletteMarks[] = {QPalette::Window, QPalette::WindowText, QPalette::Base,
                                                   QPalette::Highlight, QPalette::Button};

} // namespace

ColorSchemePreference colorSchemeFromPortal(quint32 value)
{
    switch (value) {
    case 1:
        return ColorSchemePreference::dark;
    case 2:
        return ColorSchemePreference::light;
    default:
        return ColorSchemePreference::none;
    }
}

SystemColorScheme::SystemColorScheme(QObject *parent)
    : SystemColorScheme(Dependencies{}, parent)
{
}

SystemColorScheme::SystemColorScheme(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // The palette is read before the platform watch starts, because a watcher may report at once
    // and update() compares with the current answer. paletteIsDark must hold a function, while
    // startPlatformWatch may be empty.
    m_paletteDark = m_dependencies.paletteIsDark().value_or(false);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    if (m_dependencies.startPlatformWatch)
        m_dependencies.startPlatformWatch(*this);
}

bool SystemColorScheme::isDark() const
{
    switch (m_preference) {
    case ColorSchemePreference::dark:
        return true;
    case ColorSchemePreference::light:
        return false;
    case ColorSchemePreference::none:
        break;
    }
    return m_paletteDark;
}

void SystemColorScheme::setPlatformPreference(ColorSchemePreference preference)
{
    update(preference, m_paletteDark);
}

void SystemColorScheme::update(ColorSchemePreference preference, bool paletteDark)
{
    // The old answer must be taken before the fields change. With a dark palette, going from none
    // to dark keeps isDark() true, so nothing is emitted.
    const bool before = isDark();
    m_preference = preference;
    m_paletteDark = paletteDark;
    if (isDark() != before)
        Q_EMIT changed();
}

std::optional<bool> SystemColorScheme::applicationPaletteIsDark()
{
    // Without a GUI application there is no palette to judge.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return std::nullopt;
    const QPalette palette = QGuiApplication::palette();
    // Once the app's own theme is installed the palette says nothing about the system; reading it
    // would keep whichever theme was installed first.
    for (const auto brightness : {Brightness::light, Brightness::dark}) {
        const QPalette own = AppTheme::forBrightness(brightness).palette();
        // All the marked roles must match, so a system palette that shares just some colours with
        // a theme is still read.
        const bool isOwn = std::ranges::all_of(
            ownPaletteMarks, [&](QPalette::ColorRole role) { return palette.color(role) == own.color(role); });
        if (isOwn)
            return std::nullopt;
    }
    return palette.color(QPalette::Window).lightness() < darkLightnessBelow;
}

bool SystemColorScheme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == QCoreApplication::instance()
        && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
        // An empty reading keeps the last one, so installing the app's own theme doesn't alter the
        // answer.
        if (const auto dark = m_dependencies.paletteIsDark())
            update(m_preference, *dark);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace wispline
