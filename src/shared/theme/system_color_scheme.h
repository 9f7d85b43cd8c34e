#pragma once

#include <functional>
#include <optional>

#include <QObject>

namespace wispline {

// What the platform's own setting asks for; `none` leaves the decision to the palette.
enum class ColorSchemePreference { none, dark, light };

// The desktop portal's "color-scheme" value: 1 prefers dark, 2 prefers light, 0 (and anything
// else) states no preference.
ColorSchemePreference colorSchemeFromPortal(quint32 value);

class SystemColorScheme;

// Starts the platform's watcher (the desktop portal over D-Bus; the registry on Windows) as a child
// of the scheme. It reports each value it learns through setPlatformPreference().
void startPlatformColorSchemeWatch(SystemColorScheme &scheme);

// Whether the system is in dark mode, followed live. The platform's explicit preference wins; without
// one, a dark application palette (window colour lightness below 128) means dark.
class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::function<void(SystemColorScheme &)> startPlatformWatch = startPlatformColorSchemeWatch;
        // Whether the system's palette is dark; std::nullopt when the application palette is not
        // the system's (the app installed its own theme), so the last reading stands.
        std::function<std::optional<bool>()> paletteIsDark = applicationPaletteIsDark;
    };

    explicit SystemColorScheme(QObject *parent = nullptr);
    explicit SystemColorScheme(Dependencies dependencies, QObject *parent = nullptr);

    bool isDark() const;
    // Records the platform's setting; emits changed() when the outcome differs.
    void setPlatformPreference(ColorSchemePreference preference);

    // The default palette reader: the application palette, unless it is one of the app's own themes.
    static std::optional<bool> applicationPaletteIsDark();

    Q_SIGNAL void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update(ColorSchemePreference preference, bool paletteDark);

    Dependencies m_dependencies;
    ColorSchemePreference m_preference = ColorSchemePreference::none;
    bool m_paletteDark = false;
};

} // namespace wispline
