/*
 * Paints a switch from the state QAbstractButton already keeps: checked, enabled and focused. The
 * base class handles clicks and keys, so only the drawing and the fixed size are set here.
 */
#include "shared/widgets/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>

#include "shared/theme/app_colors.h"

namespace wispline {

namespace {

constexpr int knobMargin = 3;
constexpr int focusRing = 2;
const QColor offTrackLight(0xFFD1D1D6);
const QColor offTrackDark(0xFF3A3A3C);

} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Room for the focus ring is added around the pill: 44 x 26 becomes 48 x 30, so the ring is
    // not clipped.
    setFixedSize(switchSize + QSize(2 * focusRing, 2 * focusRing));
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(focusRing, focusRing, -focusRing, -focusRing);
    const qreal radius = track.height() / 2;
    const bool dark = AppColors::brightnessAt(this) == Brightness::dark;
    // Only the track changes with state and theme; the knob stays white, and disabling fades just
    // the track.
    QColor fill = isChecked() ? AppColors::success(this) : (dark ? offTrackDark : offTrackLight);
    if (!isEnabled())
        fill.setAlpha(110);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 2 * knobMargin;
    // In the 48 x 30 widget the track spans x from 2 to 46 and the knob is 26 - 6 = 20 wide, so it
    // starts at 5 when off and at 46 - 3 - 20 = 23 when on.
    const qreal x = isChecked() ? track.right() - knobMargin - knob : track.left() + knobMargin;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + knobMargin, knob, knob));
    if (hasFocus()) {
        // The same ring as every other control, so keyboard users see where they are.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(AppColors::primary(this), focusRing));
        // A pen is centred on its path, so insetting by 1 makes the 2 pixel ring fill exactly the
        // border left around the track.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius + 1, radius + 1);
    }
}

} // namespace wispline
