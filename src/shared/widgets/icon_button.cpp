/*
 * Keeps the drawn icon in step with its inputs: the icon setters store their value and
 * refreshIcon() rebuilds the QIcon from m_icon and m_color, which a palette change also triggers
 * while no colour is set.
 */
#include "shared/widgets/icon_button.h"

#include <QEvent>
#include <QKeyEvent>

namespace wispline {

IconButton::IconButton(AppIcon icon, const QString &accessibleName, QWidget *parent)
    : QToolButton(parent)
    , m_icon(icon)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(iconSide, iconSide));
    setAutoRaise(true);
    setName(accessibleName);
    refreshIcon();
}

void IconButton::setAppIcon(AppIcon icon)
{
    m_icon = icon;
    refreshIcon();
}

void IconButton::setIconColor(const QColor &color)
{
    m_color = color;
    refreshIcon();
}

void IconButton::setName(const QString &accessibleName)
{
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
}

void IconButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shows the button pressed for a moment, then clicks, so clicked() comes after this
        // handler has returned.
        animateClick();
        return;
    }
    QToolButton::keyPressEvent(event);
}

void IconButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange && !m_color)
        refreshIcon();
    QToolButton::changeEvent(event);
}

void IconButton::refreshIcon()
{
    // The colour is fixed when the icon is built, which is why a new palette calls for a new icon.
    setIcon(AppIcons::icon(m_icon, m_color.value_or(palette().color(QPalette::WindowText))));
}

} // namespace wispline
