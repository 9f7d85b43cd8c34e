// wispline-cli receive: runs the receive server of this instance, shows each offer and accepts
// or declines it, and prints where each received file was saved.
#include <QList>

#include <QHash>
#include <QSet>

#include "cli/cli_node.h"
#include "cli/cli_texts.h"
#include "cli/commands.h"
#include "cli/discovery_runner.h"
#include "cli/share_print.h"
#include "cli/stop_signals.h"
#include "core/network/transfer_service.h"
#include "core/security/tls_manager.h"
#include "core/utils/display_text.h"
#include "core/utils/waker.h"
#include "l10n/failure_texts.h"

namespace wispline::cli {

using namespace Qt::StringLiterals;

namespace {

// Why a task ended without every file, in the user's language.
QString endReason(const TransferTask &task)
{
    if (const Failure failure = task.endFailure(); !failure.isNone())
        return failureText(texts(), failure);
    return text(task.status == TransferStatus::cancelled ? u"cliCancelled"_s : u"cliTransferFailed"_s);
}

// How long an accepted offer may go without an upload before it ends. The environment may
// shorten both ("AFTER_UPLOAD_MS,BEFORE_FIRST_UPLOAD_MS"): end-to-end tests use it rather than
// wait minutes for a silent sender.
std::optional<SenderSilenceWatch::Limits> senderSilenceLimitsFromEnvironment()
{
    const QStringList parts = qEnvironmentVariable("WISPLINE_SENDER_SILENCE_MS").split(u',');
    if (parts.size() != 2)
        return std::nullopt;
    bool afterOk = false;
    bool beforeOk = false;
    const qint64 after = parts.at(0).toLongLong(&afterOk);
    const qint64 before = parts.at(1).toLongLong(&beforeOk);
    if (!afterOk || !beforeOk || after <= 0 || before <= 0)
        return std::nullopt;
    return SenderSilenceWatch::Limits{std::chrono::milliseconds(after), std::chrono::milliseconds(before)};
}

struct ReceiveOptions {
    bool yes = false;
    bool once = false;
    // Also open to browsers, through a share whose address and QR code are printed.
    bool browser = false;
    std::optional<QString> alias;
    std::optional<QString> pin;
};

// The options, or the usage problem naming the argument that is wrong.
std::optional<ReceiveOptions> parseOptions(const QStringList &args, QString *problem)
{
    ReceiveOptions o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == u"--yes") {
            o.yes = true;
        } else if (a == u"--once") {
            o.once = true;
        } else if (a == u"--browser") {
            o.browser = true;
        } else if (a == u"--alias" || a == u"--pin") {
            if (i + 1 >= args.size()) {
                *problem = text(u"cliMissingValue"_s, {{u"name"_s, a}});
                return std::nullopt;
            }
            (a == u"--alias" ? o.alias : o.pin) = args.at(++i);
        } else {
            *problem = text(a.startsWith(u'-') ? u"cliUnknownOption"_s : u"cliUnexpectedArgument"_s, {{u"name"_s, a}});
            return std::nullopt;
        }
    }
    // Peers refuse a record with a longer alias.
    if (o.alias && (o.alias->isEmpty() || o.alias->size() > DeviceInfo::maxAliasLength)) {
        *problem = text(u"cliBadValue"_s, {{u"name"_s, u"--alias"_s}, {u"value"_s, *o.alias}});
        return std::nullopt;
    }
    return o;
}

