/*
 * Draws the app's icons from coordinates in code instead of image files. AppIcons::icon() wraps an
 * icon's name and colour in a PathIconEngine, which QIcon calls whenever it needs the icon painted
 * or as a pixmap. The engine gets the outline from AppIcons::path() and asks AppIcons::filled()
 * whether to fill it, then scales the 24-unit grid to the requested size. Paths are built anew for
 * each painting, so no state is shared between icons.
 */
#include "shared/widgets/app_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QtMath>

namespace wispline {

namespace {

constexpr qreal grid = 24.0;
constexpr qreal strokeWidth = 2.0;
// Out of 255, so a disabled icon is about 39 percent opaque.
constexpr int disabledAlpha = 100;
constexpr int gearTeeth = 8;

// Adds one open line as a new subpath, so it isn't joined to what the path already holds. The list
// needs at least one point, because the first is read unconditionally.
void polyline(QPainterPath &path, std::initializer_list<QPointF> points)
{
    auto it = points.begin();
    path.moveTo(*it);
    for (++it; it != points.end(); ++it)
        path.lineTo(*it);
}

// Walks round the centre and adds four corners per tooth: inner, outer, outer, inner. With 8 teeth
// the step is 45 degrees, so the first tooth has corners at -16.5, -9, 9 and 16.5 degrees. The
// next begins at 28.5, which leaves a 12 degree valley between them.
QPainterPath gearPath()
{
    QPainterPath path;
    const QPointF centre(12, 12);
    const qreal outer = 10.0;
    const qreal inner = 7.5;
    const qreal step = 360.0 / gearTeeth;
    QPolygonF outline;
    for (int k = 0; k < gearTeeth; ++k) {
        const qreal a = k * step;
        for (const auto &[radius, angle] : {std::pair{inner, a - step / 2 + 6}, std::pair{outer, a - 9.0},
                                            std::pair{outer, a + 9.0}, std::pair{inner, a + step / 2 - 6}}) {
            const qreal rad = qDegreesToRadians(angle);
            outline << centre + QPointF(radius * qCos(rad), radius * qSin(rad));
        }
    }
    // addPolygon() doesn't close the outline, so the first point is repeated to draw the last
    // edge.
    outline << outline.first();
    path.addPolygon(outline);
    path.addEllipse(centre, 3, 3);
    return path;
}

QPainterPath refreshPath()
{
    QPainterPath path;
    const QRectF circle(5, 5, 14, 14);
    // Qt measures arc angles counter-clockwise from three o'clock. The arc starts at 60 degrees,
    // near (15.5, 5.9), and sweeps 300 degrees to end at (19, 12), leaving the gap at the upper
    // right.
    path.arcMoveTo(circle, 60);
    path.arcTo(circle, 60, 300);
    // Arrowhead at the arc's start, pointing along it.
    polyline(path, {{16.5, 2.5}, {15.5, 6.9}, {20, 7.5}});
    return path;
}

// Draws the path of one icon, scaled from the 24 x 24 grid to the requested rectangle.
class PathIconEngine final : public QIconEngine {
public:
    PathIconEngine(AppIcon which, const QColor &color)
        : m_which(which)
        , m_color(color)
    {
    }

    // Fits the square grid into the rectangle and centres it. A 48 x 24 rectangle gives side 24,
    // an offset of 12 to the right and scale 1. The pen is scaled too, so a 48 pixel icon gets a
    // stroke 4 pixels wide. Modes other than Disabled look the same, and the on/off state is
    // ignored.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = m_color;
        // Replaces the alpha of the given colour rather than multiplying it.
        if (mode == QIcon::Disabled)
            color.setAlpha(disabledAlpha);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / grid, side / grid);
        QPen pen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(AppIcons::filled(m_which) ? QBrush(color) : QBrush(Qt::NoBrush));
        painter->drawPath(AppIcons::path(m_which));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new QPixmap has undefined content, so it must be cleared before the icon is drawn over
        // it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // QIcon needs a separate engine when a shared icon is detached. The name and colour are the
    // whole state.
    QIconEngine *clone() const override { return new PathIconEngine(m_which, m_color); }

private:
    AppIcon m_which;
    QColor m_color;
};

} // namespace

bool AppIcons::filled(AppIcon which)
{
    return which == AppIcon::send;
}

