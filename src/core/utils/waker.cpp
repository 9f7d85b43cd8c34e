#include "core/utils/waker.h"

#include <QCoreApplication>

namespace wispline {

Waker::Waker(QObject *parent) : QObject(parent), m_state(std::make_shared<State>())
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { post(false); });
}

Waker::~Waker()
{
    // A resumption already posted finds no waiter.
    m_state->waiter = {};
}

bool Waker::isWaiting() const
{
    return static_cast<bool>(m_state->waiter);
}

void Waker::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_waker->m_state->waiter = handle;
    m_waker->m_state->notified = &m_notified;
    if (m_timeout.count() >= 0)
        m_waker->m_timer.start(m_timeout);
}

void Waker::notify()
{
    post(true);
}

void Waker::post(bool notified)
{
    if (!m_state->waiter || m_state->resumeQueued)
        return;
    m_state->resumeQueued = true;
    m_timer.stop();
    // Resumed from the application object, never from inside this object's own event: the
    // resumed coroutine may well delete this Waker.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state = m_state, notified] {
            state->resumeQueued = false;
            const std::coroutine_handle<> handle = std::exchange(state->waiter, {});
            if (!handle)
                return;
            *state->notified = notified;
            handle.resume();
        },
        Qt::QueuedConnection);
}

} // namespace wispline