// Answers the offers one at a time and tells when the command is done.
class Receiver final : public QObject {
public:
    Receiver(TransferService &service, const ReceiveOptions &options)
        : m_service(service)
        , m_options(options)
    {
        connect(&m_service, &TransferService::receiveRequestStream, this, [this](const ReceiveRequest &request) {
            m_offers.append(request);
            if (!m_answering)
                answerOffers();
        });
        connect(&m_service, &TransferService::receiveRequestWithdrawn, this, [this](const ReceiveRequest &request) {
            m_offers.removeIf([&](const ReceiveRequest &r) { return r.isSameOffer(request); });
            if (m_current.isSameOffer(request))
                m_lineWaker.notify(); // stop asking about it
            printOut(text(u"cliOfferWithdrawn"_s, {{u"device"_s, oneLineDisplayText(request.sender.alias)},
                                                   {u"address"_s, oneLineDisplayText(request.sender.address)}}));
        });
        connect(&m_service, &TransferService::fileReceived, this,
                [this](const QString &taskId, const FileInfo &file, const QString &savedPath) {
                    // Read by scripts: the same in every language.
                    printOut(u"saved "_s + oneLineDisplayText(savedPath)); // made from the peer's name
                    if (const auto it = m_tasks.find(taskId); it != m_tasks.end()) {
                        it->received.insert(file.id);
                        if (it->received.size() == it->files.size())
                            reportEnd(taskId); // before --once ends the command
                    }
                    if (m_options.once && taskId == m_onceTaskId && ++m_onceReceived >= m_onceFiles)
                        finish();
                });
        // Each accepted offer ends with what became of every file, and --once ends when that
        // offer's task ends without every file: the task is over.
        connect(&m_service, &TransferService::taskUpdatesStream, this, [this](const TransferTaskSnapshot &task) {
            // A completed task's last "saved" can come after its end: that one reports.
            if (task->isFinished() && task->status != TransferStatus::completed)
                reportEnd(task->id, *task);
            if (m_options.once && !m_onceTaskId.isEmpty() && task->id == m_onceTaskId
                && (task->status == TransferStatus::failed || task->status == TransferStatus::cancelled)) {
                printErr(u"wispline-cli: "_s + text(u"cliNotEveryFile"_s, {{u"reason"_s, endReason(*task)}}));
                m_failed = true;
                finish();
            }
        });
        if (!m_options.yes && stdinIsTerminal()) {
            m_stdin = new StdinLines(this);
            connect(m_stdin, &StdinLines::line, this, [this](const QString &text) {
                m_lines.append(text);
                m_lineWaker.notify();
            });
            connect(m_stdin, &StdinLines::closed, this, [this] {
                m_stdinClosed = true;
                m_lineWaker.notify();
            });
        }
    }

    bool isDone() const { return m_done; }
    // --once only: the offer's task ended without every file.
    bool failed() const { return m_failed; }
    Waker &doneWaker() { return m_doneWaker; }
    void finish()
    {
        m_done = true;
        m_doneWaker.notify();
    }

private:
    // An accepted offer's files, and those stored so far.
    struct Accepted {
        QString sender;
        QList<FileInfo> files;
        QSet<QString> received;
    };

    // What became of each file of the offer; `task` is the ended task, if it has ended.
    void reportEnd(const QString &taskId, std::optional<TransferTask> task = std::nullopt)
    {
        const auto it = m_tasks.find(taskId);
        if (it == m_tasks.end())
            return;
        const Accepted accepted = *it;
        m_tasks.erase(it);
        const QString reason = task ? endReason(*task) : text(u"cliTransferFailed"_s);
        for (const FileInfo &f : accepted.files) {
            if (!accepted.received.contains(f.id))
                printOut(text(u"cliFileFailed"_s, {{u"name"_s, oneLineDisplayText(f.fileName)}, {u"reason"_s, reason}}));
        }
        printOut(text(u"cliOfferDone"_s, {{u"device"_s, accepted.sender},
                                          {u"received"_s, QString::number(accepted.received.size())},
                                          {u"count"_s, QString::number(accepted.files.size())}}));
    }

    QCoro::Task<> answerOffers()
    {
        m_answering = true;
        while (!m_offers.isEmpty() && !m_done) {
            const ReceiveRequest request = m_offers.takeFirst();
            m_current = request;
            qint64 total = 0;
            for (const FileInfo &f : request.files)
                total += f.fileSize;
            // Every text from the peer goes out on one line with its controls shown, so no name
            // can forge or hide a line of its own.
            printOut(text(u"cliOffer"_s, {{u"device"_s, oneLineDisplayText(request.sender.alias)},
                                          {u"address"_s, oneLineDisplayText(request.sender.address)},
                                          {u"count"_s, QString::number(request.files.size())},
                                          {u"bytes"_s, QString::number(total)},
                                          {u"verified"_s, request.senderVerified ? text(u"cliOfferVerified"_s) : QString()},
                                          {u"pin"_s, request.pinRequired ? text(u"cliOfferPin"_s) : QString()}}));
            for (const FileInfo &f : request.files)
                printOut(text(u"cliOfferFile"_s,
                              {{u"name"_s, oneLineDisplayText(f.fileName)}, {u"size"_s, QString::number(f.fileSize)}}));
            const bool accept = co_await decide();
            m_current = ReceiveRequest();
            if (m_done)
                break;
            if (request.isAnswered())
                continue; // withdrawn while it was shown
            if (accept) {
                // Known before the sender can upload, so that no file goes unreported. (Named, not
                // a temporary of the awaited call: GCC 12 destroys such temporaries twice.)
                const std::function<void(const QString &)> registered = [this, &request](const QString &taskId) {
                    if (m_options.once && m_onceTaskId.isEmpty()) {
                        m_onceTaskId = taskId;
                        m_onceFiles = request.files.size();
                    }
                    m_tasks.insert(taskId, Accepted{oneLineDisplayText(request.sender.alias), request.files, {}});
                    printOut(text(u"cliAccepted"_s));
                };
                co_await m_service.acceptOffer(request, registered);
            } else {
                // Without anyone to ask, say so: a silent refusal looks like a fault.
                printOut(text(!m_options.yes && !m_stdin ? u"cliDeclinedNoTerminal"_s : u"cliDeclined"_s));
                co_await request.respond(false);
            }
        }
        m_answering = false;
    }