QPainterPath AppIcons::path(AppIcon which)
{
    QPainterPath path;
    // Each enumerator has its own case and there is no default, so a compiler can warn when a new
    // icon is left out. closeSubpath() closes just the latest subpath, so it must come before the
    // next polyline() call.
    switch (which) {
    case AppIcon::back:
        polyline(path, {{20, 12}, {4, 12}});
        polyline(path, {{11, 5}, {4, 12}, {11, 19}});
        break;
    case AppIcon::chevron:
        polyline(path, {{9, 5}, {16, 12}, {9, 19}});
        break;
    case AppIcon::close:
        polyline(path, {{6, 6}, {18, 18}});
        polyline(path, {{18, 6}, {6, 18}});
        break;
    case AppIcon::gear:
        return gearPath();
    case AppIcon::refresh:
        return refreshPath();
    case AppIcon::bin:
        polyline(path, {{4, 7}, {20, 7}});
        polyline(path, {{9, 7}, {9, 4}, {15, 4}, {15, 7}});
        polyline(path, {{6, 7}, {7, 20}, {17, 20}, {18, 7}});
        polyline(path, {{10, 11}, {10, 16.5}});
        polyline(path, {{14, 11}, {14, 16.5}});
        break;
    case AppIcon::folder:
        polyline(path, {{3, 6}, {9, 6}, {11, 8.5}, {21, 8.5}, {21, 19}, {3, 19}});
        path.closeSubpath();
        break;
    case AppIcon::download:
        polyline(path, {{12, 3}, {12, 15}});
        polyline(path, {{7, 10}, {12, 15}, {17, 10}});
        polyline(path, {{4, 20}, {20, 20}});
        break;
    case AppIcon::send:
        polyline(path, {{3, 11}, {21, 3}, {13, 21}, {11, 13}});
        path.closeSubpath();
        break;
    case AppIcon::lock:
        path.addRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        path.moveTo(8, 11);
        // arcTo() first draws a line from (8, 11) to the arc's start at (8, 8). The negative sweep
        // then goes clockwise over the top at y 3.5.
        path.arcTo(QRectF(8, 3.5, 8, 9), 180, -180);
        break;
    case AppIcon::minimize:
        path.addRoundedRect(QRectF(3, 4, 18, 16), 2, 2);
        polyline(path, {{8, 15}, {16, 15}});
        break;
    case AppIcon::palette:
        path.addEllipse(QPointF(12, 12), 9, 9);
        path.addEllipse(QPointF(8, 9), 1.2, 1.2);
        path.addEllipse(QPointF(12, 7), 1.2, 1.2);
        path.addEllipse(QPointF(16, 9), 1.2, 1.2);
        path.addEllipse(QPointF(14.5, 15.5), 2, 2);
        break;
    case AppIcon::shield:
        polyline(path, {{12, 3}, {19, 6}, {19, 11}});
        // The curves continue from (19, 11) through the tip at (12, 21) to (5, 11). The next line
        // starts exactly there, so the outline looks closed although it has two subpaths.
        path.cubicTo(19, 16, 16, 19.5, 12, 21);
        path.cubicTo(8, 19.5, 5, 16, 5, 11);
        polyline(path, {{5, 11}, {5, 6}, {12, 3}});
        polyline(path, {{9, 12}, {11.5, 14.5}, {15.5, 10}});
        break;
    case AppIcon::info:
        path.addEllipse(QPointF(12, 12), 9, 9);
        polyline(path, {{12, 11}, {12, 17}});
        polyline(path, {{12, 7.5}, {12, 7.6}});
        break;
    case AppIcon::phone:
        path.addRoundedRect(QRectF(7, 2.5, 10, 19), 2, 2);
        polyline(path, {{11, 18}, {13, 18}});
        break;
    case AppIcon::computer:
        path.addRoundedRect(QRectF(3, 4, 18, 12), 1.5, 1.5);
        polyline(path, {{12, 16}, {12, 19.5}});
        polyline(path, {{8, 20}, {16, 20}});
        break;
    case AppIcon::plus:
        polyline(path, {{12, 5}, {12, 19}});
        polyline(path, {{5, 12}, {19, 12}});
        break;
    case AppIcon::check:
        polyline(path, {{5, 12.5}, {10, 17.5}, {19, 7}});
        break;
    case AppIcon::globe:
        path.addEllipse(QPointF(12, 12), 9, 9);
        path.addEllipse(QPointF(12, 12), 4, 9);
        polyline(path, {{3, 12}, {21, 12}});
        break;
    case AppIcon::devices:
        path.addRoundedRect(QRectF(2, 4, 14, 10), 1.5, 1.5);
        polyline(path, {{5, 18}, {12, 18}});
        path.addRoundedRect(QRectF(15, 8, 7, 12), 1.5, 1.5);
        break;
    case AppIcon::file:
    case AppIcon::image:
    case AppIcon::video:
    case AppIcon::audio:
    case AppIcon::document:
    case AppIcon::archive:
        // A page with a folded corner and a mark saying what is inside.
        polyline(path, {{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}});
        path.closeSubpath();
        polyline(path, {{14, 3}, {14, 8}, {19, 8}});
        // AppIcon::file matches none of these branches and stays a blank page.
        if (which == AppIcon::image) {
            polyline(path, {{8, 18}, {11, 14}, {13, 16}, {15, 13}, {17, 18}});
        } else if (which == AppIcon::video) {
            polyline(path, {{10, 12}, {15, 15}, {10, 18}});
            path.closeSubpath();
        } else if (which == AppIcon::audio) {
            polyline(path, {{12, 18}, {12, 11}, {16, 10}});
            path.addEllipse(QPointF(10.5, 18), 1.5, 1.5);
        } else if (which == AppIcon::document) {
            polyline(path, {{9, 12}, {16, 12}});
            polyline(path, {{9, 15}, {16, 15}});
            polyline(path, {{9, 18}, {13, 18}});
        } else if (which == AppIcon::archive) {
            polyline(path, {{11, 5}, {11, 7}});
            polyline(path, {{11, 9}, {11, 11}});
            path.addRect(QRectF(10, 13, 3, 4));
        }
        break;
    case AppIcon::warning:
        polyline(path, {{12, 3}, {22, 20}, {2, 20}});
        path.closeSubpath();
        polyline(path, {{12, 9}, {12, 14}});
        polyline(path, {{12, 17}, {12, 17.2}});
        break;
    case AppIcon::error:
        path.addEllipse(QPointF(12, 12), 9, 9);
        polyline(path, {{12, 7.5}, {12, 13}});
        polyline(path, {{12, 16.3}, {12, 16.5}});
        break;
    case AppIcon::openInNew:
        polyline(path, {{11, 5}, {5, 5}, {5, 19}, {19, 19}, {19, 13}});
        polyline(path, {{14, 4}, {20, 4}, {20, 10}});
        polyline(path, {{20, 4}, {11, 13}});
        break;
    }
    return path;
}

QIcon AppIcons::icon(AppIcon which, const QColor &color)
{
    // QIcon takes ownership of the engine.
    return QIcon(new PathIconEngine(which, color));
}

} // namespace wispline
