// The devices page driven as a person would, in the shell: what it shows while waiting, with
// nothing found, with devices and after a failure; choosing a device; scanning while the page is
// on the stack; adding a device by its address against peers on loopback.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <ctime>

#include "../app/shell_fixture.h"
#include "app/routes.h"
#include "core/network/discovery/discovered_devices_feed.h"
#include "core/security/self_signed_certificate.h"
#include "core/storage/device_history.h"
#include "core/storage/storage_providers.h"
#include "features/devices/add_device_dialog.h"
#include "features/devices/device_item.h"
#include "features/devices/devices_page.h"
#include "features/file_picker/file_picker_page.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/icon_button.h"
#include "shared/widgets/radar_widget.h"
#include "support/fake_register_peer.h"
#include "support/test_env.h"
#include "support/transfer_node.h"

using namespace wispline;
using namespace wispline::test;
using namespace Qt::StringLiterals;

namespace {
// Each device made here carries the same fingerprint, 64 times the letter B, so the tests tell
// devices apart by address and alias. An omitted model stays an empty string, which is the case
// where the item shows its address alone.
DeviceInfo device(const QString &address, const QString &alias, const QString &model = QString(),
                  DeviceType type = DeviceType::desktop)
{
    DeviceInfo d;
    d.alias = alias;
    d.modelName = model;
    d.deviceType = type;
    d.address = address;
    d.fingerprint = QString(64, u'B');
    return d.copyWithSeen();
}
} // namespace

