// The receiver and its disk: an offer that does not fit is refused with a reason the sender shows,
// and a disk that fills up during an upload fails the task as "disk full" and leaves no partial file.
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "support/home_locations.h"
#include "support/test_env.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;

namespace {
// Everything under the folder, relative to it, sorted (".part" files included).
QStringList filesUnder(const QString &folder)
{
    QStringList found;
    QDir dir(folder);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        found.append(name);
    return found;
}
} // namespace

class TestReceiveSpace final : public QObject {
    Q_OBJECT

    std::unique_ptr<TransferNode> m_receiver;
    std::unique_ptr<TransferNode> m_sender;
    QTemporaryDir m_files;

    FileInfo makeFile(const QString &name, qint64 size, const QString &type = QStringLiteral("application/octet-stream"))
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(size, 'x'));
        FileInfo info = fileInfo(QStringLiteral("id-") + QString::number(qHash(name)), name, size, type);
        info.filePath = path;
        return info;
    }

    HomeLocations &receiverLocations() { return static_cast<HomeLocations &>(*m_receiver->locations); }

    std::shared_ptr<TransferTask> send(const QList<FileInfo> &files)
    {
        return QCoro::waitFor(m_sender->service->sendFiles(files, std::nullopt, std::nullopt, m_receiver->peer()));
    }

    // The receiving task the receiver registered last, or null.
    TransferTaskSnapshot receivingTask() const { return m_receiver->service->activeTask(); }

