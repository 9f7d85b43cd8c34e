#include "cli/stop_signals.h"

#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWinEventNotifier>

namespace wispline::cli {

namespace {
QPointer<StopSignals> g_instance;

BOOL WINAPI onConsoleEvent(DWORD)
{
    // Runs on a thread of its own: hand the request to the event loop.
    if (StopSignals *instance = g_instance)
        QMetaObject::invokeMethod(instance, &StopSignals::stopRequested, Qt::QueuedConnection);
    return TRUE;
}
} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    g_instance = this;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_instance = nullptr;
}

bool stdinIsTerminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

struct StdinLines::Private {
    QWinEventNotifier *notifier = nullptr;
    QString pending;
};

StdinLines::StdinLines(QObject *parent) : QObject(parent), d(new Private)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    d->notifier = new QWinEventNotifier(input, this);
    connect(d->notifier, &QWinEventNotifier::activated, this, [this, input] {
        INPUT_RECORD records[32];
        DWORD count = 0;
        if (!ReadConsoleInputW(input, records, 32, &count)) {
            d->notifier->setEnabled(false);
            Q_EMIT closed();
            return;
        }
        for (DWORD i = 0; i < count; ++i) {
            if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown)
                continue;
            const wchar_t c = records[i].Event.KeyEvent.uChar.UnicodeChar;
            if (c == L'\r') {
                Q_EMIT line(d->pending.trimmed());
                d->pending.clear();
            } else if (c != 0) {
                d->pending.append(QChar(c));
            }
        }
    });
}

StdinLines::~StdinLines()
{
    delete d;
}

} // namespace wispline::cli
