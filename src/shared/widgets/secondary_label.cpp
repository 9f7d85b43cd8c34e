/*
 * Makes a label whose look is left to two dynamic properties, textStyle and secondary, which style
 * sheet selectors can match.
 */
#include "shared/widgets/secondary_label.h"

#include <QLabel>

namespace wispline {

QLabel *makeSecondaryLabel(const QString &textStyle, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setProperty("textStyle", textStyle);
    label->setProperty("secondary", true);
    return label;
}

} // namespace wispline
