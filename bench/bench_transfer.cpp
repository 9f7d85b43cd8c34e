// Throughput of one file sent over loopback by TransferService (offer, pinned TLS upload, file
// written on the other side), against a plain QSslSocket copy of the same bytes into a file,
// both measured in this run on this machine. Both sides run on the one event loop of this
// process, as they would in two instances that each had one core.
//
//   bench_transfer [MiB] [raw|transfer]   (default 256 MiB, both; run it inside
//                                         tests/harness/netns isolated)
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "core/network/transfer_service.h"
#include "core/security/tls_manager.h"
#include "core/storage/file_save_service.h"
#include "core/storage/kv/kv_collection.h"
#include "core/storage/received_files_repository.h"
#include "core/storage/settings_repository.h"
#include "support/fake_secure_key_store.h"
#include "support/home_locations.h"

using namespace wispline;

namespace {

// One instance: settings, identity, save folder and transfer service in a directory of its own.
struct Node {
    // The members come up in declaration order and the two folders are created after that, but
    // before the store is opened and before tls.initialize() runs.
    explicit Node(const QString &root)
        : locations(root + QStringLiteral("/home")), fileSave(locations),
          tls(root + QStringLiteral("/documents"), std::make_unique<test::FakeSecureKeyStore>())
    {
        QDir().mkpath(root + QStringLiteral("/store"));
        QDir().mkpath(root + QStringLiteral("/documents"));
        collection = KvCollection::open(root + QStringLiteral("/store"), SettingsRepository::collectionName());
        settings = std::make_unique<SettingsRepository>(*collection);
        // Spins the event loop until the identity is ready, because the service below and the
        // fingerprint in `self` both need it.
        QCoro::waitFor(tls.initialize());
        service = std::make_unique<TransferService>(fileSave, *settings, tls);
        // Port 0 lets the system choose a free port, so two nodes never collide. The port in use
        // is read from serverPort() once the server has started.
        service->setListenAddress(QHostAddress::LocalHost, 0);
        DeviceInfo self;
        self.alias = QStringLiteral("bench");
        self.fingerprint = tls.fingerprint().value_or(QString());
        self.address = QStringLiteral("127.0.0.1");
        service->setDeviceInfo(self);
        service->setReceivedFilesRepository(ReceivedFilesRepository(*collection));
    }
    ~Node()
    {
        // The service goes first: it works with the settings and the received-files repository,
        // which both sit on this collection. Closing the collection earlier would leave them on a
        // closed store.
        service.reset();
        collection->close();
    }

