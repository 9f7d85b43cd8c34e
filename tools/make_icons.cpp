// wispline-make-icons OUTDIR: paints the application mark and writes the committed icon assets
// under OUTDIR (normally the repository's assets/ folder):
//   icons/hicolor/<n>x<n>/apps/wispline.png for each size, icons/hicolor/scalable/apps/wispline.svg,
//   tray/tray_icon.ico holding every size as a PNG entry.
// The mark: a white feather crossing a white line on the app blue. One geometry feeds both the
// painter and the SVG, so the raster and scalable icons cannot drift apart.
#include <algorithm>
#include <cstdio>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QtEndian>

namespace {

constexpr int sizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr double canvas = 256.0; // the geometry below is in these units
constexpr QRgb appBlue = 0xFF4F8EF7;
// Strokes thinner than this many device pixels vanish into the antialiasing at small sizes.
constexpr double minStrokePixels = 1.4;
// The feather's spine is a detail; below this size it only muddies the shape.
constexpr int minSizeForSpine = 32;

struct Stroke {
    double x1, y1, x2, y2, width;
};

// Background: a rounded square.
constexpr double cornerRadius = 58;
// The line the feather crosses (a wire, the LAN).
constexpr Stroke line{40, 168, 216, 168, 16};
// The feather's quill below the vane.
constexpr Stroke quill{58, 214, 92, 180, 13};
// Outline in the background colour that cuts the line where the feather passes over it.
constexpr double gapWidth = 14;

QPainterPath featherVane()
{
    QPainterPath p;
    p.moveTo(204, 44);                      // tip
    p.cubicTo(128, 58, 76, 118, 88, 186);   // upper edge down to the base
    p.cubicTo(150, 190, 200, 124, 204, 44); // lower edge back up to the tip
    p.closeSubpath();
    return p;
}

QPainterPath featherSpine()
{
    QPainterPath p;
    p.moveTo(96, 178);
    p.cubicTo(130, 140, 168, 98, 198, 54);
    return p;
}

double strokeWidth(double width, double scale)
{
    return std::max(width * scale, minStrokePixels) / scale;
}

QImage paint(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = size / canvas;
    p.scale(scale, scale);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(appBlue));
    p.drawRoundedRect(QRectF(0, 0, canvas, canvas), cornerRadius, cornerRadius);

    const auto drawStroke = [&](const Stroke &s, const QColor &colour) {
        p.setPen(QPen(colour, strokeWidth(s.width, scale), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s.x1, s.y1), QPointF(s.x2, s.y2));
    };
    drawStroke(line, Qt::white);

    const QPainterPath vane = featherVane();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor::fromRgb(appBlue), strokeWidth(gapWidth, scale), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(vane);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(vane);
    drawStroke(quill, Qt::white);

    if (size >= minSizeForSpine) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgb(appBlue), strokeWidth(6, scale), Qt::SolidLine, Qt::RoundCap));
        p.drawPath(featherSpine());
    }
    p.end();
    return image;
}

QString svgPath(const QPainterPath &path)
{
    QString d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo())
            d += QStringLiteral("M%1 %2").arg(e.x).arg(e.y);
        else if (e.isLineTo())
            d += QStringLiteral("L%1 %2").arg(e.x).arg(e.y);
        else if (e.isCurveTo()) {
            const auto c2 = path.elementAt(i + 1);
            const auto end = path.elementAt(i + 2);
            d += QStringLiteral("C%1 %2 %3 %4 %5 %6").arg(e.x).arg(e.y).arg(c2.x).arg(c2.y).arg(end.x).arg(end.y);
            i += 2;
        }
    }
    return d + QStringLiteral("Z");
}

QByteArray svg()
{
    const QString blue = QColor::fromRgb(appBlue).name();
    const auto lineSvg = [](const Stroke &s, const QString &colour) {
        return QStringLiteral("  <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\" stroke-width=\"%6\" "
                              "stroke-linecap=\"round\"/>\n")
            .arg(s.x1)
            .arg(s.y1)
            .arg(s.x2)
            .arg(s.y2)
            .arg(colour)
            .arg(s.width);
    };
    QString spine = svgPath(featherSpine());
    spine.chop(1); // an open curve, not a closed shape
    QString out = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                                 "viewBox=\"0 0 256 256\">\n");
    out += QStringLiteral("  <rect width=\"256\" height=\"256\" rx=\"%1\" fill=\"%2\"/>\n").arg(cornerRadius).arg(blue);
    out += lineSvg(line, QStringLiteral("#ffffff"));
    out += QStringLiteral("  <path d=\"%1\" fill=\"#ffffff\" stroke=\"%2\" stroke-width=\"%3\" "
                          "stroke-linejoin=\"round\" paint-order=\"stroke\"/>\n")
               .arg(svgPath(featherVane()), blue)
               .arg(gapWidth);
    out += lineSvg(quill, QStringLiteral("#ffffff"));
    out +=
        QStringLiteral("  <path d=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"6\" stroke-linecap=\"round\"/>\n")
            .arg(spine, blue);
    out += QStringLiteral("</svg>\n");
    return out.toUtf8();
}

// An .ico whose entries are PNG streams (read by Windows since Vista and by Qt's ico reader).
QByteArray ico(const QList<QByteArray> &pngs, const QList<int> &entrySizes)
{
    QByteArray out;
    const auto put16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    const auto put32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    constexpr int headerBytes = 6;
    constexpr int entryBytes = 16;
    put16(0);                    // reserved
    put16(1);                    // type: icon
    put16(quint16(pngs.size())); // count
    quint32 offset = headerBytes + entryBytes * pngs.size();
    for (int i = 0; i < pngs.size(); ++i) {
        const int s = entrySizes[i];
        out.append(char(s >= 256 ? 0 : s)); // 0 stands for 256
        out.append(char(s >= 256 ? 0 : s));
        out.append(char(0)); // no palette
        out.append(char(0)); // reserved
        put16(1);            // colour planes
        put16(32);           // bits per pixel
        put32(quint32(pngs[i].size()));
        put32(offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray &png : pngs)
        out += png;
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wispline-make-icons OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QList<QByteArray> pngs;
    QList<int> entrySizes;
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!paint(size).save(&buffer, "PNG"))
            return 1;
        const QString dir = QStringLiteral("%1/icons/hicolor/%2x%2/apps").arg(outDir).arg(size);
        if (!writeFile(dir + QStringLiteral("/wispline.png"), png))
            return 1;
        pngs.append(png);
        entrySizes.append(size);
    }
    if (!writeFile(outDir + QStringLiteral("/icons/hicolor/scalable/apps/wispline.svg"), svg()))
        return 1;
    if (!writeFile(outDir + QStringLiteral("/tray/tray_icon.ico"), ico(pngs, entrySizes)))
        return 1;
    return 0;
}
