// wispline-cli send: offers files to a receiver pinned to its fingerprint and uploads them,
// with a progress line on stderr.
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include "cli/cli_node.h"
#include "cli/commands.h"
#include "cli/stop_signals.h"
#include "core/network/pinned_client.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/file_type.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/transfer_service.h"
#include "core/security/fingerprint.h"
#include "core/security/tls_manager.h"
#include "core/utils/display_text.h"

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

std::optional<SendOptions> parseOptions(const QStringList &args)
{
    SendOptions o;
    bool haveTo = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == u"--to" && i + 1 < args.size()) {
            // HOST, HOST:PORT or [IPv6]:PORT
            const QUrl url = QUrl::fromUserInput(u"https://"_s + args.at(++i));
            if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty())
                return std::nullopt;
            o.host = url.host();
            o.port = url.port(ProtocolConstants::defaultPort);
            haveTo = true;
        } else if (a == u"--fingerprint" && i + 1 < args.size()) {
            o.fingerprint = args.at(++i).toUpper();
        } else if (a == u"--pin" && i + 1 < args.size()) {
            o.pin = args.at(++i);
        } else if (a.startsWith(u"--")) {
            return std::nullopt;
        } else {
            o.files.append(a);
        }
    }
    if (!haveTo || o.files.isEmpty() || o.port <= 0 || o.port > 65535)
        return std::nullopt;
    return o;
}

QString randomFileId()
{
    // Letters and digits only: always a valid file id.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    for (int i = 0; i < 22; ++i)
        id.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return id;
}

QString progressLine(const TransferTask &task)
{
    return u"%1% %2 %3"_s.arg(qRound(task.progress() * 100)).arg(task.speedText(), task.remainingText());
}

} // namespace

QCoro::Task<int> runSend(QStringList args)
{
    const std::optional<SendOptions> options = parseOptions(args);
    if (!options)
        co_return -1;

    QList<FileInfo> files;
    for (const QString &path : options->files) {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable()) {
            printErr(u"wispline-cli: cannot read %1"_s.arg(path));
            co_return 1;
        }
        FileInfo f;
        f.id = randomFileId();
        f.fileName = info.fileName();
        f.fileSize = info.size();
        f.fileType = mimeTypeForFileName(info.fileName());
        f.filePath = info.absoluteFilePath();
        files.append(f);
    }

    StopSignals stopSignals;
    std::unique_ptr<CliNode> node;
    try {
        node = co_await CliNode::start(std::nullopt);
    } catch (const std::exception &e) {
        printErr(u"wispline-cli: cannot start: "_s + QString::fromUtf8(e.what()));
        co_return 1;
    }
    TransferService &service = node->transfer();
    // A receiver that answers 429 is waited out; say so rather than sit silent.
    QObject::connect(&service, &TransferService::waitingForBusyReceiver, &service,
                     [](const QString &, int seconds) {
                         printErr(u"receiver is busy, retrying in %1 s"_s.arg(seconds));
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

    DeviceInfo receiver;
    if (options->fingerprint) {
        receiver.alias = options->host;
        receiver.fingerprint = *options->fingerprint;
        receiver.address = options->host;
        receiver.port = options->port;
    } else {
        const TransferService::PeerLookup learnt =
            co_await service.lookUpPeer(options->host, static_cast<quint16>(options->port));
        if (!learnt.device) {
            if (stopRequested)
                printErr(u"wispline-cli: cancelled"_s);
            else if (learnt.reached) // it answered: busy or refusing, not unreachable
                printErr(u"wispline-cli: "_s + oneLineDisplayText(learnt.error));
            else
                printErr(u"wispline-cli: cannot reach the receiver: "_s + oneLineDisplayText(learnt.error));
            co_await node->shutdown();
            co_return 1;
        }
        receiver = *learnt.device;
    }

    QString currentTaskId;
    QObject::connect(&service, &TransferService::taskUpdatesStream, &service,
                     [](const TransferTaskSnapshot &snapshot) {
                         if (snapshot->status == TransferStatus::transferring)
                             std::fprintf(stderr, "\r%s   ", progressLine(*snapshot).toUtf8().constData());
                     });
    const std::shared_ptr<TransferTask> task =
        co_await service.sendFiles(files, options->pin, std::nullopt, receiver);
    std::fprintf(stderr, "\r%s\n", progressLine(*task).toUtf8().constData());
    int status = 0;
    switch (task->status) {
    case TransferStatus::completed:
        printOut(u"sent %1 file(s) to %2"_s.arg(files.size()).arg(oneLineDisplayText(receiver.alias)));
        break;
    case TransferStatus::cancelled:
        printErr(u"wispline-cli: cancelled"_s);
        status = 1;
        break;
    default:
        // The receiver's own reason or error text, shown with its controls made visible.
        printErr(u"wispline-cli: "_s + oneLineDisplayText(task->errorMessage.value_or(u"transfer failed"_s)));
        status = 1;
        break;
    }
    co_await node->shutdown();
    co_return status;
}

} // namespace wispline::cli
