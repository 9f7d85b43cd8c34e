// Sending and receiving through the interface, end to end, on a private LAN of two hosts. A host
// runs this same binary as "--ui-host": the real start-up sequence, the real shell and pages
// (offscreen) over real services, driven as a person would (click, type, read). The other host
// runs wispline-cli, or the interface too. The test checks what each side shows and what arrives,
// byte for byte.
//
//   --ui-host send HOME HEADLINE ERROR PINS FILE...  home, send tile, pick the device named "Host2",
//                                                  pick FILEs, send, answer each PIN dialog with the
//                                                  next of the comma-separated PINS (an empty one
//                                                  dismisses it), expect HEADLINE and ERROR on the
//                                                  complete page; an empty HEADLINE: expect to stay
//                                                  on the picker with the message ERROR
//   --ui-host send-cancel HOME PEER FILE           send FILE to the device at address PEER and press
//                                                  Cancel Transfer once some of it has gone; expect
//                                                  the picker saying so
//   --ui-host send-withdraw HOME PEER HOW FILE     offer FILE to PEER and end the wait for its answer:
//                                                  HOW "cancel" presses the dialog's Cancel after 3 s,
//                                                  "bound" waits out a 3 s bound; print the message
//   --ui-host receive HOME                         print "READY" once receiving, accept the offer
//                                                  that opens the receive page, open the saved file
//                                                  from the complete page and print "opened PATH"
//   --ui-host receive-ended HOME                   accept the offer, print what the complete page says
//   --ui-host receive-watch HOME                   show the offer, never answer it, print the message
//                                                  once its sender withdraws it
//   --ui-host receive-busy HOME                    accept the first offer; on its complete page,
//                                                  decline the next offer from the banner, then open
//                                                  the one after from the banner and accept it
//   --ui-host receive-auto HOME FINGERPRINT        automatic receiving on, FINGERPRINT trusted; stay
//                                                  home and print the pages the offer went through
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "app/offer_banner.h"
#include "app/router.h"
#include "app/routes.h"
#include "app/wispline_app.h"
#include "core/network/transfer_service.h"
#include "core/providers/provider_registry.h"
#include "core/providers/startup_sequence.h"
#include "core/storage/storage_providers.h"
#include "features/complete/complete_page.h"
#include "features/devices/device_item.h"
#include "features/devices/devices_page.h"
#include "features/file_picker/file_picker_page.h"
#include "features/receive/receive_page.h"
#include "features/transfer/transfer_page.h"
#include "platform/desktop/file_dialog_service.h"
#include "platform/desktop/main_window.h"
#include "platform/desktop/platform_utils_desktop.h"
#include "shared/widgets/clickable_card.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/transient_message.h"
#include "support/file_hash.h"
#include "support/lan.h"
#include "support/test_env.h"

using namespace wispline;
using namespace wispline::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int stepTimeoutMs = 60'000;
const QString peerAlias = u"Host2"_s;

// ---- host 1: the interface, driven from inside ----

// The file dialog answering with the files the test chose.
class ChosenFiles final : public FileDialogService {
public:
    explicit ChosenFiles(QList<PickedFile> files) : m_files(std::move(files)) {}
    QCoro::Task<std::optional<QList<PickedFile>>> pickFiles(QWidget *, QString) override
    {
        co_return std::optional<QList<PickedFile>>(m_files);
    }
    QCoro::Task<std::optional<QString>> pickFolder(QWidget *, QString) override { co_return std::nullopt; }

private:
    QList<PickedFile> m_files;
};

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

int fail(const QString &why)
{
    say(u"FAILED: "_s + why);
    return 1;
}

