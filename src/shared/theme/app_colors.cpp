#include "shared/theme/app_colors.h"

#include <QVariant>
#include <QWidget>

namespace wispline {

namespace {

// Dynamic property on the top-level widget: "light" or "dark".
constexpr char brightnessProperty[] = "themeBrightness";

} // namespace

Brightness AppColors::brightnessAt(const QWidget *position)
{
    // A dialog or sheet that is a window of its own takes the look of the window it belongs to.
    for (const QWidget *window = position ? position->window() : nullptr; window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        const QVariant mark = window->property(brightnessProperty);
        // An unmarked window yields an invalid QVariant and the climb goes on; the first mark
        // found wins.
        if (mark.isValid())
            return mark.toString() == QLatin1String("dark") ? Brightness::dark : Brightness::light;
    }
    return Brightness::light;
}

void AppColors::markWindow(QWidget *window, Brightness brightness)
{
    // Any widget inside the window will do, since the mark goes on its top-level widget; null must
    // not be passed.
    window->window()->setProperty(brightnessProperty,
                                  brightness == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light"));
}

const Theme &AppColors::themeAt(const QWidget *position)
{
    return AppTheme::forBrightness(brightnessAt(position));
}

QColor AppColors::primary(const QWidget *position)
{
    return themeAt(position).primary;
}

QColor AppColors::surface(const QWidget *position)
{
    return themeAt(position).surface;
}

QColor AppColors::danger(const QWidget *position)
{
    return themeAt(position).error;
}

QColor AppColors::success(const QWidget *position)
{
    return themeAt(position).success;
}

QColor AppColors::textSecondary(const QWidget *position)
{
    return themeAt(position).textSecondary;
}

QString cssRgba(const QColor &color, int alpha)
{
    // The colour's own alpha is ignored: 0xFF34C759 with alpha 128 gives "rgba(52, 199, 89, 128)".
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

} // namespace wispline
