#pragma once

#include <functional>

#include <QObject>
#include <qcoro/qcorotask.h>

#include "core/utils/clock.h"

namespace wispline {

// One asynchronous step that runs at most once, however many callers want it, and that each
// caller waits for no longer than it chooses. A failure of the step counts as its end.
// Used by the exit sequence: a second exit waits for the same tray removal and the same exit
// hook instead of starting them again.
class SharedRun final : public QObject {
    Q_OBJECT
public:
    using Step = std::function<QCoro::Task<>()>;
    using QObject::QObject;

    // Starts `step` unless a step was started already (the later one is then dropped).
    void start(Step step);
    // True once the step has ended, by completing or failing; waits at most `limit`.
    QCoro::Task<bool> waitAtMost(Millis limit);
    bool started() const { return m_started; }
    bool finished() const { return m_finished; }

Q_SIGNALS:
    void done();

private:
    QCoro::Task<> run(Step step);

    bool m_started = false;
    bool m_finished = false;
};

} // namespace wispline
