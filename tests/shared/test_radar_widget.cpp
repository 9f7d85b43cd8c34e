// The radar's frame: ring radii and fading, the centre, the device dots on their six places, as
// computed and as painted; and its clock, which freezes when scanning stops.
#include <QImage>
#include <QPainter>
#include <QTest>

#include "shared/widgets/radar_widget.h"

using namespace wispline;

namespace {
const QSizeF kCanvas(300, 280);

QImage painted(qreal t, int count)
{
    QImage image(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    RadarWidget::paint(painter, kCanvas, t, count);
    return image;
}
} // namespace

class TestRadarWidget final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ringsGrowFromTheCentreAndFade_data()
    {
        QTest::addColumn<qreal>("t");
        QTest::addColumn<QList<qreal>>("radii");
        QTest::addColumn<QList<qreal>>("opacities");
        // p per ring = t - 0, 0.25, 0.5, 0.75 (mod 1); radius = max * p, at most W/2 = 150.
        QTest::newRow("t 0 (a radar that never scanned)")
            << 0.0 << QList<qreal>{0, 97.5, 90, 60} << QList<qreal>{0.3, 0.075, 0.15, 0.225};
        QTest::newRow("t 0.5") << 0.5 << QList<qreal>{40, 130 * 0.25, 0, 150}
                               << QList<qreal>{0.15, 0.225, 0.3, 0.075};
        QTest::newRow("t 0.9") << 0.9 << QList<qreal>{72, 84.5, 72, 36}
                               << QList<qreal>{0.03, 0.105, 0.18, 0.255};
    }
    void ringsGrowFromTheCentreAndFade()
    {
        QFETCH(qreal, t);
        QFETCH(QList<qreal>, radii);
        QFETCH(QList<qreal>, opacities);
        const RadarWidget::Shapes frame = RadarWidget::shapes(kCanvas, t, 0);
        QCOMPARE(frame.centre, QPointF(150, 140));
        QCOMPARE(frame.rings.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(qFuzzyCompare(1 + frame.rings[i].radius, 1 + radii[i]), qPrintable(QString::number(i)));
            QVERIFY2(qFuzzyCompare(1 + frame.rings[i].opacity, 1 + opacities[i]), qPrintable(QString::number(i)));
        }
        QVERIFY(frame.dots.isEmpty());
    }

    void dotsTakeSixPlaces_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("seven") << 7;
    }
    void dotsTakeSixPlaces()
    {
        QFETCH(int, count);
        const QList<QPointF> places{{150 + 42, 140 + 30},  {150 - 77, 140 - 55}, {150 + 112, 140 - 80},
                                    {150 - 42, 140 + 30},  {150 + 77, 140 - 55}, {150 - 112, 140 - 80}};
        const RadarWidget::Shapes frame = RadarWidget::shapes(kCanvas, 0.3, count);
        QCOMPARE(frame.dots.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(frame.dots[i], places[i % 6]);

        // As painted: the dot colour at each place, and nowhere else that a dot could be.
        const QImage image = painted(0.3, count);
        for (int i = 0; i < 6; ++i) {
            const QColor at = image.pixelColor(places[i].toPoint());
            QCOMPARE(at == RadarWidget::dotColor, i < count);
        }
        QCOMPARE(image.pixelColor(150, 140), RadarWidget::ringColor); // the centre, opaque
    }

    void paintedRingSitsOnItsRadius()
    {
        // At t 0 the first ring has radius 0 and the third is held at W/2; at t 0.5 the first
        // ring lies at radius 40 with opacity 0.15.
        const QImage image = painted(0.5, 0);
        const QColor onRing = image.pixelColor(150 + 40, 140);
        const QColor inside = image.pixelColor(150 + 25, 140);
        QVERIFY(onRing.blue() > onRing.red());
        QCOMPARE(inside, QColor(Qt::white));
    }

    void clockRunsWhileScanningAndFreezesOtherwise()
    {
        RadarWidget radar;
        QVERIFY(!radar.isClockRunning());
        QCOMPARE(radar.clockValue(), 0.0); // never started: the rings at t 0
        radar.setScanning(true);
        QVERIFY(radar.isClockRunning());
        QTRY_VERIFY(radar.clockValue() > 0.05);
        radar.setScanning(false);
        QVERIFY(!radar.isClockRunning());
        const qreal frozen = radar.clockValue();
        QVERIFY(frozen > 0);
        radar.setScanning(true);
        QVERIFY(radar.isClockRunning());
        QTRY_VERIFY(radar.clockValue() != frozen);
    }
};

QTEST_MAIN(TestRadarWidget)
#include "test_radar_widget.moc"
