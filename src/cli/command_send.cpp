// wispline-cli send: offers files to a receiver pinned to its fingerprint and uploads them,
// with progress on stderr: one redrawn line on a terminal, a plain line now and then otherwise.
#include <QElapsedTimer>
#include <QUrl>

#include "cli/cli_node.h"
#include "cli/cli_texts.h"
#include "cli/commands.h"
#include "cli/stop_signals.h"
#include "cli/terminal.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/transfer/local_files_offer.h"
#include "core/network/transfer_service.h"
#include "core/security/fingerprint.h"
#include "core/security/tls_manager.h"
#include "core/storage/device_history.h"
#include "core/utils/display_text.h"
#include "core/utils/progress_text.h"
#include "l10n/failure_texts.h"
#include "l10n/formatting.h"
#include "core/utils/waker.h"

namespace wispline::cli {

using namespace Qt::StringLiterals;

namespace {

struct SendOptions {
    QString host;
    int port = ProtocolConstants::defaultPort;
    std::optional<QString> fingerprint;
    std::optional<QString> pin;
    QStringList files;
};

// Without a terminal, a progress line at most this often (and one per file).
constexpr qint64 plainProgressIntervalMs = 5000;
// On a terminal, the line is redrawn at most this often (and at each new file).
constexpr qint64 terminalRedrawIntervalMs = 250;
// The longest PIN read from the terminal or the environment; the receiver's limit is far below.
constexpr qsizetype maxPinLength = 256;

// The options, or the usage problem naming the argument that is wrong.
std::optional<SendOptions> parseOptions(const QStringList &args, QString *problem)
{
    SendOptions o;
    bool haveTo = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool takesValue = a == u"--to" || a == u"--fingerprint" || a == u"--pin";
        if (takesValue && i + 1 >= args.size()) {
            *problem = text(u"cliMissingValue"_s, {{u"name"_s, a}});
            return std::nullopt;
        }
        if (a == u"--to") {
            // HOST, HOST:PORT or [IPv6]:PORT
            const QString value = args.at(++i);
            const QUrl url = QUrl::fromUserInput(u"https://"_s + value);
            o.port = url.port(ProtocolConstants::defaultPort);
            if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || o.port <= 0 || o.port > 65535) {
                *problem = text(u"cliBadValue"_s, {{u"name"_s, a}, {u"value"_s, value}});
                return std::nullopt;
            }
            o.host = url.host();
            haveTo = true;
        } else if (a == u"--fingerprint") {
            o.fingerprint = args.at(++i).toUpper();
        } else if (a == u"--pin") {
            o.pin = args.at(++i);
        } else if (a.startsWith(u"--")) {
            *problem = text(u"cliUnknownOption"_s, {{u"name"_s, a}});
            return std::nullopt;
        } else {
            o.files.append(a);
        }
    }
    if (!haveTo) {
        *problem = text(u"cliMissingArgument"_s, {{u"name"_s, u"--to HOST"_s}});
        return std::nullopt;
    }
    if (o.files.isEmpty()) {
        *problem = text(u"cliMissingArgument"_s, {{u"name"_s, u"FILE"_s}});
        return std::nullopt;
    }
    return o;
}

// Shows a send's progress on standard error. On a terminal one line is redrawn in place; into a
// file or pipe every line is whole (no carriage return), one per file and one every few seconds.
class ProgressPrinter {
public:
    explicit ProgressPrinter(const QList<FileInfo> &files)
        : m_files(files)
        , m_terminal(stderrIsTerminal())
    {
    }

    void update(const TransferTask &task)
    {
        if (task.status != TransferStatus::transferring)
            return;
        if (!m_clock.isValid()) {
            m_clock.start();
            m_lastPlain.start();
        }
        const bool newFile = task.currentFileIndex != m_fileIndex;
        m_fileIndex = task.currentFileIndex;
        if (m_terminal) {
            if (newFile || !m_lastRedraw.isValid() || m_lastRedraw.elapsed() >= terminalRedrawIntervalMs) {
                m_lastRedraw.start();
                redraw(line(task, false));
            }
            return;
        }
        if (newFile)
            printFileLinesUpTo(m_fileIndex);
        if (m_lastPlain.elapsed() >= plainProgressIntervalMs) {
            m_lastPlain.restart();
            printErr(line(task, false));
        }
    }

