#pragma once

#include <optional>

#include <QObject>
#include <QPointer>

#include "core/storage/settings_repository.h"
#include "shared/theme/app_theme.h"

class QLabel;
class QWidget;

namespace wispline {

class SystemColorScheme;

// Installs the light or dark look on the whole application for a theme mode, and with the mode
// `system` keeps following the system's setting. A change of brightness on a visible window
// cross-fades from a picture of the old look to the new one.
class ThemeApplier final : public QObject {
    Q_OBJECT
public:
    static constexpr int transitionMsec = 200;

    ThemeApplier(QWidget *window, SystemColorScheme &scheme, QObject *parent = nullptr);

    void apply(ThemeMode mode);
    Brightness current() const { return m_current.value_or(Brightness::light); }

    Q_SIGNAL void applied(Brightness brightness);

private:
    Brightness resolve() const;
    void install(Brightness brightness);
    void startCrossFade();

    QPointer<QWidget> m_window;
    SystemColorScheme &m_scheme;
    ThemeMode m_mode = ThemeMode::system;
    std::optional<Brightness> m_current;
    QPointer<QLabel> m_overlay;
};

} // namespace wispline
