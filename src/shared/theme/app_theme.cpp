#include "shared/theme/app_theme.h"

#include "shared/theme/app_colors.h"

namespace wispline {

namespace {

constexpr QRgb primaryRgb = 0xFF4F8EF7;
constexpr QRgb secondaryRgb = 0xFF34C759;
constexpr QRgb errorRgb = 0xFFFF3B30;
constexpr QRgb textSecondaryRgb = 0xFF8E8E93;
constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb black = 0xFF000000;
constexpr QRgb nearBlack = 0xFF1C1C1E;
constexpr QRgb nearWhite = 0xFFF5F5F7;
constexpr QRgb successDeepRgb = 0xFF30D158;
constexpr QRgb primaryDeepRgb = 0xFF0A84FF;

// Size in points and weight on the 100 to 900 scale, which QFont::Weight and the style sheet's
// font-weight both understand.
struct TextStyleMetrics {
    int pointSize;
    int weight;
};

TextStyleMetrics metricsOf(TextStyle style)
{
    switch (style) {
    case TextStyle::displayMedium:
        return {32, 700};
    case TextStyle::headlineMedium:
        return {24, 700};
    case TextStyle::titleMedium:
        return {16, 500};
    case TextStyle::bodyMedium:
        return {14, 400};
    case TextStyle::bodySmall:
        return {12, 400};
    }
    // Reached only by a value outside the enumerators, which gets the bodyMedium metrics. With no
    // default label in the switch, compilers can warn when a new style has no case.
    return {14, 400};
}

QString css(const QColor &color)
{
    // Keeps the colour's own opacity, so the opaque primary becomes "rgba(79, 142, 247, 255)" and
    // a tint from withAlpha() stays translucent.
    return cssRgba(color, color.alpha());
}

QColor withAlpha(QColor color, int alpha)
{
    // Works on a copy taken by value, so the theme field passed in keeps its opacity.
    color.setAlpha(alpha);
    return color;
}

// Opaque blend of `over` on `base`, for hover tints that must not let the page show through.
QColor blend(const QColor &base, const QColor &over, double amount)
{
    // Moves each channel from base towards over by the given share: 0 returns base, 1 returns
    // over, and values outside that range could leave what fromRgbF() accepts. The alpha argument
    // is omitted and defaults to 1.0, which makes the result opaque. For example, primary (79,
    // 142, 247) blended 0.12 towards white has red 79 + 176 * 0.12, about 100, and comes out as
    // (100, 156, 248).
    return QColor::fromRgbF(base.redF() + (over.redF() - base.redF()) * amount,
                            base.greenF() + (over.greenF() - base.greenF()) * amount,
                            base.blueF() + (over.blueF() - base.blueF()) * amount);
}

// The name ends up in the selector QLabel[textStyle="..."], so a label is styled only when its
// textStyle property holds exactly this string. Renaming one here means changing the labels that
// set it.
QString textStyleName(TextStyle style)
{
    switch (style) {
    case TextStyle::displayMedium:
        return QStringLiteral("displayMedium");
    case TextStyle::headlineMedium:
        return QStringLiteral("headlineMedium");
    case TextStyle::titleMedium:
        return QStringLiteral("titleMedium");
    case TextStyle::bodyMedium:
        return QStringLiteral("bodyMedium");
    case TextStyle::bodySmall:
        return QStringLiteral("bodySmall");
    }
    return {};
}

// Placeholders in braces are replaced by the theme's colours. Buttons and fields always carry a
// 2 px border, transparent until focused, so that the focus ring does not shift the layout; their
// padding is 2 px smaller to keep the label 14/32 (fields 14/16) from the outer edge.
const char *const styleTemplate = R"(
QMainWindow, QWidget#Page { background: {pageBackground}; }
QWidget#TitleBar { background: {titleBarBackground}; }
QLabel#TitleBarTitle { color: {titleBarForeground}; font-size: 17pt; font-weight: 700; }
QFrame#Card { background: {cardColor}; border: 2px solid transparent; border-radius: 16px; }
QFrame#Card[clickable="true"]:hover { background: {cardHover}; }
QFrame#Card[clickable="true"]:focus { border-color: {primary}; }
QPushButton {
    background: {primary}; color: #FFFFFF; border: 2px solid transparent; border-radius: 14px;
    padding: 12px 30px; font-size: 16pt; font-weight: 600;
}
QPushButton:hover { background: {primaryHover}; }
QPushButton:pressed { background: {primaryPressed}; }
QPushButton:focus { border-color: {onBackground}; }
QPushButton:disabled { background: {disabledFill}; color: {textSecondary}; }
QPushButton[danger="true"] { background: {error}; }
QPushButton[danger="true"]:disabled { background: {disabledFill}; }
QPushButton[outlined="true"] { background: transparent; color: {primary}; border: 1px solid {primary}; padding: 13px 31px; }
QPushButton[outlined="true"]:hover { background: {primaryTint}; }
QPushButton[outlined="true"]:focus { border: 2px solid {primary}; padding: 12px 30px; }
QPushButton[outlined="true"]:disabled { color: {textSecondary}; border-color: {textSecondary}; background: transparent; }
QPushButton[outlined="true"][danger="true"] { color: {error}; border-color: {error}; }
QPushButton[outlined="true"][danger="true"]:hover { background: {errorTint}; }
QPushButton[flat="true"] { background: transparent; color: {primary}; padding: 8px 12px; font-size: 14pt; font-weight: 500; }
QPushButton[flat="true"]:hover { background: {primaryTint}; }
QPushButton[flat="true"]:focus { border-color: {primary}; }
QPushButton[flat="true"]:disabled { color: {textSecondary}; background: transparent; }
QPushButton[flat="true"][danger="true"] { color: {error}; }
QToolButton { background: transparent; border: 2px solid transparent; border-radius: 10px; padding: 4px; }
QToolButton:hover { background: {foregroundTint}; }
QToolButton:focus { border-color: {primary}; }
QLineEdit, QTextEdit, QPlainTextEdit {
    background: {fieldFill}; color: {onSurface}; border: 2px solid transparent; border-radius: 12px;
    padding: 12px 14px; font-size: 14pt; selection-background-color: {primary}; selection-color: #FFFFFF;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border-color: {primary}; }
QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 12px; margin: 2px; }
QScrollBar::handle { background: {scrollHandle}; border-radius: 4px; }
QScrollBar::handle:vertical { min-height: 32px; }
QScrollBar::handle:horizontal { min-width: 32px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: {scrollHandleHover}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: transparent; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QLabel[secondary="true"] { color: {textSecondary}; }
QLabel#SettingsBadge { color: {textSecondary}; background: {textSecondaryTint}; border-radius: 8px; padding: 2px 8px; }
{textStyles}
QLabel[sectionHeader="true"] { color: {primary}; font-weight: 600; padding: 0 16px; }
QLabel[danger="true"] { color: {error}; }
QFrame#StatDivider { border: none; background: {divider}; max-height: 1px; min-height: 1px; }
QLabel#TransientMessage { background: {messageBackground}; color: {messageForeground}; border-radius: 10px; padding: 12px 16px; font-size: 14pt; }
QFrame#BottomSheetPanel { background: {surface}; border-top-left-radius: 16px; border-top-right-radius: 16px; }
QFrame#RoundedDialogPanel { background: {surface}; border-radius: 16px; }
QLabel#RoundedDialogTitle { color: {onSurface}; font-size: 17pt; font-weight: 700; }
QLabel#RoundedDialogMessage { color: {textSecondary}; font-size: 14pt; }
)";

} // namespace

QPalette Theme::palette() const
{
    const QColor secondaryText(textSecondaryRgb);
    QPalette p;
    // A colour set for one group does not carry over to the others, so all three are filled in.
    // Disabled differs only in WindowText, Text and ButtonText, which turn grey.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? secondaryText : onSurface;
        p.setColor(group, QPalette::Window, pageBackground);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, fieldFill);
        p.setColor(group, QPalette::AlternateBase, cardColor);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, secondaryText);
        // The style sheet paints QPushButton with primary instead; this role matters for what the
        // sheet leaves to the palette.
        p.setColor(group, QPalette::Button, cardColor);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, onError);
        p.setColor(group, QPalette::Highlight, primary);
        p.setColor(group, QPalette::HighlightedText, QColor(white));
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::LinkVisited, primary);
        p.setColor(group, QPalette::ToolTipBase, surface);
        // Uses onSurface rather than the group's text colour, so a tooltip stays readable in the
        // Disabled group too.
        p.setColor(group, QPalette::ToolTipText, onSurface);
        // lighter(120) multiplies the HSV value by 1.2. The light theme's surface is already white
        // and stays white, so Light and Midlight coincide there; in the dark theme the value goes
        // from 30 to about 36.
        p.setColor(group, QPalette::Light, surface.lighter(120));
        p.setColor(group, QPalette::Midlight, surface);
        p.setColor(group, QPalette::Mid, secondaryText);
        // darker(120) divides the HSV value by 1.2: the light page drops from 247 to about 205,
        // while the dark theme's black page stays black.
        p.setColor(group, QPalette::Dark, pageBackground.darker(120));
        p.setColor(group, QPalette::Shadow, QColor(black));
    }
    return p;
}