class TestDevicesPage final : public QObject, ShellFixture {
    Q_OBJECT
private:
    DiscoveryService &discovery() { return m_registry->discoveryService(); }
    DevicesPage *open()
    {
        router().push(routes::devices);
        settle();
        auto *page = qobject_cast<DevicesPage *>(router().currentPage());
        return page;
    }
    void publish(const QList<DeviceInfo> &devices) { Q_EMIT discovery().devicesChanged(devices); }
    // With nothing found, "Add by Address" opens the dialog; null when it does not show.
    AddDeviceDialog *openAddDialog(DevicesPage *page)
    {
        publish({});
        page->addByAddressButton()->click();
        if (!QTest::qWaitFor([page] { return page->addDeviceDialog() && page->addDeviceDialog()->dialog()->isVisible(); }))
            return nullptr;
        return page->addDeviceDialog();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row, so every case gets its
    // own shell. The discovery factory has to be in place before the shell is set up and made.
    void init()
    {
        // The lambda captures nothing, so it stays valid when it is called after init() has
        // returned. Its print callback takes a string and drops it.
        m_makeDiscovery = [] {
            DiscoveryService::Dependencies deps;
            deps.print = [](const QString &) {};
            DiscoveryService::Options options;
            options.multicast = false; // no socket: the test publishes the lists
            return std::make_unique<DiscoveryService>(std::move(deps), options);
        };
        setUpShell();
        makeShell();
    }
    void cleanup() { tearDownShell(); }

    void showsEachStateOfTheList()
    {
        DevicesPage *page = open();
        QVERIFY(page);
        // Waiting: a spinner, the radar sweeping without dots.
        QCOMPARE(page->statusLine()->text(), u"Scanning for nearby devices..."_s);
        QVERIFY(page->deviceArea()->findChild<QProgressBar *>());
        QVERIFY(page->radar()->isClockRunning());
        QCOMPARE(page->radar()->deviceCount(), 0);

        // An empty list: the empty state, still scanning; once the scan is over, what to check.
        publish({});
        // Waits by retrying, so the test does not depend on the page redrawing within the emit
        // itself.
        QTRY_COMPARE(page->deviceArea()->objectName(), u"DevicesEmpty"_s);
        QCOMPARE(page->statusLine()->text(), u"Scanning for nearby devices..."_s);
        QVERIFY(page->radar()->isClockRunning());
        QTRY_VERIFY(discovery().hasFinishedScan()); // no LAN address in the namespace: skipped at once
        QTRY_VERIFY(page->scanHint()->isVisible());
        QVERIFY(page->scanHint()->text().contains(u"TCP and UDP port 53317"_s));
        QVERIFY(page->addByAddressButton()->isVisible());

        // Devices: one item each, in order; the model and the address (or the address alone) below
        // the alias; the fingerprint on demand.
        publish({device(u"10.0.0.2"_s, u"Desk"_s, u"Linux PC"_s), device(u"10.0.0.3"_s, u"Phone"_s, QString(), DeviceType::mobile)});
        QTRY_COMPARE(page->items().size(), 2);
        QCOMPARE(page->statusLine()->text(), u"2 devices found"_s);
        QCOMPARE(page->radar()->deviceCount(), 2);
        QCOMPARE(page->items()[0]->subtitle(), u"Linux PC · 10.0.0.2"_s);
        QCOMPARE(page->items()[0]->card()->toolTip(), u"Fingerprint: "_s + QString(64, u'B'));
        // A tooltip needs a pointer to hover with, so the same text has to be offered to assistive
        // tools as the description.
        QCOMPARE(page->items()[0]->card()->accessibleDescription(), page->items()[0]->card()->toolTip());
        // With no model there is no separator either: the line is the bare address, not a dot
        // followed by it.
        QCOMPARE(page->items()[1]->subtitle(), u"10.0.0.3"_s);
        QVERIFY(page->items()[0]->isOnline());
        QVERIFY(!page->scanHint()->isVisible());
        // A list replaces the one before it and is not merged: after two devices, a list of one
        // leaves one, and the wording turns to the singular.
        publish({device(u"10.0.0.2"_s, u"Desk"_s)});
        QTRY_COMPARE(page->statusLine()->text(), u"1 device found"_s);

        // A failure of the stream: the error in words, the radar frozen with no dots; refresh
        // keeps it until the next list, and searches afresh.
        m_registry->discoveredDevices().fail(u"boom"_s);
        // Compared without retrying, so the page must have changed by the time fail() returns.
        QCOMPARE(page->statusLine()->text(), u"Search failed, please check your network"_s);
        QCOMPARE(page->deviceArea()->objectName(), u"DevicesError"_s);
        // In this state the device area is itself the label, not a container around one, hence the
        // cast.
        QCOMPARE(qobject_cast<QLabel *>(page->deviceArea())->text(), u"Error: boom"_s);
        QVERIFY(!page->radar()->isClockRunning());
        QCOMPARE(page->radar()->deviceCount(), 0);
        // The spy has to exist before the click: without a LAN address the scan may end at once,
        // and a later spy would miss the signal.
        QSignalSpy scans(&discovery(), &DiscoveryService::scanFinished);
        page->refreshButton()->click();
        QCOMPARE(page->deviceArea()->objectName(), u"DevicesError"_s);
        QTRY_VERIFY(!scans.isEmpty()); // without a LAN address the scan ends at once
        // The error outlived the refresh and the end of its scan; it is this list that clears it
        // and sets the radar going again.
        publish({device(u"10.0.0.2"_s, u"Desk"_s)});
        QTRY_COMPARE(page->items().size(), 1);
        QVERIFY(page->radar()->isClockRunning());
    }

    void choosingADeviceRecordsItAndOpensThePicker()
    {
        DevicesPage *page = open();
        const DeviceInfo desk = device(u"10.0.0.2"_s, u"Desk"_s, u"Linux PC"_s);
        // The device to choose stands second, so a page that handed over the first item whatever
        // was pressed would fail the address checks below.
        publish({device(u"10.0.0.9"_s, u"Other"_s), desk});
        QTRY_COMPARE(page->items().size(), 2);
        page->items()[1]->card()->setFocus();
        QTest::keyClick(page->items()[1]->card(), Qt::Key_Return);
        settle();
        QCOMPARE(router().currentPath(), std::optional<QString>(routes::filePicker));
        auto *picker = qobject_cast<FilePickerPage *>(router().currentPage());
        QVERIFY(picker);
        const std::optional<DeviceInfo> &handed = picker->target();
        QVERIFY(handed);
        QCOMPARE(handed->address, desk.address);
        // One record and not two: being listed is not enough to enter the history, the device has
        // to be chosen.
        const QList<DeviceRecord> history = m_registry->deviceHistoryRepository().state().records();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().ip, desk.address);
        QCOMPARE(history.first().alias, desk.alias);
        QCOMPARE(history.first().fingerprint, desk.fingerprint);

        // Scanning goes on under the picker; back on the page the chosen device is marked.
        QVERIFY(discovery().isScanning());
        // The page pointer is used again after this: the picker was pushed on top of the page,
        // which stayed on the stack with its items and its selection.
        router().pop();
        settle();
        QVERIFY(page->items()[1]->isSelected());
        QVERIFY(!page->items()[0]->isSelected());
        QVERIFY(page->items()[1]->card()->styleSheet().contains(u"border"_s));
    }

    void scanningLastsWhileThePageIsOnTheStack()
    {
        // Checked before the page is opened, so that scanning is shown to start with the page and
        // not with the shell.
        QVERIFY(!discovery().isScanning());
        open();
        QVERIFY(discovery().isScanning());
        router().pop();
        settle();
        QVERIFY(!discovery().isScanning());
    }

