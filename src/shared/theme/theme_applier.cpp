/*
 * Turns a theme mode into a brightness and installs the matching palette and style sheet on the
 * whole application. Both apply() and the scheme's changed() signal go through resolve() and
 * install(), and install() does nothing when the brightness is already in place. On a visible
 * window a real change first puts a picture of the old look on top.
 */
#include "shared/theme/theme_applier.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

#include "shared/theme/app_colors.h"
#include "shared/theme/system_color_scheme.h"

namespace wispline {

ThemeApplier::ThemeApplier(QWidget *window, SystemColorScheme &scheme, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_scheme(scheme)
{
    // The mode starts as system, so a system change is followed even before the first apply().
    connect(&m_scheme, &SystemColorScheme::changed, this, [this] {
        if (m_mode == ThemeMode::system)
            install(resolve());
    });
}

void ThemeApplier::apply(ThemeMode mode)
{
    m_mode = mode;
    install(resolve());
}

Brightness ThemeApplier::resolve() const
{
    switch (m_mode) {
    case ThemeMode::light:
        return Brightness::light;
    case ThemeMode::dark:
        return Brightness::dark;
    case ThemeMode::system:
        break;
    }
    return m_scheme.isDark() ? Brightness::dark : Brightness::light;
}

void ThemeApplier::install(Brightness brightness)
{
    if (m_current == brightness)
        return;
    // The first installation has no earlier look to fade from, so it is never animated.
    const bool animate = m_current.has_value() && m_window && m_window->isVisible();
    if (animate)
        startCrossFade();
    // Stored before the palette is set, since that sends application events. A nested call for the
    // same brightness then returns early.
    m_current = brightness;
    const Theme &theme = AppTheme::forBrightness(brightness);
    if (m_window)
        AppColors::markWindow(m_window, brightness);
    QApplication::setPalette(theme.palette());
    qApp->setStyleSheet(theme.styleSheet());
    Q_EMIT applied(brightness);
}

// The picture of the old look lies on top while the new look is installed beneath it, then fades.
void ThemeApplier::startCrossFade()
{
    QWidget *window = m_window->window();
    // Taken before the previous overlay is deleted, so a switch in the middle of a fade starts
    // from the mixed look on screen.
    const QPixmap picture = window->grab();
    if (m_overlay)
        delete m_overlay.data();
    auto *overlay = new QLabel(window);
    overlay->setObjectName(QStringLiteral("ThemeTransitionOverlay"));
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setFocusPolicy(Qt::NoFocus);
    overlay->setPixmap(picture);
    overlay->setGeometry(window->rect());
    overlay->raise();
    overlay->show();
    m_overlay = overlay;

    auto *effect = new QGraphicsOpacityEffect(overlay);
    effect->setOpacity(1.0);
    overlay->setGraphicsEffect(effect);
    // The effect and the animation belong to the overlay, so deleting it early also ends its fade.
    auto *fade = new QPropertyAnimation(effect, "opacity", overlay);
    fade->setDuration(transitionMsec);
    fade->setEasingCurve(QEasingCurve::Linear);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
    fade->start();
}

} // namespace wispline
