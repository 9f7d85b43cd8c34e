/*
 * Encodes text into a QR matrix and paints it as black squares on a white square; setText()
 * replaces the stored matrix, and paintEvent() works out the scale afresh, so a change of screen
 * ratio needs no stored state.
 */
#include "shared/widgets/qr_code_widget.h"

#include <cmath>

#include <QPainter>

namespace wispline {

QrCodeWidget::QrCodeWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("QrCode"));
    setFixedSize(sizeHint());
}

void QrCodeWidget::setText(const QByteArray &text)
{
    m_code = QrCode::encode(text);
    update();
}

QSize QrCodeWidget::sizeHint() const
{
    return {220, 220};
}

void QrCodeWidget::paintEvent(QPaintEvent *)
{
    if (!m_code)
        return;
    QPainter painter(this);
    const int modules = m_code->size() + 2 * QrCode::quietZoneModules;
    const qreal ratio = devicePixelRatioF();
    // Whole device pixels per module, the square centred in the widget.
    const int side = qMin(width(), height());
    // Rounded down to fit: 37 modules in a side of 220 at ratio 1.5 give 330 / 37 = 8 device
    // pixels, or 5.33 logical ones. The minimum of 1 keeps the modules from vanishing in a tiny
    // widget, where the code may run past the edge.
    const int pixelsPerModule = qMax(1, static_cast<int>(side * ratio) / modules);
    const qreal module = pixelsPerModule / ratio;
    const qreal drawn = module * modules;
    // The corner is rounded to a device pixel too, or module edges would fall between pixels and
    // blur.
    const QPointF origin(std::floor((width() - drawn) / 2 * ratio) / ratio, std::floor((height() - drawn) / 2 * ratio) / ratio);
    painter.fillRect(QRectF(origin, QSizeF(drawn, drawn)), Qt::white);
    for (int y = 0; y < m_code->size(); ++y) {
        for (int x = 0; x < m_code->size(); ++x) {
            if (m_code->isDark(x, y))
                painter.fillRect(QRectF(origin.x() + (x + QrCode::quietZoneModules) * module,
                                        origin.y() + (y + QrCode::quietZoneModules) * module, module, module),
                                 Qt::black);
        }
    }
}

} // namespace wispline
