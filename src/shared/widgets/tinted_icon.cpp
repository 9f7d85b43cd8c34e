#include "shared/widgets/tinted_icon.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace wispline {

TintedIcon::TintedIcon(AppIcon icon, ColorSource color, int side, int iconSide, int cornerRadius, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(std::move(color))
    , m_side(side)
    , m_iconSide(iconSide)
    , m_cornerRadius(cornerRadius)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TintedIcon::setIcon(AppIcon icon)
{
    m_icon = icon;
    update();
}

void TintedIcon::setColorSource(ColorSource color)
{
    m_color = std::move(color);
    update();
}

void TintedIcon::setTintAlpha(int alpha)
{
    m_tintAlpha = alpha;
    update();
}

QSize TintedIcon::sizeHint() const
{
    return QSize(m_side, m_side);
}

void TintedIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = color();
    QColor faint = colour;
    faint.setAlpha(m_tintAlpha);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(shape, faint);
    const QRect iconRect((width() - m_iconSide) / 2, (height() - m_iconSide) / 2, m_iconSide, m_iconSide);
    AppIcons::icon(m_icon, colour).paint(&painter, iconRect);
}

void TintedIcon::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The theme installs a new palette on every change of look.
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace wispline
