#include "features/home/action_tile.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "shared/theme/app_colors.h"

namespace wispline {

namespace {

constexpr int iconSide = 40;
constexpr int gap = 10;
constexpr int labelPointSize = 17;

} // namespace

ActionTile::ActionTile(AppIcon icon, QColor Theme::*from, QColor Theme::*to, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_from(from), m_to(to)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(tileHeight);
}

void ActionTile::setLabel(const QString &text)
{
    setText(text);
    setAccessibleName(text);
    update();
}

QSize ActionTile::sizeHint() const
{
    return {200, tileHeight};
}

void ActionTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shows the tile pressed for a moment before clicked is emitted, so the keyboard gives the
        // same feedback as the mouse.
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ActionTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(area, radius, radius);
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    const Theme &theme = AppColors::themeAt(this);
    gradient.setColorAt(0, theme.*m_from);
    gradient.setColorAt(1, theme.*m_to);
    painter.fillPath(shape, gradient);
    if (isDown())
        painter.fillPath(shape, QColor(0, 0, 0, 30));
    else if (underMouse())
        painter.fillPath(shape, QColor(255, 255, 255, 24));
    if (hasFocus()) {
        // The ring in the foreground colour: the face is already coloured.
        painter.setPen(QPen(theme.onSurface, 2));
        painter.drawPath(shape);
    }

    QFont font = this->font();
    font.setPointSize(labelPointSize);
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    const int contentHeight = iconSide + gap + metrics.height();
    const int top = (height() - contentHeight) / 2;
    const QRect iconRect((width() - iconSide) / 2, top, iconSide, iconSide);
    AppIcons::icon(m_icon, Qt::white).paint(&painter, iconRect);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, top + iconSide + gap, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     metrics.elidedText(text(), Qt::ElideRight, width() - 16));
}

} // namespace wispline
