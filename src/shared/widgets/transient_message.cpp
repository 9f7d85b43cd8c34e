/*
 * Shows a short-lived label over a window and reuses it while its timer runs. The static show
 * finds or creates the message, present fills, places and announces it, and the timer then hides
 * and deletes it. An event filter on the window keeps it placed when the window is resized.
 */
#include "shared/widgets/transient_message.h"

#include <QAccessible>
#include <QEvent>

namespace wispline {

TransientMessage::TransientMessage(QWidget *window)
    : QLabel(window)
{
    setObjectName(QStringLiteral("TransientMessage"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    // Clicks reach the controls that the message covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, [this] {
        hide();
        deleteLater();
    });
    window->installEventFilter(this);
}

TransientMessage *TransientMessage::show(QWidget *position, const QString &text, int msec)
{
    QWidget *window = position->window();
    // One that has expired is only waiting to be deleted.
    TransientMessage *message = nullptr;
    // Only direct children are searched, so a message belonging to a dialog nested under this
    // window is not taken over.
    for (auto *shown : window->findChildren<TransientMessage *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (shown->m_expiry.isActive())
            message = shown;
    }
    if (!message)
        message = new TransientMessage(window);
    message->present(text, msec);
    return message;
}

void TransientMessage::present(const QString &text, int msec)
{
    setText(text);
    setAccessibleName(text);
    // The style sheet's font and padding decide the height, so apply them before measuring.
    ensurePolished();
    place();
    raise();
    QLabel::show();
    // Starting a running timer restarts it, so a replacing message gets its full time.
    m_expiry.start(msec);
    QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void TransientMessage::place()
{
    const QWidget *window = parentWidget();
    // A 1000 pixel window gives the maximum of 560, starting at x = 220; a 400 pixel window gives
    // 400 - 32 = 368, starting at x = 16.
    const int width = qMin(maxWidth, window->width() - 2 * sideMargin);
    // heightForWidth can return -1 when the height does not depend on the width; the size hint is
    // used then.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - bottomMargin - height, width, height);
}

bool TransientMessage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed and passed on, so the window still handles it.
    return QLabel::eventFilter(watched, event);
}

} // namespace wispline
