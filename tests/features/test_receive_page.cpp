// The receive page in the shell: waiting and then an offer arriving, what an offer shows, when an
// offer is accepted without a press, and answering a real sender on loopback: once however often
// receive is pressed, no when refused, nothing when the page is left.
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "../app/shell_fixture.h"
#include "app/navigation_args.h"
#include "app/routes.h"
#include "features/receive/offer_file_row.h"
#include "features/receive/receive_page.h"
#include "core/network/protocol/constants.h"
#include "support/raw_https_client.h"
#include "support/stand_in_page.h"
#include "shared/widgets/transient_message.h"
#include "support/test_env.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;
using namespace Qt::StringLiterals;

namespace {

const QString trusted = QString(64, u'A');

// An offer as the page sees it (not backed by a connection: answering it writes nothing).
ReceiveRequest offerOf(const QString &alias, QList<FileInfo> files, bool pinRequired = false, bool verified = true,
                       const QString &fingerprint = trusted)
{
    ReceiveRequest r;
    r.sender.alias = alias;
    r.sender.fingerprint = fingerprint;
    r.sender.address = u"127.0.0.1"_s;
    r.files = std::move(files);
    r.pinRequired = pinRequired;
    r.senderVerified = verified;
    return r;
}

FileInfo fileOf(const QString &name, qint64 size, const QString &type = u"application/octet-stream"_s)
{
    FileInfo f;
    f.id = name;
    f.fileName = name;
    f.fileSize = size;
    f.fileType = type;
    return f;
}

} // namespace

class TestReceivePage final : public QObject, ShellFixture {
    Q_OBJECT
private:
    ReceivePage *open(std::optional<ReceiveRequest> request = std::nullopt)
    {
        router().push(routes::receive, ReceivePageArgs{std::move(request)});
        settle();
        return qobject_cast<ReceivePage *>(router().currentPage());
    }
    int transferPagesOpened() const { return int(m_shell->router().paths().count(routes::transfer)); }
    std::optional<TransferPageArgs> transferArgs()
    {
        return standInArgument<TransferPageArgs>(router().currentPage(), routes::transfer);
    }
    // The registry's own service receives on loopback; a sender node offers to it.
    DeviceInfo startReceiving()
    {
        TransferService &service = m_registry->transferService();
        service.setListenAddress(QHostAddress::LocalHost, 0);
        if (!awaitTask(service.startServer()))
            return {};
        DeviceInfo self;
        self.alias = u"Here"_s;
        self.address = u"127.0.0.1"_s;
        self.port = service.serverPort();
        self.fingerprint = m_registry->tlsManager().fingerprint().value_or(QString());
        service.setDeviceInfo(self);
        return self;
    }
    // Starts an offer from `sender` to `receiver`; the answer lands in the returned holder.
    static std::shared_ptr<std::optional<PrepareUploadResponse>> startOffer(TransferNode &sender, DeviceInfo receiver,
                                                                           QList<FileInfo> files)
    {
        auto answer = std::make_shared<std::optional<PrepareUploadResponse>>();
        [](TransferService &service, QList<FileInfo> f, DeviceInfo to,
           std::shared_ptr<std::optional<PrepareUploadResponse>> out) -> QCoro::Task<> {
            *out = co_await service.prepareUpload(f, to);
        }(*sender.service, std::move(files), std::move(receiver), answer);
        return answer;
    }

private Q_SLOTS:
    void init()
    {
        m_makeDiscovery = [] {
            DiscoveryService::Dependencies deps;
            deps.print = [](const QString &) {};
            DiscoveryService::Options options;
            options.multicast = false; // the page's scan opens no socket here
            options.subnetScan = false;
            return std::make_unique<DiscoveryService>(std::move(deps), options);
        };
        m_buildPage = routesWithStandInFor(routes::transfer);
        setUpShell();
        makeShell();
    }
    void cleanup() { tearDownShell(); }