    // The task's end. Only the receiver's answer to the last file makes it 100 %.
    void finish(const TransferTask &task)
    {
        const bool completed = task.status == TransferStatus::completed;
        // Files that went beside another one were never the one shown: their lines come now.
        if (completed && !m_terminal)
            printFileLinesUpTo(m_files.size() - 1);
        if (m_clock.isValid() && (completed || m_terminal)) {
            if (m_terminal)
                redraw(line(task, completed));
            else
                printErr(line(task, completed));
        }
        endLine();
        if (task.skippedBytes > 0)
            printErr(text(u"cliSendResumed"_s, {{u"bytes"_s, format::size(task.skippedBytes)}}));
        if (completed) {
            const qint64 ms = m_clock.isValid() ? m_clock.elapsed() : 0;
            // The speed of what went: a start the receiver held took no time.
            const TransferFigures f = TransferFigures::of(task.totalBytes(), task.totalBytes(), ms, true, task.skippedBytes);
            const QString summary = format::countedKey(texts(), u"cliSendSummary"_s, m_files.size());
            printErr(text(summary, {{u"count"_s, QString::number(m_files.size())},
                                    {u"bytes"_s, format::size(f.total)},
                                    {u"time"_s, format::duration(std::chrono::milliseconds(ms), texts())},
                                    {u"speed"_s, format::speed(f.bytesPerSecond)}}));
        }
    }

    // An attempt the receiver refused (it wants a PIN): what is printed next starts on a line of
    // its own, and the next attempt is timed afresh.
    void restart()
    {
        endLine();
        m_clock.invalidate();
        m_lastRedraw.invalidate();
        m_fileIndex = -1;
        m_printedUpTo = -1;
    }

private:
    // Into a file or pipe: one line for each file up to `index` not printed yet, in order (files
    // go two at a time, and the one shown is the first still in flight).
    void printFileLinesUpTo(qsizetype index)
    {
        if (m_terminal)
            return;
        for (qsizetype i = m_printedUpTo + 1; i <= index && i < m_files.size(); ++i) {
            const FileInfo &f = m_files.at(i);
            printErr(text(u"cliProgressFile"_s, {{u"index"_s, QString::number(i + 1)},
                                                {u"count"_s, QString::number(m_files.size())},
                                                {u"name"_s, oneLineDisplayText(f.fileName)},
                                                {u"size"_s, format::size(f.fileSize)}}));
            m_printedUpTo = i;
        }
    }

    void endLine()
    {
        if (m_terminal && m_redrawn)
            std::fputs("\n", stderr);
        m_redrawn = false;
        std::fflush(stderr);
    }

    QString line(const TransferTask &task, bool confirmed) const
    {
        const qint64 total = task.totalBytes();
        const qint64 done = confirmed ? total : task.transferredBytes();
        const TransferFigures f =
            TransferFigures::of(done, total, m_clock.isValid() ? m_clock.elapsed() : 0, confirmed, task.skippedBytes);
        const qsizetype index = confirmed ? m_files.size() : std::min<qsizetype>(m_fileIndex + 1, m_files.size());
        return text(u"cliProgress"_s, {{u"percent"_s, QString::number(f.percent)},
                                       {u"index"_s, QString::number(index)},
                                       {u"count"_s, QString::number(m_files.size())},
                                       {u"done"_s, format::size(f.done)},
                                       {u"total"_s, format::size(f.total)},
                                       {u"speed"_s, format::speed(f.bytesPerSecond)},
                                       {u"left"_s, format::clockReading(f.secondsLeft)}});
    }

    void redraw(const QString &line)
    {
        // Back to the line's start, the new text, and the rest of the old line cleared.
        const QByteArray bytes = "\r" + line.toUtf8() + "\x1b[K";
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
        m_redrawn = true;
    }

    QList<FileInfo> m_files;
    bool m_terminal;
    bool m_redrawn = false;
    qint64 m_fileIndex = -1;
    qsizetype m_printedUpTo = -1; // the last file whose line went out
    QElapsedTimer m_clock;
    QElapsedTimer m_lastPlain;
    QElapsedTimer m_lastRedraw;
};

