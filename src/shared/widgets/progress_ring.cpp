/*
 * Paints a full track circle with an arc on top and, for an unknown amount, turns that arc with a
 * looping animation. The setters store state and ask for a repaint, and paintEvent() draws from
 * that state and the animation's current value. updateSpin() is the one place that starts or stops
 * the animation, so whatever changes m_indeterminate or visibility has to call it.
 */
#include "shared/widgets/progress_ring.h"

#include <algorithm>

#include <QPainter>
#include <QVariantAnimation>

namespace wispline {

namespace {
// Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
constexpr int fullCircle = 360 * 16;
constexpr int twelveOClock = 90 * 16;
constexpr double spinningSpan = 0.25;
} // namespace

ProgressRing::ProgressRing(QWidget *parent)
    : QWidget(parent)
    , m_arc(Qt::blue)
    , m_track(Qt::gray)
    , m_spin(new QVariantAnimation(this))
{
    setFixedSize(defaultSide, defaultSide);
    setAttribute(Qt::WA_TranslucentBackground);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(spinPeriodMsec);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ProgressRing::setValue(double value)
{
    const double clamped = std::clamp(value, 0.0, 1.0);
    if (clamped == m_value)
        return;
    m_value = clamped;
    update();
}

void ProgressRing::setIndeterminate(bool indeterminate)
{
    if (indeterminate == m_indeterminate)
        return;
    m_indeterminate = indeterminate;
    updateSpin();
    update();
}

bool ProgressRing::isSpinning() const
{
    return m_spin->state() == QAbstractAnimation::Running;
}

void ProgressRing::setColors(const QColor &arc, const QColor &track)
{
    m_arc = arc;
    m_track = track;
    update();
}

void ProgressRing::updateSpin()
{
    // The clock runs only while someone can see it turn.
    if (m_indeterminate && isVisible())
        m_spin->start();
    else
        m_spin->stop();
}

void ProgressRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateSpin();
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    // Qt has already marked the widget hidden when this event arrives, so updateSpin() finds
    // isVisible() false and stops the clock.
    QWidget::hideEvent(event);
    updateSpin();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its line: with a stroke of 10 the circle is drawn 5 inside the edge, so a
    // side of 180 holds a circle of 170 and nothing is clipped.
    const qreal inset = defaultStroke / 2;
    const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);

    QPen track(m_track, defaultStroke);
    painter.setPen(track);
    painter.drawEllipse(circle);

    QPen arc(m_arc, defaultStroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    if (m_indeterminate) {
        const double turn = m_spin->currentValue().toDouble();
        // Angles fall as the arc goes clockwise: at turn 0.25 it starts at 1440 - 1440 = 0, three
        // o'clock, and its span of -1440 ends at six.
        painter.drawArc(circle, twelveOClock - static_cast<int>(turn * fullCircle),
                        -static_cast<int>(spinningSpan * fullCircle));
    } else if (m_value > 0) {
        // Clockwise from twelve o'clock.
        painter.drawArc(circle, twelveOClock, -static_cast<int>(m_value * fullCircle));
    }
}

} // namespace wispline
