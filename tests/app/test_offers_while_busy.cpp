// Offers that arrive while the user is busy (a transfer, its outcome, another offer) reach the
// user through the banner above the pages, which opens or refuses them, and open on the receive
// page once those pages are left; an offer the sender withdraws leaves the banner. A trusted
// sender's offer is accepted by itself wherever the user is, when the settings say so, and still
// shows on the receive page. The offers come from a real sender on loopback, so its answer is seen.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/navigation_args.h"
#include "app/offer_banner.h"
#include "app/receive_request_handler.h"
#include "app/routes.h"
#include "features/receive/receive_page.h"
#include "shell_fixture.h"
#include "support/test_env.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;
using namespace Qt::StringLiterals;

namespace {

FileInfo fileOf(const QString &name, qint64 size)
{
    FileInfo f;
    f.id = name;
    f.fileName = name;
    f.fileSize = size;
    f.fileType = u"text/plain"_s;
    return f;
}

// An offer only the page sees (no connection behind it).
ReceiveRequest shownOffer(const QString &alias)
{
    ReceiveRequest r;
    r.sender.alias = alias;
    r.sender.address = u"127.0.0.1"_s;
    r.files = {fileOf(u"shown.txt"_s, 5)};
    return r;
}

using Answer = std::shared_ptr<std::optional<PrepareUploadResponse>>;

} // namespace

class TestOffersWhileBusy final : public QObject, ShellFixture {
    Q_OBJECT
private:
    QStringList m_visited;

    OfferBanner *banner() const { return m_shell->offerBanner(); }
    // The registry's own service receives on loopback.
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
    // An offer from `sender`; its answer lands in the holder. `withdrawal` lets the test take it back.
    static Answer startOffer(TransferNode &sender, DeviceInfo receiver,
                             std::shared_ptr<OfferWithdrawal> withdrawal = {})
    {
        auto answer = std::make_shared<std::optional<PrepareUploadResponse>>();
        [](TransferService &service, DeviceInfo to, std::shared_ptr<OfferWithdrawal> w, Answer out) -> QCoro::Task<> {
            const QList<FileInfo> files{fileOf(u"late.txt"_s, 3)};
            *out = co_await service.prepareUpload(files, to, w);
        }(*sender.service, std::move(receiver), std::move(withdrawal), answer);
        return answer;
    }
    // Puts the user on a page an offer must not interrupt.
    void beBusy(const QString &how)
    {
        if (how == u"transfer"_s) {
            router().push(routes::transfer);
        } else if (how == u"complete"_s) {
            CompletePageArgs args;
            args.success = true;
            args.direction = TransferDirection::receive;
            router().push(routes::complete, args);
        } else {
            router().push(routes::receive, ReceivePageArgs{shownOffer(u"First"_s)});
        }
        settle();
    }

private Q_SLOTS:
    void init()
    {
        m_makeDiscovery = [] {
            DiscoveryService::Dependencies deps;
            deps.print = [](const QString &) {};
            DiscoveryService::Options options;
            options.multicast = false;
            options.subnetScan = false;
            return std::make_unique<DiscoveryService>(std::move(deps), options);
        };
        setUpShell();
        makeShell();
        m_visited.clear();
        QObject::connect(&router(), &Router::currentChanged, m_shell, [this](const QString &path) { m_visited << path; });
    }
    void cleanup() { tearDownShell(); }

    void aWaitingOfferIsInTheBanner_data()
    {
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QString>("then");
        for (const QString &busy : {u"transfer"_s, u"complete"_s, u"another offer"_s})
            for (const QString &then : {u"decline"_s, u"view"_s, u"leave"_s, u"withdrawn"_s})
                QTest::addRow("%s, %s", qPrintable(busy), qPrintable(then)) << busy << then;
    }
    void aWaitingOfferIsInTheBanner()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(QString, busy);
        QFETCH(QString, then);
        const DeviceInfo here = startReceiving();
        QVERIFY(here.port != 0);
        beBusy(busy);
        const QStringList before = router().paths();
        QVERIFY(banner()->isHidden());

        TransferNode sender(u"sender"_s, u"Lin"_s);
        const auto withdrawal = std::make_shared<OfferWithdrawal>();
        const Answer answer = startOffer(sender, here, withdrawal);
        // Nothing on screen is interrupted; the banner says who waits.
        QTRY_VERIFY(banner()->isVisible());
        QCOMPARE(router().paths(), before);
        QCOMPARE(banner()->textLabel()->text(), u"Lin wants to send you 1 files"_s);
        QCOMPARE(m_shell->offerHandler()->waitingOffers().size(), 1);
        QVERIFY(!answer->has_value());

