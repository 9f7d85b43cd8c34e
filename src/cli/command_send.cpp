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

// The receiver's own description, learnt the way the subnet scan learns it: any certificate is
// accepted for the register request, and the answer is kept only if the fingerprint it declares
// is the one of the certificate presented.
QCoro::Task<std::optional<DeviceInfo>> learnReceiver(TlsManager &tls, const QString &host, int port,
                                                      QString *error)
{
    std::unique_ptr<PinnedClient> client(
        PinnedClient::learning(tls.clientConfiguration(), TransferService::connectTimeout));
    QUrl url;
    url.setScheme(u"https"_s);
    url.setHost(host);
    url.setPort(port);
    url.setPath(ProtocolConstants::registerPath());
    client->get(url);
    const PinnedClient::Result result = co_await client->finished();
    if (!result.answered || result.status != 200) {
        *error = result.answered ? u"HTTP %1"_s.arg(result.status) : result.error;
        co_return std::nullopt;
    }
    try {
        DeviceInfo device = DeviceInfo::fromJson(json_fields::parse(result.body), host);
        if (!verifyFingerprintMatch(device.fingerprint, client->presentedFingerprint())) {
            *error = u"the receiver's certificate is not the one it declares"_s;
            co_return std::nullopt;
        }
        device.port = port; // reached here, whatever it announces
        co_return device;
    } catch (const std::exception &e) {
        *error = QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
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

    DeviceInfo receiver;
    if (options->fingerprint) {
        receiver.alias = options->host;
        receiver.fingerprint = *options->fingerprint;
        receiver.address = options->host;
        receiver.port = options->port;
    } else {
        QString error;
        const std::optional<DeviceInfo> learnt = co_await learnReceiver(node->tls(), options->host, options->port, &error);
        if (!learnt) {
            printErr(u"wispline-cli: cannot reach the receiver: "_s + oneLineDisplayText(error));
            co_await node->shutdown();
            co_return 1;
        }
        receiver = *learnt;
    }

    QString currentTaskId;
    QObject::connect(&service, &TransferService::taskUpdatesStream, &service,
                     [](const TransferTaskSnapshot &snapshot) {
                         if (snapshot->status == TransferStatus::transferring)
                             std::fprintf(stderr, "\r%s   ", progressLine(*snapshot).toUtf8().constData());
                     });
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &service, [&service] {
        if (const TransferTaskSnapshot task = service.activeTask())
            service.cancelTransfer(task->id);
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
