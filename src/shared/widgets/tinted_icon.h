#pragma once

#include <functional>

#include <QWidget>

#include "shared/theme/app_colors.h"
#include "shared/widgets/app_icons.h"

namespace wispline {

// An icon in one of the theme's colours on a faint square or disc of the same colour: a file's
// type, a device, an outcome. It reads the colour when it paints, so it follows the look when the
// theme changes without a style sheet of its own.
class TintedIcon final : public QWidget {
    Q_OBJECT
public:
    // Reads a colour of the current look for a position: &AppColors::primary and the like.
    using ColorSource = std::function<QColor(const QWidget *position)>;

    static constexpr int faintAlpha = 26; // about 10 %

    // A `side` square holding an `iconSide` icon; `cornerRadius` of side / 2 makes a disc.
    TintedIcon(AppIcon icon, ColorSource color, int side, int iconSide, int cornerRadius, QWidget *parent);

    void setIcon(AppIcon icon);
    void setColorSource(ColorSource color);
    // How strong the background is, 0 to 255.
    void setTintAlpha(int alpha);
    AppIcon icon() const { return m_icon; }
    // The colour it is drawn in now.
    QColor color() const { return m_color(this); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    AppIcon m_icon;
    ColorSource m_color;
    int m_side;
    int m_iconSide;
    int m_cornerRadius;
    int m_tintAlpha = faintAlpha;
};

} // namespace wispline