QString textOf(QWidget *root, const QString &name)
{
    if (auto *elided = root->findChild<ElidedLabel *>(name))
        return elided->fullText();
    auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

template <class P>
P *waitForPage(Router &router, int timeoutMs = stepTimeoutMs)
{
    (void)QTest::qWaitFor([&] { return qobject_cast<P *>(router.currentPage()) && !router.isAnimating(); }, timeoutMs);
    return qobject_cast<P *>(router.currentPage());
}

// The services and the shell as the desktop app brings them up, in a shown window.
struct UiHost {
    explicit UiHost(const QString &home, FileDialogService *fileDialog)
        : startup([&home] {
            StartupSequence::Options options;
            options.documentsDir = home + u"/Documents"_s;
            return options;
        }())
    {
        bool done = false;
        [](StartupSequence &s, bool *finished) -> QCoro::Task<> {
            co_await s.run();
            *finished = true;
        }(startup, &done);
        (void)QTest::qWaitFor([&] { return done; }, stepTimeoutMs);
        started = done && !startup.serverStartError();
        WisplineApp::Dependencies deps;
        deps.fileDialog = fileDialog;
        shell = new WisplineApp(startup.registry(), false, deps, &window);
        window.setCentralWidget(shell);
        window.resize(1100, 720);
        window.show();
        (void)QTest::qWaitFor([this] { return shell->isListeningForOffers(); }, stepTimeoutMs);
        QObject::connect(&shell->router(), &Router::currentChanged, [this](const QString &path) { visited << path; });
    }
    Router &router() { return shell->router(); }

    StartupSequence startup;
    MainWindow window;
    WisplineApp *shell = nullptr;
    bool started = false;
    QStringList visited;
};

QList<PickedFile> pickedFrom(const QStringList &paths)
{
    QList<PickedFile> picked;
    for (const QString &path : paths)
        picked.append(PickedFile{QFileInfo(path).fileName(), QFileInfo(path).size(), path});
    return picked;
}

// Home, the send tile, the device named "Host2" or at address `peer`, the files through the
// dialog, then send: the picker with its waiting dialog up, or null (having said why).
FilePickerPage *offerFiles(UiHost &host, const QString &peerAddress, qsizetype fileCount)
{
    auto *sendTile = host.router().currentPage()->findChild<QAbstractButton *>(u"HomeSend"_s);
    if (!sendTile) {
        fail(u"no send tile on the home page"_s);
        return nullptr;
    }
    sendTile->click();
    auto *devices = waitForPage<DevicesPage>(host.router());
    if (!devices) {
        fail(u"the devices page did not open"_s);
        return nullptr;
    }
    DeviceItem *peer = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (DeviceItem *item : devices->items())
                if (peerAddress.isEmpty() ? item->device().alias == peerAlias : item->device().address == peerAddress)
                    peer = item;
            return peer != nullptr;
        },
        stepTimeoutMs);
    if (!peer) {
        fail(u"the other host was not found"_s);
        return nullptr;
    }
    peer->card()->setFocus();
    QTest::keyClick(peer->card(), Qt::Key_Return);

    // The picker: the files through the dialog, then send.
    auto *picker = waitForPage<FilePickerPage>(host.router());
    if (!picker) {
        fail(u"the file picker did not open"_s);
        return nullptr;
    }
    QTest::mouseClick(picker->selectButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return picker->files().size() == fileCount; }, stepTimeoutMs)) {
        fail(u"the picked files did not appear"_s);
        return nullptr;
    }
    if (!picker->sendButton()->text().contains(QString::number(fileCount))) {
        fail(u"send button says "_s + picker->sendButton()->text());
        return nullptr;
    }
    QTest::mouseClick(picker->sendButton(), Qt::LeftButton);
    // The waiting dialog is up until the receiver answers.
    if (!picker->waitingDialog()) {
        fail(u"no waiting dialog"_s);
        return nullptr;
    }
    say(u"waiting dialog shown"_s);
    return picker;
}

// The message at the bottom of the window, once one shows.
QString shownMessage(UiHost &host, int timeoutMs = stepTimeoutMs)
{
    TransientMessage *message = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            message = host.window.findChild<TransientMessage *>();
            return message && message->isVisible();
        },
        timeoutMs);
    return message && message->isVisible() ? message->text() : QString();
}

