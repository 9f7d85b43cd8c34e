#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace wispline {

// A centred, word-wrapped text in the secondary colour and one of the style sheet's text styles
// ("titleMedium", "bodySmall", ...): what the pages say while a list is empty or they wait.
QLabel *makeSecondaryLabel(const QString &textStyle, QWidget *parent);

} // namespace wispline