    void waitingThenAnOfferArrives()
    {
        ReceivePage *page = open();
        QVERIFY(page);
        QVERIFY(!page->request());
        QCOMPARE(page->fileArea()->objectName(), u"ReceiveWaiting"_s);
        QVERIFY(page->fileArea()->findChild<QProgressBar *>());
        // Nobody to name and nothing to accept yet: only the wait is shown.
        QVERIFY(!page->senderLabel()->isVisibleTo(page));
        QVERIFY(!page->totalLabel()->isVisible());
        QVERIFY(!page->pinNotice()->isVisible());
        QVERIFY(page->cancelButton()->isEnabled());
        QVERIFY(!page->receiveButton()->isEnabled());
        QVERIFY(m_registry->discoveryService().isScanning());

        // Receive does nothing without an offer.
        QTest::mouseClick(page->receiveButton(), Qt::LeftButton);
        QCOMPARE(router().currentPage(), page);

        offer(offerOf(u"Lin's Laptop"_s,
                      {fileOf(u"holiday.jpg"_s, 1024, u"image/jpeg"_s), fileOf(u"notes.txt"_s, 512, u"text/plain"_s)},
                      true));
        QVERIFY(page->request());
        QCOMPARE(router().currentPage(), page); // the shell opened no second receive page
        QCOMPARE(page->senderLabel()->text(), u"Lin's Laptop"_s);
        QCOMPARE(page->fileArea()->objectName(), u"ReceiveList"_s);
        QCOMPARE(page->rows().size(), 2);
        QCOMPARE(page->rows()[0]->sizeLabel()->text(), u"1.0 KB"_s);
        QCOMPARE(page->rows()[1]->sizeLabel()->text(), u"512 B"_s);
        QCOMPARE(page->totalLabel()->text(), u"2 files, total size 1.5 KB"_s);
        QVERIFY(page->pinNotice()->isVisible());
        // Said to the receiver, who gives the PIN rather than asks for it.
        const QList<QLabel *> notice = page->pinNotice()->findChildren<QLabel *>();
        QVERIFY(std::any_of(notice.cbegin(), notice.cend(), [](const QLabel *l) {
            return l->text().contains(u"the sender must type your PIN"_s);
        }));
        QVERIFY(page->receiveButton()->isEnabled());
        QVERIFY(!page->spaceWarning()->isVisible());

        // A second offer while one is shown is neither shown nor answered.
        offer(offerOf(u"Someone else"_s, {fileOf(u"x"_s, 1)}));
        QCOMPARE(page->senderLabel()->text(), u"Lin's Laptop"_s);

        settings().setLocaleStr(u"zh_CN"_s);
        QTRY_COMPARE(page->totalLabel()->text(), u"共 2 个文件，总大小 1.5 KB"_s);
        QCOMPARE(page->receiveButton()->text(), u"接收"_s);
    }

    void cancelWhileWaitingLeaves()
    {
        ReceivePage *page = open();
        QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
        settle();
        QCOMPARE(router().currentPath(), std::optional<QString>(routes::home));
        QVERIFY(!m_registry->discoveryService().isScanning());
    }

    void aScanOfThePageBelowIsNotEnded()
    {
        router().push(routes::devices);
        settle();
        QVERIFY(m_registry->discoveryService().isScanning());
        open(offerOf(u"Lin"_s, {fileOf(u"a"_s, 1)}));
        router().pop();
        settle();
        QCOMPARE(router().currentPath(), std::optional<QString>(routes::devices));
        QVERIFY(m_registry->discoveryService().isScanning());
    }

    void offersThatDoNotFitAreSaid()
    {
        // Ten files of the largest declared size: more than any test disk holds.
        QList<FileInfo> huge;
        for (int i = 0; i < 10; ++i)
            huge.append(fileOf(u"big%1.bin"_s.arg(i), FileInfo::maxFileSize));
        ReceivePage *page = open(offerOf(u"Lin"_s, huge));
        QVERIFY(page->spaceWarning()->isVisible());
        QCOMPARE(page->spaceWarning()->findChildren<QLabel *>().last()->text(),
                 u"Not enough free space to save these files"_s);
        QVERIFY(page->receiveButton()->isEnabled());
    }