int driveSend(const QStringList &args)
{
    // HOME HEADLINE ERROR PINS FILE...
    const QString headline = args.value(1), error = args.value(2);
    const QStringList pins = args.value(3).isEmpty() ? QStringList() : args.value(3).split(u',');
    const QList<PickedFile> picked = pickedFrom(args.mid(4));
    ChosenFiles dialog(picked);
    UiHost host(args.value(0), &dialog);
    if (!host.started)
        return fail(u"start-up"_s);
    FilePickerPage *picker = offerFiles(host, QString(), picked.size());
    if (!picker)
        return 1;

    // Each PIN dialog in turn: the first after the acceptance, the others when the receiver
    // refused the last PIN.
    QPointer<QLineEdit> previous;
    for (const QString &pin : pins) {
        QLineEdit *field = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                field = nullptr;
                for (QLineEdit *f : host.window.findChildren<QLineEdit *>(u"pinField"_s))
                    if (f != previous && f->isVisible())
                        field = f;
                return field != nullptr;
            },
            stepTimeoutMs);
        if (!field)
            return fail(u"no PIN dialog for "_s + pin);
        previous = field;
        if (pin.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Escape);
            say(u"PIN dialog dismissed"_s);
        } else {
            QTest::keyClicks(field, pin);
            QTest::keyClick(field, Qt::Key_Return);
            say(u"PIN typed: "_s + pin);
        }
    }

    if (headline.isEmpty()) {
        // Refused (or given up): the picker stays, with the files, and says why at the bottom of
        // the window.
        (void)QTest::qWaitFor([&] { return !picker->waitingDialog() && host.router().currentPage() == picker; },
                              stepTimeoutMs * 2);
        const QString said = shownMessage(host, stepTimeoutMs * 2);
        say(u"message: "_s + said);
        if (said != error || host.router().currentPage() != picker || picker->files().isEmpty())
            return fail(u"expected to stay on the picker saying "_s + error + u"; pages: "_s + host.visited.join(u' '));
        // A receiver that accepted is told before the program ends, as the app's exit does.
        QCoro::waitFor(host.startup.registry().transferService().cancelNoticesSent(std::chrono::seconds(5)));
        return 0;
    }
    auto *complete = waitForPage<CompletePage>(host.router(), stepTimeoutMs * 2);
    if (!complete)
        return fail(u"no complete page; pages: "_s + host.visited.join(u' '));
    const QString shownHeadline = textOf(complete, u"CompleteHeadline"_s);
    const QString shownError = textOf(complete, u"CompleteError"_s);
    say(u"pages: "_s + host.visited.join(u' '));
    say(u"complete: "_s + shownHeadline + u" / "_s + shownError);
    if (shownHeadline != headline || shownError != error)
        return fail(u"expected "_s + headline + u" / "_s + error);
    if (!host.visited.contains(routes::transfer))
        return fail(u"the transfer page was never shown"_s);
    return 0;
}

int driveReceive(const QStringList &args)
{
    UiHost host(args.value(0), nullptr);
    if (!host.started)
        return fail(u"start-up"_s);
    QString opened;
    DesktopCalls calls;
    calls.openUrl = [&opened](QUrl url) {
        opened = url.toLocalFile();
        return true;
    };
    PlatformUtilsDesktop::setDesktopCalls(calls);
    say(u"READY"_s);

    // The offer opens the receive page by itself.
    QPushButton *accept = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            Page *page = host.router().currentPage();
            accept = page && host.router().currentPath() == routes::receive
                         ? page->findChild<QPushButton *>(u"ReceiveAccept"_s)
                         : nullptr;
            return accept && accept->isVisible() && accept->isEnabled() && !host.router().isAnimating();
        },
        stepTimeoutMs * 2);
    if (!accept)
        return fail(u"the receive page did not open with the offer"_s);
    QTest::mouseClick(accept, Qt::LeftButton);

    auto *complete = waitForPage<CompletePage>(host.router(), stepTimeoutMs * 2);
    if (!complete)
        return fail(u"no complete page; pages: "_s + host.visited.join(u' '));
    say(u"pages: "_s + host.visited.join(u' '));
    const QString headline = textOf(complete, u"CompleteHeadline"_s);
    if (headline != u"Receive Successful"_s)
        return fail(u"complete page says "_s + headline + u" / "_s + textOf(complete, u"CompleteError"_s));
    auto *open = complete->findChild<QPushButton *>(u"OpenFileButton"_s);
    if (!open)
        return fail(u"no Open File button"_s);
    QTest::mouseClick(open, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !opened.isEmpty(); }, stepTimeoutMs))
        return fail(u"Open File did nothing"_s);
    say(u"opened "_s + opened);
    return 0;
}

int driveSendCancel(const QStringList &args)
{
    // HOME PEER FILE
    const QList<PickedFile> picked = pickedFrom(args.mid(2));
    ChosenFiles dialog(picked);
    UiHost host(args.value(0), &dialog);
    if (!host.started)
        return fail(u"start-up"_s);
    FilePickerPage *picker = offerFiles(host, args.value(1), picked.size());
    if (!picker)
        return 1;
    // Cancelled as soon as some of the file has gone: pressed from the event loop, as a person would.
    auto pressed = std::make_shared<bool>(false);
    Router *router = &host.router();
    const QMetaObject::Connection watch = QObject::connect(
        &host.startup.registry().transferService(), &TransferService::taskUpdatesStream, router,
        [pressed, router](const TransferTaskSnapshot &task) {
            QPointer<TransferPage> page = qobject_cast<TransferPage *>(router->currentPage());
            if (*pressed || !page || task->direction != TransferDirection::send || task->transferredBytes() == 0)
                return;
            *pressed = true;
            say(u"cancelled at %1 of %2 bytes"_s.arg(task->transferredBytes()).arg(task->totalBytes()));
            QTimer::singleShot(0, page, [page] {
                if (page)
                    page->findChild<QPushButton *>(u"CancelTransferButton"_s)->click();
            });
        });
    const bool started = QTest::qWaitFor([&] { return *pressed; }, stepTimeoutMs * 2);
    QObject::disconnect(watch);
    if (!started)
        return fail(u"the transfer never started; pages: "_s + host.visited.join(u' '));
    const QString said = shownMessage(host);
    say(u"message: "_s + said);
    if (host.router().currentPage() != picker || said != u"Transfer cancelled"_s)
        return fail(u"expected the picker saying the transfer was cancelled; pages: "_s + host.visited.join(u' '));
    // The receiver is told before the program ends.
    QCoro::waitFor(host.startup.registry().transferService().cancelNoticesSent(std::chrono::seconds(5)));
    return 0;
}

