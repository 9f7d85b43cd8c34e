#include "platform/desktop/shared_run.h"

#include <QPointer>

#include "core/utils/waker.h"

namespace wispline {

void SharedRun::start(Step step)
{
    if (m_started)
        return;
    m_started = true;
    run(std::move(step));
}

QCoro::Task<> SharedRun::run(Step step)
{
    QPointer<SharedRun> self(this);
    try {
        co_await step();
    } catch (...) {
        // The callers only wait for the end; what went wrong is not theirs to handle.
    }
    if (!self)
        co_return;
    m_finished = true;
    Q_EMIT done();
}

QCoro::Task<bool> SharedRun::waitAtMost(Millis limit)
{
    if (m_finished)
        co_return true;
    QPointer<SharedRun> self(this);
    Waker waker;
    connect(this, &SharedRun::done, &waker, [&waker] { waker.notify(); });
    const bool notified = co_await waker.wait(limit);
    co_return notified || (self && self->m_finished);
}

} // namespace wispline