    // A message (a withdrawn offer, a sender gone) stands above the answer's buttons: both stay in
    // sight and take clicks.
    void aMessageLeavesTheAnswerInSight()
    {
        ReceivePage *page = open(offerOf(u"Lin"_s, {fileOf(u"a.txt"_s, 10)}));
        settle();
        TransientMessage::show(page, u"The sender withdrew the offer, and a long line says so at length."_s);
        auto *said = m_window->findChild<QLabel *>(u"TransientMessage"_s);
        QVERIFY(said && said->isVisible());
        for (QPushButton *b : {page->cancelButton(), page->receiveButton()}) {
            const QRect button(b->mapTo(m_window.get(), QPoint(0, 0)), b->size());
            QVERIFY2(!said->geometry().intersects(button), qPrintable(b->objectName()));
            QCOMPARE(m_window->childAt(button.center()), b);
        }
    }

    void aLongOfferListsItsFirstFilesAndCountsTheRest()
    {
        QList<FileInfo> many;
        for (int i = 0; i < ReceivePage::maxListedFiles + 57; ++i)
            many.append(fileOf(u"f%1"_s.arg(i), 1));
        ReceivePage *page = open(offerOf(u"Lin"_s, many));
        QCOMPARE(page->rows().size(), ReceivePage::maxListedFiles);
        QVERIFY(page->moreLabel()->isVisible());
        QCOMPARE(page->moreLabel()->text(), u"and 57 more"_s);
        QCOMPARE(page->totalLabel()->text(), u"%1 files, total size 257 B"_s.arg(many.size()));
    }

    // A sent folder is one row (its top folder, its count and size) wherever its files sit in the
    // offer; loose files keep rows of their own; a folder holding only empty folders is a row too.
    void eachSentFolderIsOneRow()
    {
        const auto inFolder = [](const QString &relative, qint64 size) {
            FileInfo f = fileOf(QFileInfo(relative).fileName(), size, u"image/jpeg"_s);
            f.id = relative;
            f.relativePath = relative;
            return f;
        };
        ReceiveRequest request = offerOf(u"Lin"_s, {inFolder(u"Holiday/day1/a.jpg"_s, 1000), fileOf(u"notes.txt"_s, 24),
                                                    inFolder(u"Holiday/b.jpg"_s, 48)});
        request.emptyFolders = {u"Scans/empty"_s};
        ReceivePage *page = open(request);
        QCOMPARE(page->rows().size(), 3);
        OfferFileRow *holiday = page->rows()[0];
        QVERIFY(holiday->isFolder());
        QCOMPARE(holiday->nameLabel()->toolTip(), u"Holiday"_s);
        QCOMPARE(holiday->countLabel()->text(), u"2 files"_s);
        QCOMPARE(holiday->sizeLabel()->text(), u"1.0 KB"_s);
        QCOMPARE(holiday->accessibleName(), u"Holiday, folder, 2 files, 1.0 KB"_s);
        QVERIFY(!page->rows()[1]->isFolder());
        QCOMPARE(page->rows()[1]->nameLabel()->toolTip(), u"notes.txt"_s);
        QVERIFY(!page->rows()[1]->countLabel()->isVisibleTo(page->rows()[1]));
        QVERIFY(page->rows()[2]->isFolder());
        QCOMPARE(page->rows()[2]->countLabel()->text(), u"0 files"_s);
        QCOMPARE(page->totalLabel()->text(), u"3 files, total size 1.0 KB"_s);

        settings().setLocaleStr(u"zh_CN"_s);
        QTRY_COMPARE(holiday->countLabel()->text(), u"2 个文件"_s);
        QCOMPARE(page->rows().first(), holiday); // the same rows, texts read again
    }

