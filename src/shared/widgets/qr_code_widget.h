#pragma once

#include <optional>

#include <QWidget>

#include "core/utils/qr_code.h"

namespace wispline {

// Draws a QR code dark on white whatever the theme (cameras read that best), every module on
// whole pixels so it stays sharp at any size, with the quiet zone the standard asks for.
class QrCodeWidget final : public QWidget {
    Q_OBJECT
public:
    explicit QrCodeWidget(QWidget *parent = nullptr);

    void setText(const QByteArray &text);
    const std::optional<QrCode> &code() const { return m_code; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QrCode> m_code;
};

} // namespace wispline
