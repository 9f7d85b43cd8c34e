#include "shared/widgets/transient_message.h"

#include <QAccessible>
#include <QEvent>

namespace wispline {

namespace {
constexpr char keepClearProperty[] = "transientMessageKeepsClear";
} // namespace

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

void TransientMessage::keepClear(QWidget *bar)
{
    bar->setProperty(keepClearProperty, true);
}

void TransientMessage::place()
{
    QWidget *window = parentWidget();
    const int width = qMin(maxWidth, window->width() - 2 * sideMargin);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    int bottom = window->height() - bottomMargin;
    // Only bars shown now count (a page under the top one is hidden), and only in the lower half,
    // so a tall bar can never push the message off the window.
    for (const QWidget *bar : window->findChildren<QWidget *>()) {
        if (!bar->property(keepClearProperty).toBool() || !bar->isVisible())
            continue;
        const int top = bar->mapTo(window, QPoint(0, 0)).y();
        if (top >= window->height() / 2)
            bottom = qMin(bottom, top - barGap);
    }
    setGeometry((window->width() - width) / 2, bottom - height, width, height);
}

bool TransientMessage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed and passed on, so the window still handles it.
    return QLabel::eventFilter(watched, event);
}

} // namespace wispline