int driveSendWithdraw(const QStringList &args)
{
    // HOME PEER HOW FILE
    const QString how = args.value(2);
    const QList<PickedFile> picked = pickedFrom(args.mid(3));
    ChosenFiles dialog(picked);
    UiHost host(args.value(0), &dialog);
    if (!host.started)
        return fail(u"start-up"_s);
    // The bound is set on the picker before send is pressed.
    QObject::connect(&host.router(), &Router::currentChanged, &host.window, [&host, how] {
        if (auto *picker = qobject_cast<FilePickerPage *>(host.router().currentPage()); picker && how == u"bound"_s)
            picker->setReceiverAnswerTimeout(std::chrono::seconds(3));
    });
    FilePickerPage *picker = offerFiles(host, args.value(1), picked.size());
    if (!picker)
        return 1;
    if (how == u"cancel"_s) {
        QTest::qWait(3000);
        auto *cancel = picker->waitingDialog() ? picker->waitingDialog()->findChild<QPushButton *>(u"WaitingCancel"_s)
                                               : nullptr;
        if (!cancel)
            return fail(u"no Cancel in the waiting dialog"_s);
        QTest::mouseClick(cancel, Qt::LeftButton);
    }
    const QString said = shownMessage(host, stepTimeoutMs);
    say(u"message: "_s + said);
    if (picker->waitingDialog() || host.router().currentPage() != picker || picker->files().isEmpty())
        return fail(u"expected the picker with its files, the dialog closed"_s);
    return said.isEmpty() ? fail(u"nothing said"_s) : 0;
}

// Waits for the receive page with an offer and returns it (null after the timeout).
ReceivePage *offerShown(UiHost &host, int timeoutMs = stepTimeoutMs * 2)
{
    ReceivePage *page = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            page = qobject_cast<ReceivePage *>(host.router().currentPage());
            return page && page->request() && page->receiveButton()->isEnabled() && !host.router().isAnimating();
        },
        timeoutMs);
    return page && page->request() ? page : nullptr;
}

CompletePage *acceptAndFinish(UiHost &host, ReceivePage *page)
{
    QTest::mouseClick(page->receiveButton(), Qt::LeftButton);
    return waitForPage<CompletePage>(host.router(), stepTimeoutMs * 2);
}

int driveReceiveEnded(const QStringList &args)
{
    UiHost host(args.value(0), nullptr);
    if (!host.started)
        return fail(u"start-up"_s);
    say(u"READY"_s);
    ReceivePage *page = offerShown(host);
    if (!page)
        return fail(u"the receive page did not open with the offer"_s);
    CompletePage *complete = acceptAndFinish(host, page);
    if (!complete)
        return fail(u"no complete page; pages: "_s + host.visited.join(u' '));
    say(u"pages: "_s + host.visited.join(u' '));
    say(u"complete: "_s + textOf(complete, u"CompleteHeadline"_s) + u" / "_s + textOf(complete, u"CompleteError"_s));
    return 0;
}

int driveReceiveWatch(const QStringList &args)
{
    UiHost host(args.value(0), nullptr);
    if (!host.started)
        return fail(u"start-up"_s);
    say(u"READY"_s);
    ReceivePage *page = offerShown(host);
    if (!page)
        return fail(u"the receive page did not open with the offer"_s);
    say(u"offer shown"_s);
    if (!QTest::qWaitFor([&] { return !page->request(); }, stepTimeoutMs * 2))
        return fail(u"the offer stayed"_s);
    say(u"message: "_s + shownMessage(host));
    return 0;
}

