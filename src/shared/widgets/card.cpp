/*
 * Sets up a frameless QFrame that takes its background from the style sheet.
 */
#include "shared/widgets/card.h"

namespace wispline {

Card::Card(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("Card"));
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_StyledBackground);
}

} // namespace wispline