QFont Theme::font(TextStyle style) const
{
    const TextStyleMetrics metrics = metricsOf(style);
    // Starts from the application's default font, so the family follows the application and only
    // size and weight are set here.
    QFont f;
    f.setPointSize(metrics.pointSize);
    f.setWeight(QFont::Weight(metrics.weight));
    return f;
}

QColor Theme::textColor(TextStyle style) const
{
    // Small text is grey in both themes. The other styles get the same colours as onSurface, but
    // from the constants and not from the field, so a new onSurface must be matched here.
    if (style == TextStyle::bodySmall)
        return QColor(textSecondaryRgb);
    return brightness == Brightness::light ? QColor(nearBlack) : QColor(nearWhite);
}

QString Theme::styleSheet() const
{
    QString textStyles;
    for (const auto style : {TextStyle::displayMedium, TextStyle::headlineMedium, TextStyle::titleMedium,
                             TextStyle::bodyMedium, TextStyle::bodySmall}) {
        const TextStyleMetrics metrics = metricsOf(style);
        textStyles += QStringLiteral("QLabel[textStyle=\"%1\"] { font-size: %2pt; font-weight: %3; color: %4; }\n")
                          .arg(textStyleName(style))
                          .arg(metrics.pointSize)
                          .arg(metrics.weight)
                          .arg(css(textColor(style)));
    }
    const bool dark = brightness == Brightness::dark;
    const QList<std::pair<const char *, QString>> values = {
        {"{textStyles}", textStyles},
        {"{pageBackground}", css(pageBackground)},
        {"{titleBarBackground}", css(titleBarBackground)},
        {"{titleBarForeground}", css(titleBarForeground)},
        {"{cardColor}", css(cardColor)},
        {"{cardHover}", css(blend(cardColor, primary, 0.06))},
        {"{primaryHover}", css(blend(primary, QColor(white), 0.12))},
        {"{primaryPressed}", css(blend(primary, QColor(black), 0.12))},
        // Grey, not a paler blue: a button that does nothing must not look like one that does.
        {"{disabledFill}", css(blend(pageBackground, QColor(textSecondaryRgb), dark ? 0.30 : 0.22))},
        // Seen on the page in both looks: grey at more than half strength.
        {"{scrollHandle}", css(withAlpha(QColor(textSecondaryRgb), dark ? 170 : 140))},
        {"{scrollHandleHover}", css(withAlpha(QColor(textSecondaryRgb), 230))},
        {"{primaryTint}", css(withAlpha(primary, 26))},
        {"{errorTint}", css(withAlpha(error, 26))},
        {"{foregroundTint}", css(withAlpha(onSurface, 20))},
        {"{primary}", css(primary)},
        {"{error}", css(error)},
        {"{surface}", css(surface)},
        {"{onSurface}", css(onSurface)},
        {"{onBackground}", css(onBackground)},
        {"{fieldFill}", css(fieldFill)},
        {"{textSecondary}", css(QColor(textSecondaryRgb))},
        // As faint as a progress ring's track, in either look.
        {"{divider}", css(withAlpha(QColor(textSecondaryRgb), 51))},
        {"{textSecondaryTint}", css(withAlpha(QColor(textSecondaryRgb), 46))},
        // The message stands out from the page: dark on light pages, light on dark ones.
        {"{messageBackground}", css(dark ? QColor(nearWhite) : QColor(0xFF323232))},
        {"{messageForeground}", css(dark ? QColor(nearBlack) : QColor(white))},
    };
    QString sheet = QString::fromUtf8(styleTemplate);
    for (const auto &[key, value] : values)
        sheet.replace(QLatin1String(key), value);
    return sheet;
}

