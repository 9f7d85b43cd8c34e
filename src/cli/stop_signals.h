#pragma once

#include <QObject>

namespace wispline::cli {

// Turns the requests to stop the process (SIGINT and SIGTERM; Ctrl+C and closing the console on
// Windows) into a signal on the event loop, so the command can shut down in order.
class StopSignals final : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

Q_SIGNALS:
    void stopRequested();
};

// Whether standard input is an interactive terminal.
bool stdinIsTerminal();

// Reads lines from standard input without blocking the event loop.
class StdinLines final : public QObject {
    Q_OBJECT
public:
    explicit StdinLines(QObject *parent = nullptr);
    ~StdinLines() override;

Q_SIGNALS:
    void line(const QString &text);
    void closed();

private:
    struct Private;
    Private *d;
};

} // namespace wispline::cli