// Reads one line from the terminal with the echo off; nullopt without a terminal or on end of input.
QCoro::Task<std::optional<QString>> askPin(const QString &device)
{
    if (!stdinIsTerminal())
        co_return std::nullopt;
    const QByteArray prompt = text(u"cliPinPrompt"_s, {{u"device"_s, device}}).toUtf8();
    std::fwrite(prompt.constData(), 1, static_cast<size_t>(prompt.size()), stderr);
    std::fflush(stderr);
    EchoOff echoOff;
    StdinLines input;
    std::optional<QString> pin;
    bool closed = false;
    Waker waker;
    QObject::connect(&input, &StdinLines::line, &waker, [&](const QString &line) {
        if (!pin)
            pin = line.left(maxPinLength);
        waker.notify();
    });
    QObject::connect(&input, &StdinLines::closed, &waker, [&] {
        closed = true;
        waker.notify();
    });
    while (!pin && !closed)
        co_await waker.wait();
    std::fputs("\n", stderr); // the Enter the echo did not show
    co_return pin;
}

// The fingerprint this address had when it was last sent to, if another than `fingerprint`.
std::optional<QString> previousFingerprint(KvCollection &settings, const QString &address, const QString &fingerprint)
{
    for (const DeviceRecord &record : DeviceHistoryRepository(settings).records()) {
        if (record.ip == address && !record.fingerprint.isEmpty() && record.fingerprint != fingerprint)
            return record.fingerprint;
    }
    return std::nullopt;
}

// The files to offer, or none once it has said why (a path that cannot be read, folders with
// no files in them).
std::optional<LocalOffer> readOffer(const QStringList &paths)
{
    QString unreadable;
    std::optional<LocalOffer> offered = offerLocalPaths(paths, &unreadable);
    if (!offered) {
        printErr(u"wispline-cli: "_s + text(u"cliCannotRead"_s, {{u"path"_s, unreadable}}));
        return std::nullopt;
    }
    for (const QString &link : offered->skippedLinks)
        printErr(text(u"cliSkippedLink"_s, {{u"path"_s, link}}));
    if (offered->files.isEmpty()) { // an offer holds at least one file
        printErr(u"wispline-cli: "_s + text(u"cliNothingToSend"_s));
        return std::nullopt;
    }
    return offered;
}

// The PIN of --pin, else of the environment (which keeps it out of the process list).
std::optional<QString> givenPin(const SendOptions &options)
{
    if (options.pin)
        return options.pin;
    if (qEnvironmentVariableIsSet("WISPLINE_PIN"))
        return qEnvironmentVariable("WISPLINE_PIN").left(maxPinLength);
    return std::nullopt;
}

// The receiver as given with --fingerprint, or as its register answer describes it (its
// fingerprint shown for the user to compare); none once it has said why.
QCoro::Task<std::optional<DeviceInfo>> findReceiver(TransferService &service, KvCollection &settings,
                                                    const SendOptions &options, const bool &stopRequested)
{
    if (options.fingerprint) {
        DeviceInfo given;
        given.alias = options.host;
        given.fingerprint = *options.fingerprint;
        given.address = options.host;
        given.port = options.port;
        co_return given;
    }
    const TransferService::PeerLookup learnt =
        co_await service.lookUpPeer(options.host, static_cast<quint16>(options.port));
    if (!learnt.device) {
        printErr(u"wispline-cli: "_s + (stopRequested ? text(u"cliCancelled"_s) : failureText(texts(), learnt.failure)));
        co_return std::nullopt;
    }
    const DeviceInfo &receiver = *learnt.device;
    printErr(text(u"cliReceiverFingerprint"_s, {{u"device"_s, oneLineDisplayText(receiver.alias)},
                                               {u"address"_s, options.host},
                                               {u"fingerprint"_s, receiver.fingerprint}}));
    if (const auto previous = previousFingerprint(settings, options.host, receiver.fingerprint))
        printErr(text(u"cliFingerprintChanged"_s, {{u"address"_s, options.host}, {u"previous"_s, *previous}}));
    co_return receiver;
}