Theme AppTheme::lightTheme()
{
    Theme t{};
    t.brightness = Brightness::light;
    t.primary = QColor(primaryRgb);
    t.onPrimary = QColor(white);
    t.secondary = QColor(secondaryRgb);
    t.onSecondary = QColor(black);
    t.error = QColor(errorRgb);
    t.onError = QColor(white);
    t.surface = QColor(white);
    t.onSurface = QColor(nearBlack);
    t.background = QColor(white);
    t.onBackground = QColor(black);
    t.pageBackground = QColor(nearWhite);
    t.titleBarBackground = QColor(nearWhite);
    t.titleBarForeground = QColor(nearBlack);
    t.cardColor = QColor(white);
    t.fieldFill = QColor(white);
    t.success = QColor(secondaryRgb);
    t.textSecondary = QColor(textSecondaryRgb);
    t.successDeep = QColor(successDeepRgb);
    t.primaryDeep = QColor(primaryDeepRgb);
    return t;
}

Theme AppTheme::darkTheme()
{
    Theme t{};
    t.brightness = Brightness::dark;
    t.primary = QColor(primaryRgb);
    t.onPrimary = QColor(black);
    t.secondary = QColor(secondaryRgb);
    t.onSecondary = QColor(black);
    t.error = QColor(errorRgb);
    t.onError = QColor(black);
    t.surface = QColor(nearBlack);
    t.onSurface = QColor(nearWhite);
    t.background = QColor(0xFF121212);
    t.onBackground = QColor(white);
    t.pageBackground = QColor(black);
    t.titleBarBackground = QColor(black);
    t.titleBarForeground = QColor(nearWhite);
    t.cardColor = QColor(nearBlack);
    t.fieldFill = QColor(nearBlack);
    t.success = QColor(secondaryRgb);
    t.textSecondary = QColor(textSecondaryRgb);
    t.successDeep = QColor(successDeepRgb);
    t.primaryDeep = QColor(primaryDeepRgb);
    return t;
}

const Theme &AppTheme::forBrightness(Brightness brightness)
{
    // Both themes are built on the first call, whichever is asked for, and initialisation of local
    // statics is thread-safe. The returned reference stays valid until static destruction at exit,
    // so callers such as AppColors::themeAt() can pass it on without copying.
    static const Theme light = lightTheme();
    static const Theme dark = darkTheme();
    return brightness == Brightness::dark ? dark : light;
}

} // namespace wispline
