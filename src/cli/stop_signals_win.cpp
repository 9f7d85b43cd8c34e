#include "cli/stop_signals.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QByteArrayView>
#include <QStringDecoder>

#include "cli/console_line_splitter.h"

namespace wispline::cli {

namespace {

// Closing the console, logging off and shutting down end the process as soon as the handler
// returns, so the handler waits this long at most for the orderly stop (the system itself allows
// about five seconds).
constexpr std::chrono::milliseconds orderlyStopWait{5000};

// The system calls the handler on a thread of its own: everything it reads is behind the mutex.
// Never destroyed, since a handler may still run while the process ends.
struct ConsoleStop {
    std::mutex mutex;
    StopSignals *instance = nullptr;
    HANDLE stopped = nullptr; // manual-reset event, set once the instance is gone
};

ConsoleStop &consoleStop()
{
    static auto *state = new ConsoleStop;
    return *state;
}

bool endsProcessOnReturn(DWORD event)
{
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI onConsoleEvent(DWORD event)
{
    ConsoleStop &state = consoleStop();
    HANDLE stopped = nullptr;
    {
        const std::lock_guard lock(state.mutex);
        StopSignals *instance = state.instance;
        if (!instance)
            return FALSE; // the next handler decides (the system's ends the process)
        // Queued to the event loop; the instance cannot go away while the mutex is held.
        QMetaObject::invokeMethod(
            instance, [instance] { Q_EMIT instance->stopRequested(); }, Qt::QueuedConnection);
        stopped = state.stopped;
    }
    if (endsProcessOnReturn(event) && stopped)
        WaitForSingleObject(stopped, static_cast<DWORD>(orderlyStopWait.count()));
    return TRUE;
}

// Reads standard input on a thread of its own: a console in line mode echoes, edits (Backspace),
// takes Alt codes and reports Ctrl+Z, but only through a blocking read. One reader serves the
// whole process, and it starts a read only while a StdinLines wants lines, so a line typed after
// one is gone reaches the next, and each read uses the console mode of its time (no echo for a
// PIN). Never destroyed: the thread may still be waiting for a line when the process ends.
class StdinReader {
public:
    static StdinReader &instance()
    {
        static auto *reader = new StdinReader;
        return *reader;
    }

    void subscribe(StdinLines *target)
    {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        if (GetConsoleMode(input, &mode) && (mode & ENABLE_LINE_INPUT) == 0)
            SetConsoleMode(input, mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
        const std::lock_guard lock(m_mutex);
        m_target = target;
        deliverLocked();
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
        }
        m_wanted.notify_one();
    }

    void unsubscribe(StdinLines *target)
    {
        const std::lock_guard lock(m_mutex);
        if (m_target == target)
            m_target = nullptr;
    }

private:
    // Lines kept for a later StdinLines; older ones beyond this are dropped.
    static constexpr qsizetype maxQueuedLines = 64;
    static constexpr DWORD readChunk = 1024;

    void run()
    {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        const bool console = GetConsoleMode(input, &mode) != 0;
        ConsoleLineSplitter splitter;
        QStringDecoder decoder(QStringDecoder::System);
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wanted.wait(lock, [this] { return m_target != nullptr; });
            }
            QString text;
            bool end = false;
            if (console) {
                wchar_t buffer[readChunk];
                DWORD count = 0;
                if (ReadConsoleW(input, buffer, readChunk, &count, nullptr))
                    text = QString::fromWCharArray(buffer, static_cast<qsizetype>(count));
                else // Ctrl+C interrupts a read without ending the input
                    end = GetLastError() != ERROR_OPERATION_ABORTED;
            } else {
                char buffer[readChunk];
                DWORD count = 0;
                if (ReadFile(input, buffer, readChunk, &count, nullptr) && count > 0)
                    text = decoder.decode(QByteArrayView(buffer, static_cast<qsizetype>(count)));
                else
                    end = true;
            }
            const QStringList lines = splitter.add(text);
            end = end || splitter.ended();
            const std::lock_guard lock(m_mutex);
            m_queued += lines;
            if (m_queued.size() > maxQueuedLines)
                m_queued.remove(0, m_queued.size() - maxQueuedLines);
            m_closed = end;
            deliverLocked();
            if (end)
                return;
        }
    }

    // Posts the queued lines, and the end of input, to the current StdinLines' event loop.
    void deliverLocked()
    {
        StdinLines *target = m_target;
        if (!target)
            return;
        for (const QString &text : std::as_const(m_queued))
            QMetaObject::invokeMethod(target, [target, text] { Q_EMIT target->line(text); }, Qt::QueuedConnection);
        m_queued.clear();
        if (m_closed)
            QMetaObject::invokeMethod(target, [target] { Q_EMIT target->closed(); }, Qt::QueuedConnection);
    }

    std::mutex m_mutex;
    std::condition_variable m_wanted;
    StdinLines *m_target = nullptr;
    QStringList m_queued;
    bool m_closed = false;
    bool m_started = false;
};

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    ConsoleStop &state = consoleStop();
    {
        const std::lock_guard lock(state.mutex);
        state.instance = this;
        if (!state.stopped)
            state.stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        else
            ResetEvent(state.stopped);
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    // The command's stop has run by now (it outlives the node it stops): a handler waiting for it
    // may let the process end.
    ConsoleStop &state = consoleStop();
    {
        const std::lock_guard lock(state.mutex);
        state.instance = nullptr;
        if (state.stopped)
            SetEvent(state.stopped);
    }
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

bool stdinIsTerminal()
{
    // _isatty() is also true for NUL and serial ports; only a console has a console mode.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

StdinLines::StdinLines(QObject *parent) : QObject(parent), d(nullptr)
{
    StdinReader::instance().subscribe(this);
}

StdinLines::~StdinLines()
{
    StdinReader::instance().unsubscribe(this);
}

} // namespace wispline::cli
