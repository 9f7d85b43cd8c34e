/*
 * Brings stop signals and standard input onto the Qt event loop through socket notifiers. The
 * signal handler writes a byte into a socket pair and the notifier at the other end emits
 * stopRequested, so slots run as ordinary code and not inside the handler.
 */
#include "cli/stop_signals.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace wispline::cli {

namespace {
// The write end of a socket pair; the signal handler only writes one byte to it.
int g_signalFd = -1;

// write() may be called from a signal handler, while emitting a Qt signal here could deadlock or
// corrupt state.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFd, &byte, 1);
}
} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return;
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    g_signalFd = fds[1];
    auto *notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd = fds[0]] {
        char buffer[16];
        // Takes up to 16 bytes at once, so signals arriving close together can give a single
        // stopRequested.
        [[maybe_unused]] const ssize_t n = ::read(fd, buffer, sizeof buffer);
        Q_EMIT stopRequested();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}

bool stdinIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

struct StdinLines::Private {
    QSocketNotifier *notifier = nullptr;
    QByteArray pending;
};

StdinLines::StdinLines(QObject *parent) : QObject(parent), d(new Private)
{
    d->notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of file the descriptor stays readable, so an enabled notifier would fire
            // again and again.
            d->notifier->setEnabled(false);
            Q_EMIT closed();
            return;
        }
        d->pending.append(buffer, n);
        qsizetype end;
        // Reads of "ye" and "s\nno" emit "yes" and keep "no". Decoding waits for the whole line,
        // so a character split between two reads stays intact.
        while ((end = d->pending.indexOf('\n')) >= 0) {
            const QString text = QString::fromLocal8Bit(d->pending.left(end)).trimmed();
            d->pending.remove(0, end + 1);
            Q_EMIT line(text);
        }
    });
}

StdinLines::~StdinLines()
{
    delete d;
}

} // namespace wispline::cli