    QCoro::Task<bool> decide()
    {
        if (m_options.yes)
            co_return true;
        if (!m_stdin)
            co_return false; // nobody to ask
        const QByteArray question = text(u"cliAcceptQuestion"_s).toUtf8();
        std::fwrite(question.constData(), 1, static_cast<size_t>(question.size()), stdout);
        std::fflush(stdout);
        while (m_lines.isEmpty() && !m_stdinClosed && !m_done && !m_current.isAnswered())
            co_await m_lineWaker.wait();
        if (m_lines.isEmpty() || m_current.isAnswered())
            co_return false;
        const QString answer = m_lines.takeFirst().toLower();
        co_return answer == u"y" || answer == u"yes";
    }

    TransferService &m_service;
    ReceiveOptions m_options;
    QList<ReceiveRequest> m_offers;
    // The offer being decided on, if any.
    ReceiveRequest m_current;
    bool m_answering = false;
    QHash<QString, Accepted> m_tasks;
    StdinLines *m_stdin = nullptr;
    QStringList m_lines;
    bool m_stdinClosed = false;
    Waker m_lineWaker;
    QString m_onceTaskId;
    qsizetype m_onceFiles = 0;
    qsizetype m_onceReceived = 0;
    bool m_done = false;
    bool m_failed = false;
    Waker m_doneWaker;
};

} // namespace

QCoro::Task<int> runReceive(QStringList args)
{
    QString problem;
    const std::optional<ReceiveOptions> options = parseOptions(args, &problem);
    if (!options)
        co_return usageError(u"receive"_s, problem);
    StopSignals stopSignals;
    std::unique_ptr<CliNode> node;
    try {
        node = co_await CliNode::start(options->alias);
    } catch (const std::exception &e) {
        printErr(u"wispline-cli: "_s + text(u"cliCannotStart"_s, {{u"error"_s, QString::fromUtf8(e.what())}}));
        co_return 1;
    }
    TransferService &service = node->transfer();
    // For this run only: nothing is stored.
    if (options->pin)
        service.setPinOverride(*options->pin);
    if (const auto limits = senderSilenceLimitsFromEnvironment())
        service.setSenderSilenceLimits(*limits);
    Receiver receiver(service, *options);
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &receiver, [&receiver] { receiver.finish(); });
    const bool started = co_await node->startReceiveServer();
    if (!started)
        co_return 1;
    // Like an open receive page: listen and announce every 1.5 s, and probe the /24 once.
    const std::unique_ptr<DiscoveryService> discovery = co_await startCliDiscovery(node->device());
    // Read by scripts: the same in every language.
    printOut(u"listening on port %1 fingerprint %2"_s.arg(service.serverPort())
                 .arg(node->tls().fingerprint().value_or(QString())));
    if (options->browser) {
        // Browsers' offers come as any other and are answered the same way.
        if (const auto token = service.browserShares().open(ShareKind::receive))
            printShareAddress(service.shareUrl(*token), node->tls().fingerprint().value_or(QString()));
    }
    while (!receiver.isDone())
        co_await receiver.doneWaker().wait();
    discovery->stop();
    co_await node->shutdown();
    co_return receiver.failed() ? 1 : 0;
}

} // namespace wispline::cli