    void addsADeviceByItsAddress_data()
    {
        QTest::addColumn<QString>("peer"); // receiver, mismatch, refused, invalid
        QTest::addColumn<QString>("said");
        QTest::newRow("a real receiver") << u"receiver"_s << QString();
        QTest::newRow("fingerprint mismatch") << u"mismatch"_s << u"could not prove its identity"_s;
        QTest::newRow("refused") << u"refused"_s << u"refused the connection on port"_s;
        QTest::newRow("not an address") << u"invalid"_s << u"Enter an IPv4 address"_s;
    }
    void addsADeviceByItsAddress()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(QString, peer);
        QFETCH(QString, said);
        std::unique_ptr<TransferNode> node;
        std::unique_ptr<FakeRegisterPeer> fake;
        QString port;
        if (peer == u"receiver") {
            node = std::make_unique<TransferNode>(u"receiver"_s, u"Desk"_s);
            QVERIFY(node->startServer());
            port = QString::number(node->peer().port);
        } else if (peer == u"mismatch") {
            const CertificateAndKey made = buildSelfSignedCertificate(u"fake"_s, u"CN"_s, u"1"_s, std::time(nullptr));
            const QByteArray body = QByteArray("{\"alias\":\"Impostor\",\"fingerprint\":\"") + QByteArray(64, 'A') + "\"}";
            fake = std::make_unique<FakeRegisterPeer>(FakeRegisterPeer::Mode::answer,
                                                      QSslCertificate(made.certPem.toUtf8(), QSsl::Pem),
                                                      QSslKey(made.keyPem.toUtf8(), QSsl::Rsa), 200, body);
            QVERIFY(fake->listen(QHostAddress::LocalHost, 0));
            port = QString::number(fake->port());
        } else {
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost, 0);
            port = QString::number(closed.serverPort());
        }

        DevicesPage *page = open();
        AddDeviceDialog *dialog = openAddDialog(page);
        QVERIFY(dialog);
        QTest::keyClicks(dialog->addressField(), peer == u"invalid" ? u"10.1"_s : u"127.0.0.1"_s);
        QTest::keyClicks(dialog->portField(), port);
        dialog->addButton()->click();
        if (said.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!page->addDeviceDialog(), 10000);
            QTRY_COMPARE(page->items().size(), 1);
            QCOMPARE(page->items().first()->device().alias, u"Desk"_s);
            QCOMPARE(page->items().first()->device().fingerprint, node->fingerprint());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(dialog->statusLabel()->text().contains(said), 10000);
            QVERIFY(dialog->dialog()->isVisible());
            QVERIFY(dialog->addButton()->isEnabled());
            QVERIFY(discovery().devices().isEmpty());
        }
    }

    // The fields keep their height and every line of what the dialog says can be read, in both
    // languages, in a small window and a large one (the dialog is a window of its own).
    void addDialogShowsItsWholeText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("window");
        for (const QString &language : {u"en_US"_s, u"zh_CN"_s}) {
            QTest::newRow(qPrintable(language + u" 800x600"_s)) << language << QSize(800, 600);
            QTest::newRow(qPrintable(language + u" large"_s)) << language << QSize(1920, 1080);
        }
    }
    void addDialogShowsItsWholeText()
    {
        WISPLINE_REQUIRE_PRIVATE_NETWORK();
        QFETCH(QString, language);
        QFETCH(QSize, window);
        settings().setLocaleStr(language);
        m_window->resize(window);
        DevicesPage *page = open();
        AddDeviceDialog *dialog = openAddDialog(page);
        QVERIFY(dialog);
        const auto wholeTextShows = [&] {
            for (QLabel *label : dialog->dialog()->findChildren<QLabel *>()) {
                if (!label->isVisible())
                    continue;
                if (label->height() < label->heightForWidth(label->width()))
                    return false;
                // Inside the dialog, not cut off by its bottom edge.
                const QRect where(label->mapTo(dialog->dialog(), QPoint(0, 0)), label->size());
                if (!dialog->dialog()->rect().contains(where))
                    return false;
            }
            // Over the window it belongs to, not running off its bottom.
            if (!m_window->frameGeometry().contains(dialog->dialog()->frameGeometry()))
                return false;
            for (QLineEdit *field : {dialog->addressField(), dialog->portField()})
                if (field->height() < field->sizeHint().height())
                    return false;
            return true;
        };
        QTRY_VERIFY(wholeTextShows());

        QTest::keyClicks(dialog->addressField(), u"10.1"_s);
        dialog->addButton()->click();
        QTRY_VERIFY(dialog->statusLabel()->isVisible());
        QCOMPARE(dialog->statusLabel()->text(), AppLocalizations::of(page)->addByAddressInvalid());
        QTRY_VERIFY(wholeTextShows());

        // A longer answer after a shorter one (a refused port names the address and port).
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const QString port = QString::number(closed.serverPort());
        closed.close();
        dialog->addressField()->setText(u"127.0.0.1"_s);
        dialog->portField()->setText(port);
        dialog->addButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->statusLabel()->text().contains(port), 10000);
        QTRY_VERIFY(dialog->addButton()->isEnabled());
        QTRY_VERIFY(wholeTextShows());
    }

};

// Supplies a main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDevicesPage)
#include "test_devices_page.moc"