int driveReceiveBusy(const QStringList &args)
{
    UiHost host(args.value(0), nullptr);
    if (!host.started)
        return fail(u"start-up"_s);
    say(u"READY"_s);
    ReceivePage *page = offerShown(host);
    if (!page)
        return fail(u"the receive page did not open with the first offer"_s);
    CompletePage *complete = acceptAndFinish(host, page);
    if (!complete)
        return fail(u"no complete page; pages: "_s + host.visited.join(u' '));
    say(u"first: "_s + textOf(complete, u"CompleteHeadline"_s));
    OfferBanner *banner = host.shell->offerBanner();
    // The next offer waits in the banner, over the complete page: declined there.
    if (!QTest::qWaitFor([&] { return banner->isVisible(); }, stepTimeoutMs * 2))
        return fail(u"no banner for the second offer"_s);
    say(u"banner: "_s + banner->textLabel()->text() + u" on "_s + host.router().currentPath().value_or(QString()));
    QTest::mouseClick(banner->declineButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return banner->isHidden(); }, stepTimeoutMs))
        return fail(u"the banner stayed after Decline"_s);
    say(u"declined"_s);
    // The one after: opened from the banner and accepted.
    if (!QTest::qWaitFor([&] { return banner->isVisible(); }, stepTimeoutMs * 2))
        return fail(u"no banner for the third offer"_s);
    QTest::mouseClick(banner->viewButton(), Qt::LeftButton);
    page = offerShown(host);
    if (!page)
        return fail(u"View did not open the offer"_s);
    complete = acceptAndFinish(host, page);
    if (!complete)
        return fail(u"no complete page for the third offer"_s);
    say(u"third: "_s + textOf(complete, u"CompleteHeadline"_s));
    return 0;
}

int driveReceiveAuto(const QStringList &args)
{
    UiHost host(args.value(0), nullptr);
    if (!host.started)
        return fail(u"start-up"_s);
    SettingsRepoNotifier &settings = host.startup.registry().settingsRepository();
    settings.setAutoAccept(true);
    settings.addTrustedDevice(args.value(1));
    say(u"READY"_s);
    // Nothing is pressed: the offer shows and is accepted by itself.
    auto *complete = waitForPage<CompletePage>(host.router(), stepTimeoutMs * 2);
    if (!complete)
        return fail(u"no complete page; pages: "_s + host.visited.join(u' '));
    say(u"pages: "_s + host.visited.join(u' '));
    say(u"complete: "_s + textOf(complete, u"CompleteHeadline"_s));
    return 0;
}

int runUiHost(const QStringList &args)
{
    QApplication::setQuitOnLastWindowClosed(false);
    const QString mode = args.value(0);
    if (mode == u"send")
        return driveSend(args.mid(1));
    if (mode == u"send-cancel")
        return driveSendCancel(args.mid(1));
    if (mode == u"send-withdraw")
        return driveSendWithdraw(args.mid(1));
    if (mode == u"receive")
        return driveReceive(args.mid(1));
    if (mode == u"receive-ended")
        return driveReceiveEnded(args.mid(1));
    if (mode == u"receive-watch")
        return driveReceiveWatch(args.mid(1));
    if (mode == u"receive-busy")
        return driveReceiveBusy(args.mid(1));
    if (mode == u"receive-auto")
        return driveReceiveAuto(args.mid(1));
    return fail(u"unknown mode "_s + mode);
}

// ---- the test itself ----

QString selfPath()
{
    return QCoreApplication::applicationFilePath();
}

class PagesLan {
public:
    explicit PagesLan(const QString &name) : lan(name, 2) {}

