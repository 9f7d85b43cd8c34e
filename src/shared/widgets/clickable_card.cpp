/*
 * Makes a card act like a button: a left press arms m_pressed and its release inside the card
 * emits activated(), while Return, Enter and Space emit it on the key press, and other input goes
 * on to Card.
 */
#include "shared/widgets/clickable_card.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace wispline {

ClickableCard::ClickableCard(QWidget *parent)
    : Card(parent)
{
    setProperty("clickable", true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void ClickableCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        event->accept();
        return;
    }
    Card::mousePressEvent(event);
}

// Like a button, the card acts when the press is released over it.
void ClickableCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressed) {
        // Cleared before the position test, so letting go outside cancels the click and leaves no
        // press armed.
        m_pressed = false;
        event->accept();
        if (rect().contains(event->position().toPoint()))
            Q_EMIT activated();
        return;
    }
    Card::mouseReleaseEvent(event);
}

void ClickableCard::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A held key repeats its press event; one hold emits once.
        if (!event->isAutoRepeat())
            Q_EMIT activated();
        event->accept();
        return;
    default:
        Card::keyPressEvent(event);
    }
}

} // namespace wispline