private Q_SLOTS:
    void init()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        m_receiver = std::make_unique<TransferNode>(QStringLiteral("receiver"), QStringLiteral("Receiver"));
        m_sender = std::make_unique<TransferNode>(QStringLiteral("sender"), QStringLiteral("Sender"));
        QVERIFY(m_receiver->startServer());
        QVERIFY(m_files.isValid());
    }
    void cleanup()
    {
        m_sender.reset();
        m_receiver.reset();
    }

    void offerIsComparedWithFreeSpace_data()
    {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<qint64>("free"); // -1: the free space cannot be told
        QTest::addColumn<bool>("fits");
        const QString bin = QStringLiteral("application/octet-stream");
        const QString png = QStringLiteral("image/png");
        const QString mp4 = QStringLiteral("video/mp4");
        QTest::newRow("fits exactly") << QList<qint64>{600, 400} << QStringList{bin, bin} << qint64(1000) << true;
        QTest::newRow("one byte short") << QList<qint64>{600, 401} << QStringList{bin, bin} << qint64(1000) << false;
        // Images and videos go to different folders of one volume: their sizes add up.
        QTest::newRow("two folders, one volume") << QList<qint64>{600, 600} << QStringList{png, mp4} << qint64(1000)
                                                 << false;
        QTest::newRow("declared size near the maximum")
            << QList<qint64>{10, std::numeric_limits<qint64>::max() - 5} << QStringList{bin, bin} << qint64(1000)
            << false;
        QTest::newRow("free space unknown") << QList<qint64>{600, 600} << QStringList{bin, bin} << qint64(-1) << true;
    }
    void offerIsComparedWithFreeSpace()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QStringList, types);
        QFETCH(qint64, free);
        QFETCH(bool, fits);
        QStringList asked;
        receiverLocations().freeSpaceReader = [&](const QString &folder) -> std::optional<SaveLocations::FreeSpace> {
            asked.append(folder);
            if (free < 0)
                return std::nullopt;
            return SaveLocations::FreeSpace{QStringLiteral("/volume"), free};
        };
        QList<FileInfo> files;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            FileInfo f = fileInfo(QStringLiteral("f%1").arg(i), QStringLiteral("f%1.%2").arg(i).arg(types.at(i).section(u'/', 1)),
                                  sizes.at(i), types.at(i));
            files.append(f);
        }
        ReceiveRequest request;
        request.files = files;
        QCOMPARE(m_receiver->service->hasRoomFor(request), fits);
        // Nothing exists yet: the nearest existing parent of the save folder was asked.
        QVERIFY(!asked.isEmpty());
        for (const QString &folder : std::as_const(asked))
            QVERIFY2(QFileInfo(folder).isDir() && m_receiver->saveFolder().startsWith(folder), qPrintable(folder));
        QCOMPARE(m_receiver->fileSave->freeSpaceFor(files.at(0).fileName, files.at(0).fileType),
                 free < 0 ? std::nullopt : std::optional<qint64>(free));
    }

    void offerLargerThanFreeSpaceIsRefusedWithAReason()
    {
        // The answer a front end gives without looking (receive --yes): accept.
        autoAccept(*m_receiver);
        receiverLocations().freeSpaceReader = [](const QString &) {
            return std::optional<SaveLocations::FreeSpace>({QStringLiteral("/volume"), 50 * 1000 * 1000});
        };
        FileInfo big = makeFile(QStringLiteral("big.bin"), 1);
        big.fileSize = qint64(1) << 30; // refused before any byte is read
        const auto task = send({big});
        QCOMPARE(task->status, TransferStatus::failed);
        QCOMPARE(task->errorMessage.value_or(QString()), QStringLiteral("Not enough free space"));
        const TransferTaskSnapshot received = receivingTask();
        QVERIFY(received);
        QCOMPARE(received->status, TransferStatus::failed);
        QCOMPARE(received->errorMessage.value_or(QString()), QStringLiteral("Not enough free space"));
        QCOMPARE(m_receiver->savedFiles(), QStringList());

        // What fits is still accepted.
        receiverLocations().freeSpaceReader = nullptr;
        QCOMPARE(send({makeFile(QStringLiteral("small.bin"), 1000)})->status, TransferStatus::completed);
    }

    void smallDiskRefusesAndFillsUp()
    {
        // A real 1 MiB tmpfs on the receiver's save folder, in a mount namespace of this process
        // (the suite runs as root of its own user namespace).
        const QString folder = m_receiver->saveFolder();
        QVERIFY(QDir().mkpath(folder));
        if (unshare(CLONE_NEWNS) != 0)
            QSKIP(qPrintable(QStringLiteral("[harness-skip] cannot make a mount namespace: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP(qPrintable(QStringLiteral("[harness-skip] cannot mount a tmpfs: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        const auto unmount = qScopeGuard([&] { umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });

        // Larger than the disk: refused by its free space, as the file system reports it.
        TransferService *receiver = m_receiver->service.get();
        bool fillAfterAccepting = false;
        QObject::connect(receiver, &TransferService::receiveRequestStream, receiver, [&](const ReceiveRequest &r) {
            receiver->startReceiveTask(r.files, r.sender);
            r.respond(true);
            if (!fillAfterAccepting)
                return;
            // Another program takes the space between the acceptance and the upload.
            QFile filler(folder + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly));
            filler.write(QByteArray(700 * 1024, 'f'));
        });
        auto task = send({makeFile(QStringLiteral("two-mib.bin"), 2 * 1024 * 1024)});
        QCOMPARE(task->errorMessage.value_or(QString()), QStringLiteral("Not enough free space"));
        QCOMPARE(filesUnder(folder), QStringList());

        // Fits when accepted, then the disk fills during the write.
        fillAfterAccepting = true;
        task = send({makeFile(QStringLiteral("half-mib.bin"), 600 * 1024)});
        QCOMPARE(task->status, TransferStatus::failed);
        QVERIFY2(task->errorMessage.value_or(QString()).contains(QStringLiteral("disk full"), Qt::CaseInsensitive),
                 qPrintable(task->errorMessage.value_or(QString())));
        const TransferTaskSnapshot received = receivingTask();
        QVERIFY(received);
        QCOMPARE(received->status, TransferStatus::failed);
        QVERIFY2(received->errorMessage.value_or(QString()).contains(QStringLiteral("disk full"), Qt::CaseInsensitive),
                 qPrintable(received->errorMessage.value_or(QString())));
        // The partial file is gone; only the filler stays.
        QCOMPARE(filesUnder(folder), QStringList{QStringLiteral("filler")});
    }
};

QTEST_GUILESS_MAIN(TestReceiveSpace)
#include "test_receive_space.moc"