    // Order matters here: fileSave is built from locations, and settings and service from what
    // stands above them. Destruction runs the other way round, so each user goes before what it
    // uses.
    test::HomeLocations locations;
    FileSaveService fileSave;
    TlsManager tls;
    std::unique_ptr<KvCollection> collection;
    std::unique_ptr<SettingsRepository> settings;
    std::unique_ptr<TransferService> service;
};

// Gives the elapsed seconds, or -1 when the task did not complete; main() treats any result that
// is not positive as a failure.
double transferSeconds(const QString &root, const QString &source, qint64 size)
{
    Node receiver(root + QStringLiteral("/receiver"));
    Node sender(root + QStringLiteral("/sender"));
    QCoro::waitFor(receiver.service->startServer());
    // Plays the part of the user on the receiving side: it registers the receive task first and
    // then answers yes, so the task exists before the sender is told to go on.
    QObject::connect(receiver.service.get(), &TransferService::receiveRequestStream, receiver.service.get(),
                     [&](const ReceiveRequest &r) {
                         receiver.service->startReceiveTask(r.files, r.sender);
                         r.respond(true);
                     });
    // A copy of the receiver's own description, with its address and fingerprint. The port has to
    // be filled in because the receiver was told to listen on port 0.
    DeviceInfo to = *receiver.service->deviceInfo();
    to.port = receiver.service->serverPort();
    FileInfo file;
    file.id = QStringLiteral("bench");
    file.fileName = QStringLiteral("bench.bin");
    file.fileSize = size;
    file.filePath = source;
    QElapsedTimer timer;
    // Set-up of both nodes and the server start stay outside the measurement; the offer and the
    // connection set-up are inside it.
    timer.start();
    const auto task = QCoro::waitFor(sender.service->sendFiles({file}, std::nullopt, std::nullopt, to));
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (task->status != TransferStatus::completed) {
        std::fprintf(stderr, "transfer failed: %s\n", qPrintable(task->errorMessage.value_or(QString())));
        return -1;
    }
    return seconds;
}

// The same bytes through one QSslSocket into a file: read the source in 256 KiB pieces, keep
// the socket's buffer short, write what arrives.
double rawCopySeconds(const QString &root, const QString &source, qint64 size)
{
    TlsManager tls(root + QStringLiteral("/raw-documents"), std::make_unique<test::FakeSecureKeyStore>());
    QDir().mkpath(root + QStringLiteral("/raw-documents"));
    QCoro::waitFor(tls.initialize());
    QSslServer server;
    server.setSslConfiguration(tls.serverConfiguration());
    server.listen(QHostAddress::LocalHost, 0);
    QFile out(root + QStringLiteral("/raw.bin"));
    out.open(QIODevice::WriteOnly);
    qint64 received = 0;
    QSslSocket *incoming = nullptr;
    // The server hands over the socket once its TLS handshake is done, and keeps ownership of it.
    // The handlers write to this function's locals, which is possible because the loop below runs
    // before they go out of scope.
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
        incoming = qobject_cast<QSslSocket *>(server.nextPendingConnection());
        // With a bounded buffer the socket stops reading from the network when 256 KiB lie unread,
        // so a slow writer holds the sender back instead of filling memory.
        incoming->setReadBufferSize(256 * 1024);
        QObject::connect(incoming, &QSslSocket::readyRead, incoming, [&] {
            const QByteArray piece = incoming->readAll();
            out.write(piece);
            received += piece.size();
        });
    });
    QFile in(source);
    in.open(QIODevice::ReadOnly);
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    QElapsedTimer timer;
    timer.start();
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.serverPort());
    // Tops up the send queue, counting both bytes not yet encrypted and encrypted bytes not yet
    // sent. With 400 KiB queued another 256 KiB piece is added, making about 656 KiB, and the loop
    // stops until some has left. The source file is therefore never held in memory whole.
    const auto pump = [&] {
        while (!in.atEnd() && client.bytesToWrite() + client.encryptedBytesToWrite() < 512 * 1024)
            client.write(in.read(256 * 1024));
    };
    QObject::connect(&client, &QSslSocket::encrypted, &client, pump);
    // The first call comes when the handshake ends; after that each batch of bytes sent calls for
    // the next, so no timer is needed.
    QObject::connect(&client, &QSslSocket::encryptedBytesWritten, &client, pump);
    // Client and server share this thread, so events must be processed for either to move.
    // Counting received bytes ends the run when the last one has been handed to the file.
    while (received < size)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Closing flushes what QFile still buffers, so it comes before the clock is read and counts as
    // part of the copy.
    out.close();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    const qint64 size = mib * 1024 * 1024;
    QTemporaryDir root;
    const QString source = root.filePath(QStringLiteral("source.bin"));
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        // One MiB of varied bytes, written once per MiB of the file. Each byte is bits 24 to 31 of
        // the product: i = 1 gives 158, i = 2 gives 316, which is cut to 60.
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 2654435761u >> 24);
        for (qint64 i = 0; i < mib; ++i)
            f.write(block);
    }
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    // A side that was not asked for counts as 1 second, just to pass the check below. Its printed
    // speed is no measurement, and the ratio has a meaning when both sides ran.
    const double raw = only == "transfer" ? 1 : rawCopySeconds(root.path(), source, size);
    const double transfer = only == "raw" ? 1 : transferSeconds(root.path(), source, size);
    if (raw <= 0 || transfer <= 0)
        return 1;
    std::printf("file: %lld MiB over loopback\n", mib);
    std::printf("raw QSslSocket copy: %.2f s, %.1f MiB/s\n", raw, mib / raw);
    std::printf("TransferService:     %.2f s, %.1f MiB/s\n", transfer, mib / transfer);
    // The size cancels out of the two speeds, leaving the times swapped: raw 2.0 s and transfer
    // 2.5 s print 0.80, that is 80 % of the raw speed.
    std::printf("ratio (transfer / raw): %.2f\n", raw / transfer);
    return 0;
}
