/*
 * Draws the radar as a function of canvas size, clock value and device count: paintEvent() hands
 * these to paint(), which gets positions and opacities from shapes() and then draws them. The
 * looping animation supplies the clock value and asks for a repaint as it changes. setScanning()
 * runs or pauses it, while setDeviceCount() changes the dots without touching the clock.
 */
#include "shared/widgets/radar_widget.h"

#include <array>
#include <cmath>

#include <QPainter>
#include <QVariantAnimation>

namespace wispline {

namespace {
constexpr std::array<qreal, 4> ringMaxRadii{80, 130, 180, 240};
constexpr std::array<qreal, 4> ringPhases{0, 0.25, 0.5, 0.75};
// Dots lie at 60, 110 and 160 from the centre, to the right and left by turns; six places in all.
constexpr qreal dotBaseDistance = 60;
constexpr qreal dotDistanceStep = 50;
constexpr int dotDistances = 3;
} // namespace

RadarWidget::RadarWidget(QWidget *parent)
    : QWidget(parent)
    , m_clock(new QVariantAnimation(this))
{
    m_clock->setStartValue(0.0);
    m_clock->setEndValue(1.0);
    m_clock->setDuration(periodMsec);
    m_clock->setLoopCount(-1); // from 0 to 1 and again from 0, never backwards
    connect(m_clock, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The picture says nothing a screen reader needs beyond the page's status line.
    setFocusPolicy(Qt::NoFocus);
}

void RadarWidget::setDeviceCount(int count)
{
    if (count == m_deviceCount)
        return;
    m_deviceCount = count;
    update();
}

void RadarWidget::setScanning(bool scanning)
{
    m_scanning = scanning;
    if (scanning && m_clock->state() != QAbstractAnimation::Running) {
        // Resume from where it froze.
        if (m_clock->state() == QAbstractAnimation::Paused)
            m_clock->resume();
        else
            m_clock->start();
    } else if (!scanning && m_clock->state() == QAbstractAnimation::Running) {
        // Paused, not stopped: clockValue() returns 0 for a stopped clock, which would make the
        // picture jump.
        m_clock->pause();
    }
}

bool RadarWidget::isClockRunning() const
{
    return m_clock->state() == QAbstractAnimation::Running;
}

qreal RadarWidget::clockValue() const
{
    return m_clock->state() == QAbstractAnimation::Stopped ? 0.0 : m_clock->currentValue().toReal();
}

RadarWidget::Shapes RadarWidget::shapes(QSizeF size, qreal t, int count)
{
    Shapes result;
    result.centre = QPointF(size.width() / 2, size.height() / 2);
    const qreal maxRadius = size.width() / 2;
    for (std::size_t i = 0; i < ringMaxRadii.size(); ++i) {
        // fmod keeps the sign of its first operand, so a ring whose phase is still ahead comes out
        // negative: t 0.1 with phase 0.25 gives -0.15, moved up to 0.85, for a radius of 130 *
        // 0.85 = 110.5 and an opacity of 0.3 * 0.15 = 0.045.
        qreal p = std::fmod(t - ringPhases[i], 1.0);
        if (p < 0)
            p += 1.0;
        // A canvas 300 wide stops rings at 150, so the last one, due to reach 240, waits there and
        // goes on fading.
        const qreal radius = std::clamp(ringMaxRadii[i] * p, 0.0, maxRadius);
        const qreal opacity = maxRingOpacity * std::clamp(1.0 - p, 0.0, 1.0);
        result.rings.append({radius, opacity});
    }
    for (int i = 0; i < count; ++i) {
        // Device 1 has k 1 and d 110, so it sits at (-77, -55) from the centre. The side repeats
        // after 2 and the distance after 3, so device 6 lands on device 0.
        const int k = i % dotDistances;
        const qreal d = dotBaseDistance + dotDistanceStep * k;
        const qreal dx = (i % 2 == 0 ? 0.7 : -0.7) * d;
        const qreal dy = (k == 0 ? 0.5 : -0.5) * d;
        result.dots.append(result.centre + QPointF(dx, dy));
    }
    return result;
}

void RadarWidget::paint(QPainter &painter, QSizeF size, qreal t, int count)
{
    const Shapes frame = shapes(size, t, count);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Rings are outlines; a brush left in the painter by the caller would fill them.
    painter.setBrush(Qt::NoBrush);
    for (const Ring &ring : frame.rings) {
        QColor color = ringColor;
        color.setAlphaF(static_cast<float>(ring.opacity));
        painter.setPen(QPen(color, ringStroke));
        painter.drawEllipse(frame.centre, ring.radius, ring.radius);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(ringColor);
    painter.drawEllipse(frame.centre, centreRadius, centreRadius);
    painter.setBrush(dotColor);
    for (const QPointF &dot : frame.dots)
        painter.drawEllipse(dot, dotRadius, dotRadius);
    painter.restore();
}

void RadarWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, size(), clockValue(), m_deviceCount);
}

} // namespace wispline
