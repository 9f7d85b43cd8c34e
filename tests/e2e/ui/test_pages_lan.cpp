// Sending and receiving through the interface, end to end, on a private LAN of two hosts. Host 1
// runs this same binary as "--ui-host": the real start-up sequence, the real shell and pages
// (offscreen) over real services, driven as a person would (click, type, read). Host 2 runs
// wispline-cli. The test checks what arrives on the other side, byte for byte.
//
//   --ui-host send HOME HEADLINE ERROR PIN FILE...  home, send tile, pick the device named "Host2",
//                                                  pick FILEs, send, answer the PIN dialog with PIN
//                                                  (when asked), expect HEADLINE and ERROR on the
//                                                  complete page; an empty HEADLINE: expect to stay
//                                                  on the picker with the message ERROR
//   --ui-host receive HOME                         print "READY" once receiving, accept the offer
//                                                  that opens the receive page, open the saved file
//                                                  from the complete page and print "opened PATH"
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstdio>

#include "app/router.h"
#include "app/routes.h"
#include "app/wispline_app.h"
#include "core/network/transfer_service.h"
#include "core/providers/startup_sequence.h"
#include "features/complete/complete_page.h"
#include "features/devices/device_item.h"
#include "features/devices/devices_page.h"
#include "features/file_picker/file_picker_page.h"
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

int driveSend(const QStringList &args)
{
    // HOME HEADLINE ERROR PIN FILE...
    const QString headline = args.value(1), error = args.value(2), pin = args.value(3);
    QList<PickedFile> picked;
    for (const QString &path : args.mid(4))
        picked.append(PickedFile{QFileInfo(path).fileName(), QFileInfo(path).size(), path});
    ChosenFiles dialog(picked);
    UiHost host(args.value(0), &dialog);
    if (!host.started)
        return fail(u"start-up"_s);

    // Home: the send tile opens the devices page, which finds host 2.
    auto *sendTile = host.router().currentPage()->findChild<QAbstractButton *>(u"HomeSend"_s);
    if (!sendTile)
        return fail(u"no send tile on the home page"_s);
    sendTile->click();
    auto *devices = waitForPage<DevicesPage>(host.router());
    if (!devices)
        return fail(u"the devices page did not open"_s);
    DeviceItem *peer = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (DeviceItem *item : devices->items())
                if (item->device().alias == peerAlias)
                    peer = item;
            return peer != nullptr;
        },
        stepTimeoutMs);
    if (!peer)
        return fail(u"host 2 was not found"_s);
    peer->card()->setFocus();
    QTest::keyClick(peer->card(), Qt::Key_Return);

    // The picker: the files through the dialog, then send.
    auto *picker = waitForPage<FilePickerPage>(host.router());
    if (!picker)
        return fail(u"the file picker did not open"_s);
    QTest::mouseClick(picker->selectButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return picker->files().size() == picked.size(); }, stepTimeoutMs))
        return fail(u"the picked files did not appear"_s);
    if (!picker->sendButton()->text().contains(QString::number(picked.size())))
        return fail(u"send button says "_s + picker->sendButton()->text());
    QTest::mouseClick(picker->sendButton(), Qt::LeftButton);
    // The waiting dialog is up until the receiver answers.
    if (!picker->waitingDialog())
        return fail(u"no waiting dialog"_s);
    say(u"waiting dialog shown"_s);

    if (!pin.isEmpty()) {
        QLineEdit *field = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                field = host.window.findChild<QLineEdit *>(u"pinField"_s);
                return field && field->isVisible();
            },
            stepTimeoutMs);
        if (!field)
            return fail(u"no PIN dialog"_s);
        QTest::keyClicks(field, pin);
        QTest::keyClick(field, Qt::Key_Return);
        say(u"PIN typed"_s);
    }

    if (headline.isEmpty()) {
        // Refused: the picker stays, with the files, and says why at the bottom of the window.
        TransientMessage *message = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                message = host.window.findChild<TransientMessage *>();
                return message && message->isVisible() && !picker->waitingDialog();
            },
            stepTimeoutMs * 2);
        if (!message)
            return fail(u"no message after the refusal"_s);
        say(u"message: "_s + message->text());
        if (message->text() != error || host.router().currentPage() != picker || picker->files().isEmpty())
            return fail(u"expected to stay on the picker saying "_s + error + u"; pages: "_s + host.visited.join(u' '));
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

int runUiHost(const QStringList &args)
{
    QApplication::setQuitOnLastWindowClosed(false);
    const QString mode = args.value(0);
    if (mode == u"send")
        return driveSend(args.mid(1));
    if (mode == u"receive")
        return driveReceive(args.mid(1));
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
        QTest::newRow("accepted") << QStringList{u"--yes"_s} << QString() << u"Send Successful"_s << QString();
        // Without a terminal to ask on, the receiver declines.
        QTest::newRow("declined") << QStringList{} << QString() << QString() << u"User declined"_s;
        QTest::newRow("PIN") << QStringList{u"--yes"_s, u"--pin"_s, u"4821"_s} << u"4821"_s << u"Send Successful"_s
                             << QString();
    }
    void sendingThroughThePages()
    {
        WISPLINE_REQUIRE_LAN();
        QFETCH(QStringList, receiverOptions);
        QFETCH(QString, pin);
        QFETCH(QString, headline);
        QFETCH(QString, error);
        PagesLan net(u"wlpages"_s);
        QVERIFY(net.lan.isUp());
        QVERIFY(net.makeHome(1) && net.makeHome(2));
        net.lan.start(2, QStringList{cliPath(), u"receive"_s, u"--alias"_s, peerAlias} + receiverOptions, net.env(2));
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