    QString home(int host) const { return dir.filePath(u"home%1"_s.arg(host)); }
    QStringList env(int host) const
    {
        return {u"HOME="_s + home(host), u"XDG_RUNTIME_DIR="_s + home(host), u"QT_QPA_PLATFORM=offscreen"_s,
                u"LANG=en_US.UTF-8"_s, u"LANGUAGE=en"_s};
    }
    bool makeHome(int host)
    {
        QDir().mkpath(home(host));
        return lan.run(host, {cliPath(), u"identity"_s}, nullptr, nullptr, 60000, env(host)) == 0;
    }
    bool waitUntilListening(int host)
    {
        const QString probe = u"exec 3<>/dev/tcp/%1/53317"_s.arg(lan.address(host));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < stepTimeoutMs) {
            if (lan.run(host == 1 ? 2 : 1, {u"bash"_s, u"-c"_s, probe}, nullptr, nullptr, 5000) == 0)
                return true;
            QTest::qWait(200);
        }
        return false;
    }
    QString writeFile(const QString &name, qint64 size, char seed)
    {
        const QString path = dir.filePath(u"src/"_s + name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        QByteArray chunk(64 * 1024, seed);
        for (int i = 0; i < chunk.size(); ++i)
            chunk[i] = char(seed + i * 7 + i / 251);
        for (qint64 left = size; left > 0; left -= chunk.size())
            f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
        return path;
    }
    // Where a received file was stored (the save folder sorts files by kind), or "".
    QString savedOn(int host, const QString &name) const
    {
        QDirIterator it(home(host) + u"/Downloads/Wispline"_s, {name}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

    QTemporaryDir dir{scratchRoot() + u"/pages-lan-XXXXXX"_s};
    Lan lan;
};

// Starts the interface on a host in a mode of its own and waits until it receives.
QProcess *startUi(PagesLan &net, int host, const QStringList &mode)
{
    QProcess *ui = net.lan.start(host, QStringList{selfPath(), u"--ui-host"_s} + mode, net.env(host));
    QByteArray seen;
    const bool ready = ui && QTest::qWaitFor(
                                 [&] {
                                     seen += ui->readAllStandardOutput();
                                     return seen.contains("READY") || ui->state() == QProcess::NotRunning;
                                 },
                                 stepTimeoutMs * 2);
    if (!ready || !seen.contains("READY") || !net.waitUntilListening(host)) {
        qWarning().noquote() << seen << (ui ? ui->readAllStandardError() : QByteArray());
        return nullptr;
    }
    return ui;
}

// What an interface host said by the time it ended (within `timeoutMs`); its exit must be 0.
QByteArray finish(QProcess *ui, int timeoutMs)
{
    const bool ended = QTest::qWaitFor([&] { return ui->state() == QProcess::NotRunning; }, timeoutMs);
    QByteArray said = ui->readAllStandardOutput();
    qInfo().noquote() << QString::fromUtf8(said).trimmed();
    if (!ended || ui->exitCode() != 0)
        said += "\nFAILED: ended " + QByteArray::number(ended) + " code " + QByteArray::number(ui->exitCode()) + "\n"
                + ui->readAllStandardError().right(3000);
    return said;
}

} // namespace

class TestPagesLan final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sendingThroughThePages_data()
    {
        QTest::addColumn<QStringList>("receiverOptions");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("receiverSays"); // the receiver (--once) ends saying this; empty: it keeps running
        QTest::newRow("accepted") << QStringList{u"--yes"_s} << QString() << u"Send Successful"_s << QString()
                                  << QString();
        // Without a terminal to ask on, the receiver declines.
        QTest::newRow("declined") << QStringList{} << QString() << QString() << u"User declined"_s << QString();
        QTest::newRow("PIN") << QStringList{u"--yes"_s, u"--pin"_s, u"4821"_s} << u"4821"_s << u"Send Successful"_s
                             << QString() << QString();
        // A wrong PIN is asked again, keeping the files and the receiver's acceptance.
        const QStringList once{u"--yes"_s, u"--once"_s, u"--pin"_s, u"4821"_s};
        QTest::newRow("PIN right the second time")
            << once << u"1111,4821"_s << u"Send Successful"_s << QString() << u"received 2 of 2"_s;
        // Wrong every time, or given up: the receiver is told, and ends its task at once.
        QTest::newRow("PIN wrong three times") << once << u"1111,2222,3333"_s << u"Send Failed"_s
                                               << u"Incorrect PIN code"_s << u"The sender cancelled"_s;
        QTest::newRow("PIN given up") << once << u"1111,"_s << QString() << u"Transfer cancelled"_s
                                      << u"The sender cancelled"_s;
    }
    void sendingThroughThePages()
    {
        WISPLINE_REQUIRE_LAN();
        QFETCH(QStringList, receiverOptions);
        QFETCH(QString, pin);
        QFETCH(QString, headline);
        QFETCH(QString, error);
        QFETCH(QString, receiverSays);
        PagesLan net(u"wlpages"_s);
        QVERIFY(net.lan.isUp());
        QVERIFY(net.makeHome(1) && net.makeHome(2));
        QProcess *receiver = net.lan.start(2, QStringList{cliPath(), u"receive"_s, u"--alias"_s, peerAlias} + receiverOptions,
                                           net.env(2));
        QVERIFY(net.waitUntilListening(2));
        const QString photo = net.writeFile(u"photo.jpg"_s, 3 * 1024 * 1024 + 17, 'p');
        const QString notes = net.writeFile(u"notes 笔记.txt"_s, 1000, 'n');

        QByteArray out, err;
        const int code = net.lan.run(1, QStringList{selfPath(), u"--ui-host"_s, u"send"_s, net.home(1), headline, error,
                                                    pin, photo, notes},
                                     &out, &err, 240'000, net.env(1));
        qInfo().noquote() << QString::fromUtf8(out).trimmed();
        QVERIFY2(code == 0, (out + err).right(3000).constData());
        QVERIFY(out.contains("waiting dialog shown"));
        const bool delivered = error.isEmpty();
        for (const QString &source : {photo, notes}) {
            const QString saved = net.savedOn(2, QFileInfo(source).fileName());
            QCOMPARE(!saved.isEmpty(), delivered);
            if (delivered)
                QCOMPARE(sha256Of(saved), sha256Of(source));
        }
        if (!receiverSays.isEmpty()) {
            // Ended by what the sender did, not by its silence (minutes away).
            QVERIFY(QTest::qWaitFor([&] { return receiver->state() == QProcess::NotRunning; }, 20'000));
            const QByteArray said = receiver->readAllStandardOutput() + receiver->readAllStandardError();
            qInfo().noquote() << QString::fromUtf8(said).trimmed();
            QVERIFY2(said.contains(receiverSays.toUtf8()), said.constData());
        }
    }

    // Both ends are the interface. The sender cancels in the middle of the file: it goes back to
    // its selection saying so, and the receiver's transfer ends at once on a complete page that
    // says the sender cancelled.
    void aCancelledSendEndsBothSides()
    {
        WISPLINE_REQUIRE_LAN();
        PagesLan net(u"wlcancel"_s);
        QVERIFY(net.lan.isUp());
        QVERIFY(net.makeHome(1) && net.makeHome(2));
        QProcess *receiver = startUi(net, 1, {u"receive-ended"_s, net.home(1)});
        QVERIFY(receiver);
        const QString big = net.writeFile(u"big.bin"_s, 512 * 1024 * 1024, 'b');
        QByteArray out, err;
        const int code = net.lan.run(2, {selfPath(), u"--ui-host"_s, u"send-cancel"_s, net.home(2), net.lan.address(1), big},
                                     &out, &err, 240'000, net.env(2));
        qInfo().noquote() << QString::fromUtf8(out).trimmed();
        QVERIFY2(code == 0, (out + err).right(3000).constData());
        const QByteArray said = finish(receiver, 20'000);
        QVERIFY2(said.contains("complete: Receive Failed / The sender cancelled"), said.constData());
        QVERIFY(net.savedOn(1, u"big.bin"_s).isEmpty());
    }

    // Both ends are the interface. The sender stops waiting for the answer, with the dialog's
    // Cancel or by its bound on the wait: the picker says so, and the receiver's page, which was
    // showing the offer, says that the sender cancelled it.
    void theSenderStopsWaiting_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("senderSays");
        QTest::newRow("Cancel") << u"cancel"_s << u"message: Offer withdrawn"_s;
        QTest::newRow("no answer in time") << u"bound"_s << u"did not answer within 1 min. The offer was withdrawn."_s;
    }
    void theSenderStopsWaiting()
    {
        WISPLINE_REQUIRE_LAN();
        QFETCH(QString, how);
        QFETCH(QString, senderSays);
        PagesLan net(u"wlwait"_s);
        QVERIFY(net.lan.isUp());
        QVERIFY(net.makeHome(1) && net.makeHome(2));
        QProcess *receiver = startUi(net, 1, {u"receive-watch"_s, net.home(1)});
        QVERIFY(receiver);
        const QString notes = net.writeFile(u"notes.txt"_s, 1000, 'n');
        QByteArray out, err;
        const int code = net.lan.run(2, {selfPath(), u"--ui-host"_s, u"send-withdraw"_s, net.home(2), net.lan.address(1),
                                         how, notes},
                                     &out, &err, 240'000, net.env(2));
        qInfo().noquote() << QString::fromUtf8(out).trimmed();
        QVERIFY2(code == 0, (out + err).right(3000).constData());
        QVERIFY2(out.contains(senderSays.toUtf8()), out.constData());
        const QByteArray said = finish(receiver, 20'000);
        QVERIFY2(said.contains("offer shown") && said.contains("message: The sender cancelled the offer"), said.constData());
    }

    // An interface receiver on the complete page of a first transfer: the next offer waits in the
    // banner and is declined there (its sender hears "User declined"); the one after is opened from
    // the banner and accepted.
    void offersWhileBusyReachTheUser()
    {
        WISPLINE_REQUIRE_LAN();
        PagesLan net(u"wlbusy"_s);
        QVERIFY(net.lan.isUp());
        QVERIFY(net.makeHome(1) && net.makeHome(2));
        QProcess *receiver = startUi(net, 1, {u"receive-busy"_s, net.home(1)});
        QVERIFY(receiver);
        const QStringList send{cliPath(), u"send"_s, u"--to"_s, net.lan.address(1)};
        const QString first = net.writeFile(u"first.txt"_s, 5000, '1');
        const QString second = net.writeFile(u"second.txt"_s, 5000, '2');
        const QString third = net.writeFile(u"third.txt"_s, 5000, '3');
        QByteArray out, err;
        QCOMPARE(net.lan.run(2, send + QStringList{first}, &out, &err, 120'000, net.env(2)), 0);
        out.clear();
        err.clear();
        QVERIFY(net.lan.run(2, send + QStringList{second}, &out, &err, 120'000, net.env(2)) != 0);
        QVERIFY2((out + err).contains("User declined"), (out + err).constData());
        QCOMPARE(net.lan.run(2, send + QStringList{third}, &out, &err, 120'000, net.env(2)), 0);
        const QByteArray said = finish(receiver, 30'000);
        QVERIFY2(said.contains("first: Receive Successful"), said.constData());
        QVERIFY2(said.contains("wants to send you 1 files on /complete"), said.constData());
        QVERIFY2(said.contains("on /complete"), said.constData());
        QVERIFY2(said.contains("third: Receive Successful"), said.constData());
        QVERIFY(!net.savedOn(1, u"first.txt"_s).isEmpty());
        QVERIFY(net.savedOn(1, u"second.txt"_s).isEmpty());
        QCOMPARE(sha256Of(net.savedOn(1, u"third.txt"_s)), sha256Of(third));
    }

    // Automatic receiving on and the sender trusted: the offer is accepted with the user on the
    // home page, and still shows on the receive page on its way.
    void automaticReceivingFromTheHomePage()
    {
        WISPLINE_REQUIRE_LAN();
        PagesLan net(u"wlauto"_s);
        QVERIFY(net.lan.isUp());
        QVERIFY(net.makeHome(1) && net.makeHome(2));
        QByteArray identity;
        QCOMPARE(net.lan.run(2, {cliPath(), u"identity"_s}, &identity, nullptr, 60000, net.env(2)), 0);
        const QJsonObject self = QJsonDocument::fromJson(identity.trimmed().split('\n').last()).object();
        const QString fingerprint = self.value(u"fingerprint"_s).toString();
        QVERIFY2(fingerprint.size() == 64, identity.constData());
        QProcess *receiver = startUi(net, 1, {u"receive-auto"_s, net.home(1), fingerprint});
        QVERIFY(receiver);
        const QString notes = net.writeFile(u"auto.txt"_s, 4000, 'a');
        QByteArray out, err;
        QCOMPARE(net.lan.run(2, {cliPath(), u"send"_s, u"--to"_s, net.lan.address(1), notes}, &out, &err, 120'000,
                             net.env(2)),
                 0);
        const QByteArray said = finish(receiver, 30'000);
        QVERIFY2(said.contains("pages: /receive /transfer /complete"), said.constData());
        QVERIFY2(said.contains("complete: Receive Successful"), said.constData());
        QCOMPARE(sha256Of(net.savedOn(1, u"auto.txt"_s)), sha256Of(notes));
    }

    void receivingThroughThePages()
    {
        WISPLINE_REQUIRE_LAN();
        PagesLan net(u"wlpagesr"_s);
        QVERIFY(net.lan.isUp());
        QVERIFY(net.makeHome(1) && net.makeHome(2));
        QProcess *ui = net.lan.start(1, {selfPath(), u"--ui-host"_s, u"receive"_s, net.home(1)}, net.env(1));
        QVERIFY(ui);
        QByteArray seen;
        QVERIFY(QTest::qWaitFor(
            [&] {
                seen += ui->readAllStandardOutput();
                return seen.contains("READY") || ui->state() == QProcess::NotRunning;
            },
            stepTimeoutMs * 2));
        QVERIFY2(seen.contains("READY"), seen.constData());
        QVERIFY(net.waitUntilListening(1));

        const QString report = net.writeFile(u"report.pdf"_s, 700 * 1024 + 3, 'r');
        QByteArray out, err;
        QCOMPARE(net.lan.run(2, {cliPath(), u"send"_s, u"--to"_s, net.lan.address(1), report}, &out, &err, 120'000,
                             net.env(2)),
                 0);
        QVERIFY(QTest::qWaitFor([&] { return ui->state() == QProcess::NotRunning; }, stepTimeoutMs * 2));
        seen += ui->readAllStandardOutput();
        qInfo().noquote() << QString::fromUtf8(seen).trimmed();
        QVERIFY2(ui->exitCode() == 0, (seen + ui->readAllStandardError()).right(3000).constData());
        // "Open File" opened the file that arrived, where it was saved.
        const QString saved = net.savedOn(1, u"report.pdf"_s);
        QVERIFY2(seen.contains("opened " + saved.toUtf8()), seen.constData());
        QCOMPARE(sha256Of(saved), sha256Of(report));
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--ui-host") == 0) {
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        return runUiHost(args);
    }
    TestPagesLan test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_pages_lan.moc"
