#include "core/utils/waker.h"

namespace wispline {

Waker::Waker(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_waiter && !m_resumeQueued)
            resume(false);
    });
}

void Waker::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_waker->m_waiter = handle;
    m_waker->m_notified = false;
    if (m_timeout.count() >= 0)
        m_waker->m_timer.start(m_timeout);
}

void Waker::notify()
{
    if (!m_waiter || m_resumeQueued)
        return;
    m_resumeQueued = true;
    m_timer.stop();
    // Posted to this object: deleting it cancels the resumption.
    QMetaObject::invokeMethod(this, [this] { resume(true); }, Qt::QueuedConnection);
}

void Waker::resume(bool notified)
{
    m_resumeQueued = false;
    m_timer.stop();
    const std::coroutine_handle<> handle = std::exchange(m_waiter, {});
    m_notified = notified;
    if (handle)
        handle.resume();
}

} // namespace wispline
