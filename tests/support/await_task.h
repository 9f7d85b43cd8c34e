#pragma once

#include <optional>
#include <stdexcept>

#include <QTest>
#include <qcoro/qcorotask.h>

namespace wispline::test {

// Runs a coroutine on the test's event loop until it ends or `timeoutMs` pass. Yields its value,
// or none on timeout; an exception thrown by the coroutine is rethrown here.
template <class T>
std::optional<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 10000)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    [](QCoro::Task<T> t, std::optional<T> *out, std::exception_ptr *err, bool *finished) -> QCoro::Task<> {
        try {
            *out = co_await std::move(t);
        } catch (...) {
            *err = std::current_exception();
        }
        *finished = true;
    }(std::move(task), &result, &error, &done);
    (void)QTest::qWaitFor([&] { return done; }, timeoutMs);
    if (error)
        std::rethrow_exception(error);
    return result;
}

// The same for a coroutine without a value: true once it has ended.
inline bool awaitTask(QCoro::Task<> task, int timeoutMs = 10000)
{
    auto wrapped = [](QCoro::Task<> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task));
    return awaitTask<bool>(std::move(wrapped), timeoutMs).value_or(false);
}

} // namespace wispline::test