// Sends the files and returns the ended task. A receiver that wants a PIN none was given for is
// asked once, on the terminal, and the files offered again with it.
QCoro::Task<std::shared_ptr<TransferTask>> sendWithPinAskedOnce(TransferService &service, const LocalOffer &offered,
                                                                const DeviceInfo &receiver, std::optional<QString> pin,
                                                                ProgressPrinter &progress)
{
    std::shared_ptr<TransferTask> task;
    for (bool asked = false;;) {
        printErr(text(u"cliWaitingForAccept"_s, {{u"device"_s, oneLineDisplayText(receiver.alias)}}));
        const std::optional<PrepareUploadResponse> notPrepared;
        const TransferService::PinAsker askedOnce; // asked below, once, on the terminal
        task = co_await service.sendFiles(offered.files, pin, notPrepared, receiver, askedOnce, offered.emptyFolders);
        const bool pinWanted = task->status == TransferStatus::failed && task->endCause == TransferEndCause::pinRequired;
        if (!pinWanted || asked)
            co_return task;
        asked = true;
        progress.restart();
        pin = co_await askPin(oneLineDisplayText(receiver.alias));
        if (!pin)
            co_return task;
    }
}

// Says how the send ended and returns the exit status; a completed send records the receiver
// with its fingerprint, so that a later send to this address can compare.
int reportEnd(const TransferTask &task, DeviceInfo receiver, const SendOptions &options, CliNode &node)
{
    switch (task.status) {
    case TransferStatus::completed:
        printOut(text(u"cliSent"_s, {{u"count"_s, QString::number(task.files.size())},
                                    {u"device"_s, oneLineDisplayText(receiver.alias)}}));
        if (!node.readOnlyStore()) {
            receiver.address = options.host;
            DeviceHistoryRepository(node.settings()).addRecord(DeviceRecord::fromDeviceInfo(receiver, Clock::system().now()));
        }
        return 0;
    case TransferStatus::cancelled:
        printErr(u"wispline-cli: "_s + text(u"cliCancelled"_s));
        return 1;
    default:
        printErr(u"wispline-cli: "_s + failureText(texts(), task.endFailure()));
        return 1;
    }
}

} // namespace

QCoro::Task<int> runSend(QStringList args)
{
    QString problem;
    const std::optional<SendOptions> options = parseOptions(args, &problem);
    if (!options)
        co_return usageError(u"send"_s, problem);
    const std::optional<LocalOffer> offered = readOffer(options->files);
    if (!offered)
        co_return 1;

    StopSignals stopSignals;
    std::unique_ptr<CliNode> node;
    try {
        node = co_await CliNode::start(std::nullopt, true);
    } catch (const std::exception &e) {
        printErr(u"wispline-cli: "_s + text(u"cliCannotStart"_s, {{u"error"_s, QString::fromUtf8(e.what())}}));
        co_return 1;
    }
    if (node->readOnlyStore())
        printErr(text(u"cliNotRecording"_s));
    TransferService &service = node->transfer();
    // A receiver that answers 429 is waited out; say so rather than sit silent.
    QObject::connect(&service, &TransferService::waitingForBusyReceiver, &service,
                     [](const QString &, int seconds) {
                         printErr(text(u"cliReceiverBusyRetrying"_s, {{u"seconds"_s, QString::number(seconds)}}));
                     });
    bool stopRequested = false;
    // Before the task exists (the register request) a stop ends the service and with it any wait.
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &service, [&service, &stopRequested] {
        stopRequested = true;
        if (const TransferTaskSnapshot task = service.activeTask())
            service.cancelTransfer(task->id);
        else
            service.stop();
    });

    const std::optional<DeviceInfo> receiver = co_await findReceiver(service, node->settings(), *options, stopRequested);
    if (!receiver) {
        co_await node->shutdown();
        co_return 1;
    }
    ProgressPrinter progress(offered->files);
    QObject::connect(&service, &TransferService::taskUpdatesStream, &service,
                     [&progress](const TransferTaskSnapshot &snapshot) { progress.update(*snapshot); });
    // Named, not a temporary of the awaited call: GCC 12 destroys such temporaries twice.
    const std::optional<QString> pin = givenPin(*options);
    const std::shared_ptr<TransferTask> task = co_await sendWithPinAskedOnce(service, *offered, *receiver, pin, progress);
    progress.finish(*task);
    const int status = reportEnd(*task, *receiver, *options, *node);
    co_await node->shutdown();
    co_return status;
}

} // namespace wispline::cli
