#pragma once

#include <QColor>

#include "shared/theme/app_theme.h"

class QWidget;

namespace wispline {

// Colour roles for what the style sheet does not cover, read for a position in the interface so
// that they follow the theme of the window holding that position (light when it has none).
class AppColors {
public:
    static QColor primary(const QWidget *position);
    static QColor surface(const QWidget *position);
    static QColor danger(const QWidget *position);
    static QColor success(const QWidget *position);
    static QColor textSecondary(const QWidget *position);

    // The brightness recorded on position->window() or, for a window of its own such as a dialog, on
    // the window it belongs to; light for none or a null position.
    static Brightness brightnessAt(const QWidget *position);
    // Records the brightness on the top-level widget (ThemeApplier does this on every change).
    static void markWindow(QWidget *window, Brightness brightness);
    // The whole theme of that position, for the colours without a role here.
    static const Theme &themeAt(const QWidget *position);
};

// `color` as a style-sheet value, "rgba(r, g, b, a)", with `alpha` (0 to 255) as its opacity.
QString cssRgba(const QColor &color, int alpha);

} // namespace wispline
