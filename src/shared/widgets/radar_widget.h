#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace wispline {

// The scanning radar: rings that grow from the centre and fade, a quarter of a cycle apart, on a
// 1200 ms repeating clock, and one dot per device found. A cleared scanning flag freezes the
// picture where it is; a radar that never scanned shows the clock at 0.
class RadarWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int periodMsec = 1200;
    static constexpr int preferredSide = 300;
    static constexpr qreal centreRadius = 8;
    static constexpr qreal dotRadius = 6;
    static constexpr qreal ringStroke = 2;
    static constexpr qreal maxRingOpacity = 0.3;
    static inline const QColor ringColor{0x4F, 0x8E, 0xF7};
    static inline const QColor dotColor{0x34, 0xC7, 0x59};

    struct Ring {
        qreal radius;
        qreal opacity;
    };
    // What one frame shows, in the widget's coordinates.
    struct Shapes {
        QPointF centre;
        QList<Ring> rings;
        QList<QPointF> dots;
    };

    explicit RadarWidget(QWidget *parent = nullptr);

    // The painter's inputs: only the number of devices matters.
    void setDeviceCount(int count);
    void setScanning(bool scanning);
    int deviceCount() const { return m_deviceCount; }
    bool isScanning() const { return m_scanning; }
    bool isClockRunning() const;
    // The sweep position, 0 to 1.
    qreal clockValue() const;

    // The frame for a canvas of `size` at sweep value `t` with `count` devices.
    static Shapes shapes(QSizeF size, qreal t, int count);
    static void paint(QPainter &painter, QSizeF size, qreal t, int count);

    QSize sizeHint() const override { return {preferredSide, preferredSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_clock;
    int m_deviceCount = 0;
    bool m_scanning = false;
};

} // namespace wispline