        if (then == u"decline"_s) {
            QTest::mouseClick(banner()->declineButton(), Qt::LeftButton);
            QTRY_VERIFY(answer->has_value());
            QVERIFY((*answer)->rejected);
            QCOMPARE((*answer)->rejectReason, std::optional<QString>(u"User declined"_s));
            QVERIFY(banner()->isHidden());
            QCOMPARE(router().paths(), before);
            return;
        }
        if (then == u"withdrawn"_s) {
            withdrawal->withdraw(u"gone"_s);
            QTRY_VERIFY(banner()->isHidden());
            QVERIFY(m_shell->offerHandler()->waitingOffers().isEmpty());
            QCOMPARE(router().paths(), before);
            return;
        }
        if (then == u"view"_s) {
            QTest::mouseClick(banner()->viewButton(), Qt::LeftButton);
            QCOMPARE(router().paths(), before + QStringList{routes::receive});
        } else {
            // Leaving those pages opens the offer that waits.
            router().reset(routes::home);
            QTRY_COMPARE(router().paths(), (QStringList{routes::home, routes::receive}));
        }
        settle();
        QVERIFY(banner()->isHidden());
        auto *page = qobject_cast<ReceivePage *>(router().currentPage());
        QVERIFY(page && page->request());
        QCOMPARE(page->request()->sender.alias, u"Lin"_s);
        QVERIFY(page->receiveButton()->isEnabled());
        // Refused from the page, as any offer.
        QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(answer->has_value());
        QVERIFY((*answer)->rejected);
    }

    void aReceivePageBackOnTopTakesTheWaitingOffer()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        const DeviceInfo here = startReceiving();
        // A waiting receive page under a transfer page (an offer accepted there, then ended).
        router().push(routes::receive);
        settle();
        router().push(routes::transfer);
        settle();
        TransferNode sender(u"sender"_s, u"Lin"_s);
        const Answer answer = startOffer(sender, here);
        QTRY_VERIFY(banner()->isVisible());
        auto *below = router().findChild<ReceivePage *>();
        QVERIFY(below);
        QVERIFY(!below->request()); // under another page, the page does not take it
        router().pop();
        QTRY_VERIFY(below->request());
        QCOMPARE(below->request()->sender.alias, u"Lin"_s);
        QVERIFY(banner()->isHidden());
        QCOMPARE(router().paths(), (QStringList{routes::home, routes::receive}));
    }

    void automaticAcceptanceFollowsTheSettingEverywhere_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("autoAccept");
        for (const QString &where : {routes::home, routes::devices, routes::settings, routes::receivedFiles,
                                     routes::complete, routes::transfer})
            QTest::addRow("on %s", qPrintable(where)) << where << true;
        QTest::newRow("setting off, home") << routes::home << false;
        QTest::newRow("setting off, complete") << routes::complete << false;
    }
    void automaticAcceptanceFollowsTheSettingEverywhere()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(QString, where);
        QFETCH(bool, autoAccept);
        const DeviceInfo here = startReceiving();
        TransferNode sender(u"sender"_s, u"Lin"_s);
        settings().setAutoAccept(autoAccept);
        settings().addTrustedDevice(sender.fingerprint());
        if (where != routes::home)
            router().push(where);
        settle();
        const QStringList before = router().paths();
        m_visited.clear();
        const Answer answer = startOffer(sender, here);
        if (!autoAccept) {
            QTest::qWait(300);
            QVERIFY(!answer->has_value());
            if (where == routes::home)
                QCOMPARE(router().currentPath(), std::optional<QString>(routes::receive));
            else
                QVERIFY(banner()->isVisible());
            return;
        }
        // The offer shows on the receive page, is accepted there, and its transfer opens.
        QTRY_VERIFY(answer->has_value());
        QVERIFY(!(*answer)->rejected);
        QTRY_COMPARE(router().currentPath(), std::optional<QString>(routes::transfer));
        QCOMPARE(m_visited.mid(0, 2), (QStringList{routes::receive, routes::transfer}));
        QCOMPARE(router().paths(), (before + QStringList{routes::receive, routes::transfer}));
        QVERIFY(banner()->isHidden());
        const TransferTaskSnapshot task = m_registry->transferService().activeTask();
        QVERIFY(task);
        QCOMPARE(task->direction, TransferDirection::receive);
    }
};

QTEST_MAIN(TestOffersWhileBusy)
#include "test_offers_while_busy.moc"
