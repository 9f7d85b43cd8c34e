#pragma once

#include <chrono>
#include <coroutine>
#include <memory>

#include <QObject>
#include <QTimer>

namespace wispline {

// Lets one coroutine sleep until something it cares about may have changed, or until a timeout.
// notify() may be called any number of times; the waiter is resumed once, on a later turn of the
// event loop, from an event of the application object, so the resumed code may delete whatever
// object notified it (the Waker included). Deleting the Waker drops a pending resumption; the
// waiting coroutine is then never resumed.
//
// (A wait on a Qt signal through qCoro() resumes a dead frame when the signal fires twice before
// the first resumption, which a socket's readyRead easily does.)
class Waker final : public QObject {
public:
    explicit Waker(QObject *parent = nullptr);
    ~Waker() override;

    class Awaiter {
    public:
        Awaiter(Waker *waker, std::chrono::milliseconds timeout) : m_waker(waker), m_timeout(timeout) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        // True when woken by notify(), false on timeout.
        bool await_resume() const noexcept { return m_notified; }

    private:
        friend class Waker;
        Waker *m_waker;
        std::chrono::milliseconds m_timeout;
        bool m_notified = false;
    };

    // co_await waker.wait(timeout); a negative timeout waits without limit.
    Awaiter wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) { return Awaiter(this, timeout); }
    void notify();
    bool isWaiting() const;

private:
    struct State {
        std::coroutine_handle<> waiter;
        bool *notified = nullptr;
        bool resumeQueued = false;
    };
    void post(bool notified);

    std::shared_ptr<State> m_state;
    QTimer m_timer;
};

} // namespace wispline
