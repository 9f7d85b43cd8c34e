#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace wispline {

enum class Brightness { light, dark };

enum class TextStyle { displayMedium, headlineMedium, titleMedium, bodyMedium, bodySmall };

// One complete look. Both themes are flat: no shadows, one blue accent, rounded cards.
//
// styleSheet() styles widgets by class, object name and dynamic property:
//   QMainWindow, #Page                      page background
//   #TitleBar, #TitleBarTitle               title bar background and its 17 pt bold title
//   QFrame#Card                             card colour, radius 16; [clickable="true"] adds hover and focus
//   QPushButton, QPushButton[filled="true"] filled button: primary background, white 16 pt/600 label,
//                                           padding 14/32, radius 14 (an unstyled button looks the same)
//   QPushButton[outlined="true"]            outlined button in the primary colour
//   QPushButton[flat="true"]                text button in the primary colour (QPushButton::setFlat)
//   QPushButton[danger="true"]              with any of the above: the error colour instead of primary
//   QToolButton                             icon buttons: no frame, tinted on hover
//   QLineEdit, QTextEdit, QPlainTextEdit    filled fields, radius 12, no border line, padding 14/16
//   QLabel[textStyle="bodySmall"] etc.      the text styles below, by their enumerator name
//   QLabel[secondary="true"]                the secondary text colour
//   QLabel[sectionHeader="true"]            a group's heading over its card, in the primary colour
//   QLabel#SettingsBadge                    a small grey pill beside a settings row
//   QLabel[danger="true"]                   text in the error colour
//   QFrame#StatDivider                      a faint 1 px line between rows of figures
//   #TransientMessage, #BottomSheetPanel, #RoundedDialogPanel   the shared widgets' surfaces
// Every focusable control shows keyboard focus as a 2 px ring in the primary colour (the filled button,
// whose face is already primary, in the foreground colour), so a keyboard user always sees where they are.
struct Theme {
    Brightness brightness;
    QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface, background, onBackground,
        pageBackground, titleBarBackground, titleBarForeground, cardColor, fieldFill, success, textSecondary;
    // The far ends of the home page's two tiles, which shade from success and from primary.
    QColor successDeep, primaryDeep;

    QPalette palette() const;
    QString styleSheet() const;
    QFont font(TextStyle style) const;
    QColor textColor(TextStyle style) const;
};

class AppTheme {
public:
    // Each call builds the complete theme from its constants.
    static Theme lightTheme();
    static Theme darkTheme();
    // Built once and kept.
    static const Theme &forBrightness(Brightness brightness);
};

} // namespace wispline