    void acceptsByItselfOnlyUnderAllFourConditions_data()
    {
        QTest::addColumn<bool>("autoAccept");
        QTest::addColumn<bool>("pinRequired");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("fingerprint");
        QTest::addColumn<bool>("accepted");
        const QString stranger = QString(64, u'B');
        for (int bits = 0; bits < 16; ++bits) {
            const bool autoAccept = bits & 1;
            const bool pin = bits & 2;
            const bool verified = bits & 4;
            const bool isTrusted = bits & 8;
            QTest::addRow("auto=%d pin=%d verified=%d trusted=%d", autoAccept, pin, verified, isTrusted)
                << autoAccept << pin << verified << (isTrusted ? trusted : stranger)
                << (autoAccept && !pin && verified && isTrusted);
        }
        QTest::newRow("no fingerprint at all") << true << false << true << QString() << false;
    }
    void acceptsByItselfOnlyUnderAllFourConditions()
    {
        QFETCH(bool, autoAccept);
        QFETCH(bool, pinRequired);
        QFETCH(bool, verified);
        QFETCH(QString, fingerprint);
        QFETCH(bool, accepted);
        settings().setAutoAccept(autoAccept);
        settings().addTrustedDevice(trusted);
        settings().addTrustedDevice(QString()); // an empty entry must not make an empty fingerprint trusted
        ReceivePage *page = open();
        offer(offerOf(u"Lin"_s, {fileOf(u"a.txt"_s, 3)}, pinRequired, verified, fingerprint));
        if (accepted) {
            QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::transfer));
            const std::optional<TransferPageArgs> args = transferArgs();
            QVERIFY(args);
            QCOMPARE(args->direction, TransferDirection::receive);
            QCOMPARE(args->device.alias, u"Lin"_s);
            QCOMPARE(args->files.size(), 1);
            QVERIFY(!args->prepareResponse);
            QVERIFY(page->hasResponded());
            QVERIFY(m_registry->transferService().activeTask());
            // The transfer page follows exactly the task registered for this offer.
            QCOMPARE(args->taskId, std::optional<QString>(m_registry->transferService().activeTask()->id));
        } else {
            QVERIFY(page->request());
            QVERIFY(!page->hasResponded());
            QCOMPARE(router().currentPage(), page);
            QVERIFY(!m_registry->transferService().activeTask());
        }
    }

    void anOfferHandedToThePageWaitsForAPress()
    {
        settings().setAutoAccept(true);
        settings().addTrustedDevice(trusted);
        ReceivePage *page = open(offerOf(u"Lin"_s, {fileOf(u"a.txt"_s, 3)}));
        QVERIFY(page->request());
        QVERIFY(!page->hasResponded());
        QCOMPARE(router().currentPage(), page);
    }

    void receivingFromARealSenderAnswersOnce()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        const DeviceInfo here = startReceiving();
        QVERIFY(here.port != 0);
        TransferNode sender(u"sender"_s, u"Lin"_s);
        QSignalSpy tasks(&m_registry->transferService(), &TransferService::taskUpdatesStream);
        const auto answer = startOffer(sender, here, {fileOf(u"a.txt"_s, 3, u"text/plain"_s)});

        // The shell opens the page with the offer.
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::receive));
        settle();
        auto *page = qobject_cast<ReceivePage *>(router().currentPage());
        QVERIFY(page && page->request());
        QVERIFY(page->request()->senderVerified);
        QVERIFY(!m_registry->settingsRepository().state().isTrustedDevice(sender.fingerprint()));

        // Two quick presses: one task, one answer, one transfer page.
        QTest::mouseClick(page->receiveButton(), Qt::LeftButton);
        QTest::mouseClick(page->receiveButton(), Qt::LeftButton);
        page->accept();
        QTRY_VERIFY(answer->has_value());
        QVERIFY(!(*answer)->rejected);
        QCOMPARE((*answer)->files.size(), 1);
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::transfer));
        QCOMPARE(transferPagesOpened(), 1);
        QSet<QString> receiving;
        for (const QList<QVariant> &update : std::as_const(tasks))
            receiving.insert(update.first().value<TransferTaskSnapshot>()->id);
        QCOMPARE(receiving.size(), 1);
        QVERIFY(m_registry->settingsRepository().state().isTrustedDevice(sender.fingerprint()));
        QVERIFY(!page->receiveButton()->isEnabled());
        QVERIFY(!page->cancelButton()->isEnabled());
        // The receive page stays below the transfer page.
        QCOMPARE(router().paths(), (QStringList{routes::home, routes::receive, routes::transfer}));
    }

    // The sender of an offer accepted here stops after the acceptance. With this page on top (the
    // transfer page left without cancelling), it says why and waits for the next offer.
    void anAcceptedOfferEndedByItsSender_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("message");
        QTest::newRow("the sender cancels") << false << u"The sender cancelled"_s;
        QTest::newRow("the sender falls silent") << true << u"The sender stopped responding"_s;
    }
    void anAcceptedOfferEndedByItsSender()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(bool, silent);
        QFETCH(QString, message);
        const DeviceInfo here = startReceiving();
        QVERIFY(here.port != 0);
        if (silent) // long enough to get back to this page first
            m_registry->transferService().setSenderSilenceLimits({std::chrono::milliseconds(1500),
                                                                  std::chrono::milliseconds(1500)});
        TransferNode sender(u"sender"_s, u"Lin"_s);
        const auto answer = startOffer(sender, here, {fileOf(u"a.txt"_s, 3, u"text/plain"_s)});
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::receive));
        settle();
        auto *page = qobject_cast<ReceivePage *>(router().currentPage());
        QVERIFY(page);
        QTest::mouseClick(page->receiveButton(), Qt::LeftButton);
        QTRY_VERIFY(answer->has_value());
        QVERIFY(!(*answer)->rejected);
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::transfer));
        settle();
        router().pop(); // the stand-in transfer page goes without cancelling
        settle();
        QCOMPARE(router().currentPage(), page);
        if (!silent)
            sender.service->abandonOffer(here, **answer);
        QTRY_VERIFY(!page->request());
        auto *shown = m_window->findChild<QLabel *>(u"TransientMessage"_s);
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(shown->text(), message);
        QCOMPARE(page->fileArea()->objectName(), u"ReceiveWaiting"_s);
        QVERIFY(!page->receiveButton()->isEnabled()); // nothing to accept until the next offer
        const TransferTaskSnapshot task = m_registry->transferService().activeTask();
        QVERIFY(task);
        QCOMPARE(task->status, TransferStatus::failed);
    }

    // The receiver cancels the transfer of an offer accepted here: coming back, the page waits
    // for the next offer with its buttons working, instead of showing the answered one.
    void cancellingTheTransferFindsThePageWaiting()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        const DeviceInfo here = startReceiving();
        TransferNode sender(u"sender"_s, u"Lin"_s);
        const auto answer = startOffer(sender, here, {fileOf(u"a.txt"_s, 3, u"text/plain"_s)});
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::receive));
        settle();
        auto *page = qobject_cast<ReceivePage *>(router().currentPage());
        QVERIFY(page);
        QTest::mouseClick(page->receiveButton(), Qt::LeftButton);
        QTRY_VERIFY(answer->has_value());
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::transfer));
        settle();
        // What the transfer page's cancel does.
        const std::optional<TransferPageArgs> args = transferArgs();
        QVERIFY(args && args->taskId);
        m_registry->transferService().cancelTransfer(*args->taskId);
        router().pop();
        settle();
        QCOMPARE(router().currentPage(), page);
        QVERIFY(!page->request());
        QCOMPARE(page->fileArea()->objectName(), u"ReceiveWaiting"_s);
        QVERIFY(!page->receiveButton()->isEnabled()); // nothing to accept while waiting
        QVERIFY(page->cancelButton()->isEnabled());
        // Its cancel now leaves, as on any waiting page.
        QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::home));
    }

    // The shell hands over an offer as it arrives: accepted by itself when the settings allow, as
    // if it had arrived on the open page, and shown first all the same.
    void anOfferHandedOverAsItArrivesFollowsTheSetting_data()
    {
        QTest::addColumn<bool>("autoAccept");
        QTest::newRow("automatic receiving on") << true;
        QTest::newRow("off") << false;
    }
    void anOfferHandedOverAsItArrivesFollowsTheSetting()
    {
        QFETCH(bool, autoAccept);
        settings().setAutoAccept(autoAccept);
        settings().addTrustedDevice(trusted);
        QStringList visited;
        connect(&router(), &Router::currentChanged, this, [&visited](const QString &path) { visited << path; });
        router().push(routes::receive, ReceivePageArgs{offerOf(u"Lin"_s, {fileOf(u"a.txt"_s, 3)}), true});
        if (autoAccept) {
            QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::transfer));
            QCOMPARE(visited, (QStringList{routes::receive, routes::transfer}));
            QCOMPARE(transferArgs()->device.alias, u"Lin"_s);
        } else {
            settle();
            QTest::qWait(100);
            auto *page = qobject_cast<ReceivePage *>(router().currentPage());
            QVERIFY(page && page->request() && !page->hasResponded());
        }
    }

    void refusingAnswersNoAndLeaving()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        const DeviceInfo here = startReceiving();
        TransferNode sender(u"sender"_s, u"Lin"_s);
        const auto answer = startOffer(sender, here, {fileOf(u"a.txt"_s, 3, u"text/plain"_s)});
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::receive));
        settle();
        auto *page = qobject_cast<ReceivePage *>(router().currentPage());
        QVERIFY(page);
        QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(answer->has_value());
        QVERIFY((*answer)->rejected);
        QCOMPARE((*answer)->rejectReason, std::optional<QString>(u"User declined"_s));
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::home));
        QVERIFY(!m_registry->settingsRepository().state().isTrustedDevice(sender.fingerprint()));
    }

    void aWithdrawnOfferGivesWayToTheNext()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        const DeviceInfo here = startReceiving();
        ReceivePage *page = open();
        DeviceInfo sender;
        sender.alias = u"Gone"_s;
        const QByteArray body = offerBody(sender, {fileInfo(u"f"_s, u"f.txt"_s, 3)});
        const QByteArray request = "POST " + ProtocolConstants::prepareUploadPath().toUtf8()
                                   + " HTTP/1.1\r\nHost: peer\r\nContent-Length: " + QByteArray::number(body.size())
                                   + "\r\n\r\n" + body;
        {
            RawHttpsClient client;
            QVERIFY(client.connectTo(here.port));
            client.send(request);
            QTRY_COMPARE(page->senderLabel()->text(), u"Gone"_s);
        }
        // The sender left: accepting now would open a transfer that never comes.
        QTRY_VERIFY(!page->request());
        QVERIFY(!page->senderLabel()->isVisibleTo(page));
        QVERIFY(!page->receiveButton()->isEnabled());
        QCOMPARE(page->fileArea()->objectName(), u"ReceiveWaiting"_s);
        auto *message = m_window->findChild<QLabel *>(u"TransientMessage"_s);
        QVERIFY(message && message->isVisible());
        QCOMPARE(message->text(), u"The sender cancelled the offer"_s);
        QTest::mouseClick(page->receiveButton(), Qt::LeftButton);
        QCOMPARE(router().currentPage(), page);
        QVERIFY(!m_registry->transferService().activeTask());

        // The next offer is shown.
        sender.alias = u"Next"_s;
        const QByteArray next = offerBody(sender, {fileInfo(u"g"_s, u"g.txt"_s, 3)});
        RawHttpsClient client;
        QVERIFY(client.connectTo(here.port));
        client.send("POST " + ProtocolConstants::prepareUploadPath().toUtf8() + " HTTP/1.1\r\nHost: peer\r\nContent-Length: "
                    + QByteArray::number(next.size()) + "\r\n\r\n" + next);
        QTRY_COMPARE(page->senderLabel()->text(), u"Next"_s);
    }

    void theBackArrowLeavesWithoutAnswering()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        const DeviceInfo here = startReceiving();
        TransferNode sender(u"sender"_s, u"Lin"_s);
        const auto answer = startOffer(sender, here, {fileOf(u"a.txt"_s, 3, u"text/plain"_s)});
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::receive));
        settle();
        auto *page = qobject_cast<ReceivePage *>(router().currentPage());
        const ReceiveRequest request = *page->request();
        QTest::keyClick(router().currentPage(), Qt::Key_Escape);
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::home));
        QVERIFY(!request.isAnswered());
        QVERIFY(!answer->has_value());
        // Opened again from home, the page shows the offer still waiting.
        page = open();
        QVERIFY(page->request());
        QVERIFY(page->request()->isSameOffer(request));
    }
};

QTEST_MAIN(TestReceivePage)
#include "test_receive_page.moc"
