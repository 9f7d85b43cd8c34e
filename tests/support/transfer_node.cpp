#include "support/transfer_node.h"

#include <map>

#include <QDir>
#include <QDirIterator>
#include <qcoro/qcorotask.h>

#include "core/network/protocol/json_fields.h"
#include "core/utils/scrambled_constant.h"
#include "support/fake_secure_key_store.h"
#include "support/home_locations.h"

namespace wispline::test {

namespace {
// One documents folder and key store per role for the whole process: the identity is made once.
struct RoleIdentity {
    QTemporaryDir documents;
    std::shared_ptr<FakeSecureKeyStore::State> keys = std::make_shared<FakeSecureKeyStore::State>();
};
RoleIdentity &roleIdentity(const QString &role)
{
    static std::map<QString, std::unique_ptr<RoleIdentity>> roles;
    // operator[] leaves a null slot for a new role, which is filled once. The references returned
    // stay valid until the process exits, so they outlive nodes made within tests.
    auto &slot = roles[role];
    if (!slot)
        slot = std::make_unique<RoleIdentity>();
    return *slot;
}
} // namespace

TransferNode::TransferNode(const QString &role, const QString &alias)
{
    QDir().mkpath(dir.filePath(QStringLiteral("store")));
    collection = KvCollection::open(dir.filePath(QStringLiteral("store")), SettingsRepository::collectionName());
    settings = std::make_unique<SettingsRepository>(*collection);
    locations = std::make_unique<HomeLocations>(dir.filePath(QStringLiteral("home")));
    fileSave = std::make_unique<FileSaveService>(*locations);
    RoleIdentity &identity = roleIdentity(role);
    tls = std::make_unique<TlsManager>(identity.documents.path(), std::make_unique<FakeSecureKeyStore>(identity.keys));
    service = std::make_unique<TransferService>(*fileSave, *settings, *tls, clock);
    service->setListenAddress(QHostAddress::LocalHost, 0);
    service->setKeptPartsDirectory(dir.filePath(QStringLiteral("kept")));
    receivedFiles.emplace(*collection);
    service->setReceivedFilesRepository(receivedFiles);
    QCoro::waitFor(tls->initialize());
    DeviceInfo self;
    self.alias = alias;
    self.modelName = QStringLiteral("test");
    self.deviceType = DeviceType::desktop;
    self.fingerprint = fingerprint();
    self.address = QStringLiteral("127.0.0.1");
    service->setDeviceInfo(self);
}

TransferNode::~TransferNode()
{
    // The service goes first, as it was given the objects below it; the received-files list
    // follows while its collection is still open.
    service.reset();
    receivedFiles.reset();
    if (collection)
        collection->close();
}

bool TransferNode::startServer()
{
    try {
        // waitFor() spins the event loop until the coroutine ends and rethrows its exception,
        // which becomes a false result here.
        QCoro::waitFor(service->startServer());
    } catch (const std::exception &e) {
        qWarning() << "server did not start:" << e.what();
        return false;
    }
    // The real port is known only now, so the device info set by the constructor is copied,
    // amended and set again.
    DeviceInfo self = *service->deviceInfo();
    self.port = service->serverPort();
    service->setDeviceInfo(self);
    return true;
}

DeviceInfo TransferNode::peer() const
{
    DeviceInfo p = *service->deviceInfo();
    p.address = QStringLiteral("127.0.0.1");
    p.port = service->serverPort();
    return p;
}

QString TransferNode::saveFolder() const
{
    return dir.filePath(QStringLiteral("home/Downloads/Wispline"));
}

QStringList TransferNode::savedFiles() const
{
    QStringList out;
    const QDir root(saveFolder());
    // Hidden files are listed as well, so a leftover dot file shows up in a test's comparison. A
    // missing folder gives an empty list.
    QDirIterator it(saveFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(root.relativeFilePath(it.next()));
    out.sort();
    return out;
}

void TransferNode::setStoredPin(bool protection, const QString &code)
{
    // Writes straight to the collection, not through the settings repository.
    collection->put(scrambled::kPinProtection.decode(), KvValue(protection));
    collection->put(scrambled::kPinCode.decode(), KvValue(code));
}

void autoAccept(TransferNode &node)
{
    TransferService *service = node.service.get();
    QObject::connect(service, &TransferService::receiveRequestStream, service, [service](const ReceiveRequest &r) {
        // The task is registered before the answer, so it exists by the time the sender learns
        // that it may upload.
        service->startReceiveTask(r.files, r.sender);
        r.respond(true);
    });
}

QByteArray offerBody(const DeviceInfo &sender, const QList<FileInfo> &files)
{
    PrepareUploadRequest request;
    request.sender = sender;
    request.files = files;
    return json_fields::dump(request.toJson());
}

FileInfo fileInfo(const QString &id, const QString &name, qint64 size, const QString &type)
{
    FileInfo f;
    f.id = id;
    f.fileName = name;
    f.fileSize = size;
    f.fileType = type;
    return f;
}

} // namespace wispline::test
