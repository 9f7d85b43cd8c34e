// The main window and the tray: window set-up, what close and minimise do under each option,
// the tray's texts, clicks and menu, the icon file, and the bounded exit.
#include <stdexcept>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include "core/utils/waker.h"
#include "platform/desktop/app_icon.h"
#include "platform/desktop/main_window.h"
#include "platform/desktop/tray_service.h"

using namespace wispline;
using namespace std::chrono_literals;

namespace {

// What the fake tray icon was told, kept apart from the icon so a test can read it after the
// service took the icon over.
struct TrayLog {
    QString iconPath;
    QByteArray iconBytes;
    QString toolTip;
    QList<TrayMenuEntry> menu;
    int popUps = 0;
    int removals = 0;
    QList<QPair<QString, QString>> messages;
    // The removal, the exit hook and terminate all append to this one list, which is how a test
    // can compare their order.
    QStringList order; // "remove" and the like, in the order they happened
};

// Stands in for the real icon in two awkward cases: a desktop where setting the icon throws, and a
// removal that never completes. What it is told goes to the shared log.
class FakeTrayIcon final : public TrayIcon {
public:
    FakeTrayIcon(std::shared_ptr<TrayLog> log, bool failSetIcon, bool removalNeverEnds)
        : m_log(std::move(log))
        , m_failSetIcon(failSetIcon)
        , m_removalNeverEnds(removalNeverEnds)
    {
    }
    void setIcon(const QString &path) override
    {
        // Thrown before anything is logged, so after a failed start the log stays as empty as it
        // began.
        if (m_failSetIcon)
            throw std::runtime_error("no tray here");
        m_log->iconPath = path;
        // The file is read at this very moment, so the log shows whether it was already complete
        // when the icon was set, not just at the end of the test.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            m_log->iconBytes = f.readAll();
    }
    void setToolTip(const QString &text) override { m_log->toolTip = text; }
    void setMenu(const QList<TrayMenuEntry> &entries) override { m_log->menu = entries; }
    void popUpMenu() override { ++m_log->popUps; }
    QCoro::Task<> remove() override
    {
        // Counted and logged before the possible wait, so a removal that never ends still shows up
        // as started.
        ++m_log->removals;
        m_log->order.append(QStringLiteral("remove"));
        if (m_removalNeverEnds)
            co_await m_never.wait();
    }
    void showMessage(const QString &title, const QString &body) override { m_log->messages.append({title, body}); }

    // Stand-ins for the desktop's clicks and menu.
    void press(Qt::MouseButton b) { Q_EMIT pressed(b); }
    void release(Qt::MouseButton b) { Q_EMIT released(b); }
    void choose(const QString &key) { Q_EMIT menuEntryChosen(key); }

private:
    std::shared_ptr<TrayLog> m_log;
    bool m_failSetIcon;
    bool m_removalNeverEnds;
    // Nothing notifies this, so a wait on it stays suspended.
    Waker m_never;
};

// One service over a fake tray, a fresh temporary directory and a recorded terminate.
struct Fixture {
    // The callbacks capture `this`, so a Fixture has to stay where it was built; copying or moving
    // it would leave them pointing at the old object.
    explicit Fixture(bool trayWorks = true, bool removalNeverEnds = false)
    {
        DesktopTrayService::Dependencies deps;
        deps.makeTrayIcon = [this, trayWorks, removalNeverEnds] {
            auto icon = std::make_unique<FakeTrayIcon>(log, !trayWorks, removalNeverEnds);
            // Borrowed: the service owns the icon, and this pointer lets a test send clicks to it.
            // It is null until the service asks for an icon.
            fake = icon.get();
            return icon;
        };
        // Records the status instead of ending the process, so the test goes on after an exit and
        // can inspect what happened.
        deps.terminate = [this](int status) {
            statuses.append(status);
            log->order.append(QStringLiteral("terminate(%1)").arg(status));
        };
        deps.tempDir = temp.path();
        service = std::make_unique<DesktopTrayService>(std::move(deps));
    }
    void initialize(bool closeToTray = true, bool isChinese = true, bool minimizeToTray = true)
    {
        QCoro::waitFor(service->initialize(window, closeToTray, isChinese, minimizeToTray));
    }

    // The member order matters. Members are destroyed in reverse, so the service goes first, while
    // the window it was given and the folder it writes to still exist.
    QTemporaryDir temp;
    std::shared_ptr<TrayLog> log = std::make_shared<TrayLog>();
    FakeTrayIcon *fake = nullptr;
    QList<int> statuses;
    MainWindow window;
    std::unique_ptr<DesktopTrayService> service;
};

// Minimises as the window manager would, and lets the service act on it (it hides the window
// from a queued call, after the platform has finished the state change).
void minimise(MainWindow &window)
{
    // The OR keeps the other state bits, so a maximised window is minimised without losing its
    // maximised state.
    window.setWindowState(window.windowState() | Qt::WindowMinimized);
    // Delivers the queued call at once, so the caller can check visibility on its next line
    // without running an event loop.
    QCoreApplication::sendPostedEvents();
}

QByteArray assetBytes()
{
    // An unreadable resource gives an empty array. The header check in embeddedIconsAreReadable is
    // what catches that, as comparing two empty arrays elsewhere would pass.
    QFile f(trayIconResource());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestTrayService final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowIsSetUpWhateverItsStartState_data();
    void windowIsSetUpWhateverItsStartState();
    void mainWindowReportsCloseOnlyWhileIntercepting();
    void closeAndMinimise_data();
    void closeAndMinimise();
    void secondCloseWhileTheQuestionIsOpenAsksNothingMore();
    void trayTextsFollowTheLanguage();
    void localeChangeLeavesAFailedTrayAlone();
    void clicksBringTheWindowBack_data();
    void clicksBringTheWindowBack();
    void menuEntries_data();
    void menuEntries();
    void bringToFrontAndTrayMessage();
    void failedTrayIsLogged();
    void realTrayWithoutADesktopTrayIsLogged();
    void iconIsExtractedOverAnEarlierCopy();
    void embeddedIconsAreReadable();
    void exitRunsItsStepsInOrder();
    void exitWaitsAtMostForRemovalAndHook();
    void exitEndsWhenTheHookFails();
};

void TestTrayService::windowIsSetUpWhateverItsStartState_data()
{
    QTest::addColumn<Qt::WindowStates>("startState");
    QTest::newRow("normal") << Qt::WindowStates(Qt::WindowNoState);
    QTest::newRow("maximised") << Qt::WindowStates(Qt::WindowMaximized);
    QTest::newRow("full screen") << Qt::WindowStates(Qt::WindowFullScreen);
    QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized);
}

void TestTrayService::windowIsSetUpWhateverItsStartState()
{
    QFETCH(Qt::WindowStates, startState);
    Fixture f;
    // Set before the service is initialised, so the set-up has to undo the state and not merely
    // find a normal window.
    f.window.setWindowState(startState);
    f.initialize();

    QVERIFY(f.window.isVisible());
    QCOMPARE(f.window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized),
             Qt::WindowStates(Qt::WindowNoState));
    QCOMPARE(f.window.size(), QSize(1100, 720));
    QCOMPARE(f.window.minimumSize(), QSize(800, 600));
    QCOMPARE(f.window.windowTitle(), QStringLiteral("羽渡 Wispline"));
    QVERIFY(f.window.closeInterception());
    QVERIFY(!f.window.windowIcon().isNull());

    // Centred (the frame the platform adds is not known before the window is shown, hence the
    // tolerance); on a screen smaller than the window (the offscreen one is 800 pixels wide) the
    // top-left corner stays on the screen so the title bar can still be grabbed.
    const QRect available = f.window.screen()->availableGeometry();
    const QRect frame = f.window.frameGeometry();
    // Two pixels for rounding plus whatever height the frame adds: a frame of 750 around a window
    // of 720 gives 32.
    const int tolerance = 2 + (frame.height() - f.window.height());
    // Centring is only asked for where the window fits. On a screen 800 pixels wide a window of
    // 1100 cannot be centred with its left edge visible, so just the corner checks below apply to
    // that axis.
    if (available.width() >= frame.width())
        QVERIFY(qAbs(frame.center().x() - available.center().x()) <= tolerance);
    if (available.height() >= frame.height())
        QVERIFY(qAbs(frame.center().y() - available.center().y()) <= tolerance);
    QVERIFY(frame.left() >= available.left());
    QVERIFY(frame.top() >= available.top());
}

void TestTrayService::mainWindowReportsCloseOnlyWhileIntercepting()
{
    MainWindow window;
    QSignalSpy closes(&window, &MainWindow::closeRequested);
    QSignalSpy minimises(&window, &MainWindow::minimizeRequested);
    window.show();

    window.setCloseInterception(true);
    // close() returns false when the window refuses the close event. It has to stay open and
    // report the request instead.
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QCOMPARE(closes.size(), 1);

    window.showMinimized();
    QCOMPARE(minimises.size(), 1);
    // This changes the window state again, so it shows that the signal comes from becoming
    // minimised and not from every state change.
    window.setWindowState(window.windowState() | Qt::WindowMaximized); // still minimised: no new request
    QCOMPARE(minimises.size(), 1);

    window.setCloseInterception(false);
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    // Still 1: with interception off, the window closes without a signal.
    QCOMPARE(closes.size(), 1);
}

void TestTrayService::closeAndMinimise_data()
{
    QTest::addColumn<bool>("closeToTray");
    QTest::addColumn<bool>("minimizeToTray");
    QTest::addColumn<bool>("trayWorks");
    QTest::addColumn<bool>("answer");        // the shell's answer to "exit?"
    QTest::addColumn<bool>("minimiseHides"); // else the window only minimises
    QTest::addColumn<bool>("closeHides");
    QTest::addColumn<bool>("closeAsks");  // the question (windowClose) is put
    QTest::addColumn<bool>("closeExits"); // terminate(0)

    //                                       close  min    tray   answer  minHide closeHide asks   exits
    QTest::newRow("both on (defaults)") << true << true << true << true << true << true << false << false;
    // The two options act separately: minimising leaves the window visible in its minimised state,
    // while closing hides it.
    QTest::newRow("close on, minimise off") << true << false << true << true << false << true << false << false;
    QTest::newRow("close off, confirmed") << false << true << true << true << true << false << true << true;
    // The refusal must leave the window as it was: still visible, and no terminate call.
    QTest::newRow("close off, declined") << false << true << true << false << true << false << true << false;
    QTest::newRow("both off, confirmed") << false << false << true << true << false << false << true << true;
    // Without a tray nothing may hide the window: there would be no way back to it.
    QTest::newRow("no tray, both on, confirmed") << true << true << false << true << false << false << true << true;
    // close-to-tray is on, but with no tray the close falls through to the question. The answer is
    // no, so the window stays visible and nothing exits.
    QTest::newRow("no tray, both on, declined") << true << true << false << false << false << false << true << false;
    QTest::newRow("no tray, both off, confirmed") << false << false << false << true << false << false << true << true;
    QTest::newRow("no tray, close on, min off") << true << false << false << false << false << false << true << false;
    QTest::newRow("no tray, close off, min on") << false << true << false << true << false << false << true << true;
}

void TestTrayService::closeAndMinimise()
{
    QFETCH(bool, closeToTray);
    QFETCH(bool, minimizeToTray);
    QFETCH(bool, trayWorks);
    QFETCH(bool, answer);
    QFETCH(bool, minimiseHides);
    QFETCH(bool, closeHides);
    QFETCH(bool, closeAsks);
    QFETCH(bool, closeExits);

    Fixture f(trayWorks);
    // Has to come before initialize(), which logs the warning. QTest fails the test if an expected
    // message never arrives, so this checks the logging as well as silencing it.
    if (!trayWorks)
        QTest::ignoreMessage(QtWarningMsg, "托盘初始化失败: no tray here");
    f.initialize(closeToTray, true, minimizeToTray);
    QCOMPARE(f.service->isReady(), trayWorks);
    QList<ExitRequest> asked;
    // Records which request was made and answers without suspending, so a close is decided within
    // the call to close().
    f.service->setExitConfirmation([&asked, answer](ExitRequest request) -> QCoro::Task<bool> {
        asked.append(request);
        co_return answer;
    });

    minimise(f.window);
    QCOMPARE(f.window.isVisible(), !minimiseHides);
    // Holds in both cases: a window hidden to the tray keeps its minimised state, so bringing it
    // back must clear that state as well as show it.
    QVERIFY(f.window.isMinimized());
    // Puts the window back to visible and normal, so the close below starts from the same point in
    // every row.
    f.service->_showMainWindow();
    QVERIFY(f.window.isVisible());
    QVERIFY(!f.window.isMinimized());

    f.window.close();
    if (closeExits) {
        // The exit runs through asynchronous steps before it terminates, so the status is waited
        // for rather than checked at once.
        QTRY_COMPARE(f.statuses, QList<int>{0});
        // Hidden by the exit itself, although closeHides is false in these rows.
        QVERIFY(!f.window.isVisible());
    } else {
        QCOMPARE(f.window.isVisible(), !closeHides);
        QVERIFY(f.statuses.isEmpty());
    }
    // Comparing the full list shows that the question came once and from the window, and that
    // minimising did not put it.
    QCOMPARE(asked, closeAsks ? QList<ExitRequest>{ExitRequest::windowClose} : QList<ExitRequest>{});
}

void TestTrayService::secondCloseWhileTheQuestionIsOpenAsksNothingMore()
{
    Fixture f;
    // Close-to-tray is off, so closing puts the question instead of hiding the window.
    f.initialize(false);
    int questions = 0;
    Waker answered;
    f.service->setExitConfirmation([&](ExitRequest) -> QCoro::Task<bool> {
        ++questions;
        // Suspends here until the test calls notify(), which keeps the question open while the
        // second close arrives.
        co_await answered.wait();
        co_return true;
    });
    f.window.close();
    f.window.close();
    QCOMPARE(questions, 1);
    answered.notify();
    QTRY_COMPARE(f.statuses, QList<int>{0});
    // Checked again after the exit, in case the second close was only put off and asked its
    // question later.
    QCOMPARE(questions, 1);
}

void TestTrayService::trayTextsFollowTheLanguage()
{
    Fixture f;
    f.initialize(true, true);
    QCOMPARE(f.log->toolTip, QStringLiteral("羽渡 Wispline"));
    // Each entry pairs a key with a label. The keys stay the same in both languages, because they
    // are what comes back when an entry is chosen; only the labels are translated.
    QCOMPARE(f.log->menu, (QList<TrayMenuEntry>{{QStringLiteral("show"), QStringLiteral("显示主窗口")},
                                                {QStringLiteral("exit"), QStringLiteral("退出")}}));

    QCoro::waitFor(f.service->updateLocale(false));
    QCOMPARE(f.log->toolTip, QStringLiteral("Wispline"));
    QCOMPARE(f.log->menu, (QList<TrayMenuEntry>{{QStringLiteral("show"), QStringLiteral("Show Window")},
                                                {QStringLiteral("exit"), QStringLiteral("Exit")}}));
    // The window title keeps its one form in both languages; only the tray's texts change.
    QCOMPARE(f.window.windowTitle(), QStringLiteral("羽渡 Wispline"));

    QCoro::waitFor(f.service->updateLocale(true));
    QCOMPARE(f.log->toolTip, QStringLiteral("羽渡 Wispline"));
    QCOMPARE(f.log->menu.at(0).label, QStringLiteral("显示主窗口"));
}

void TestTrayService::localeChangeLeavesAFailedTrayAlone()
{
    Fixture f(false);
    QTest::ignoreMessage(QtWarningMsg, "托盘初始化失败: no tray here");
    // Started in English so that the switch to Chinese below can be seen in isChinese(), even
    // though no tray text may be set.
    f.initialize(true, false);
    QCoro::waitFor(f.service->updateLocale(true));
    QVERIFY(f.service->isChinese());
    QVERIFY(f.log->toolTip.isEmpty());
    QVERIFY(f.log->menu.isEmpty());
}

void TestTrayService::clicksBringTheWindowBack_data()
{
    // Decides where the window is before the click: true hides it to the tray, false leaves it
    // minimised.
    QTest::addColumn<bool>("minimizeToTray");
    QTest::addColumn<bool>("pressNotRelease");
    QTest::newRow("hidden, left press") << true << true;
    QTest::newRow("hidden, left release") << true << false;
    QTest::newRow("minimised, left press") << false << true;
    QTest::newRow("minimised, left release") << false << false;
}

void TestTrayService::clicksBringTheWindowBack()
{
    QFETCH(bool, minimizeToTray);
    QFETCH(bool, pressNotRelease);
    Fixture f;
    f.initialize(true, true, minimizeToTray);
    minimise(f.window);
    QCOMPARE(f.window.isVisible(), !minimizeToTray);

    // Press and release are tried separately, as either one alone has to be enough to bring the
    // window back.
    if (pressNotRelease)
        f.fake->press(Qt::LeftButton);
    else
        f.fake->release(Qt::LeftButton);
    QVERIFY(f.window.isVisible());
    QVERIFY(!f.window.isMinimized());

    // The right button opens the menu on press only.
    f.fake->release(Qt::RightButton);
    QCOMPARE(f.log->popUps, 0);
    f.fake->press(Qt::RightButton);
    QCOMPARE(f.log->popUps, 1);
}

void TestTrayService::menuEntries_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("shows");
    QTest::addColumn<bool>("exits");
    QTest::newRow("show") << QStringLiteral("show") << true << false;
    QTest::newRow("exit") << QStringLiteral("exit") << false << true;
    // An unknown key must do nothing: the window stays hidden and nobody is asked to exit.
    QTest::newRow("unknown") << QStringLiteral("quit") << false << false;
    QTest::newRow("empty") << QString() << false << false;
}

void TestTrayService::menuEntries()
{
    QFETCH(QString, key);
    QFETCH(bool, shows);
    QFETCH(bool, exits);
    Fixture f;
    f.initialize();
    QList<ExitRequest> asked;
    f.service->setExitConfirmation([&asked](ExitRequest request) -> QCoro::Task<bool> {
        asked.append(request);
        co_return true;
    });
    f.window.close(); // hidden to the tray
    QVERIFY(!f.window.isVisible());

    f.fake->choose(key);
    // For the exit entry this expects false: exiting must not bring the hidden window back first.
    QCOMPARE(f.window.isVisible(), shows);
    if (exits) {
        QTRY_COMPARE(f.statuses, QList<int>{0});
        // The request names the tray menu as its source, where closing the window gives
        // windowClose.
        QCOMPARE(asked, QList<ExitRequest>{ExitRequest::trayMenu});
    } else {
        QVERIFY(f.statuses.isEmpty());
        QVERIFY(asked.isEmpty());
    }
}

void TestTrayService::bringToFrontAndTrayMessage()
{
    for (const bool trayWorks : {true, false}) {
        Fixture f(trayWorks);
        if (!trayWorks)
            QTest::ignoreMessage(QtWarningMsg, "托盘初始化失败: no tray here");
        f.initialize();
        minimise(f.window);
        // Only checked with a tray, because without one minimising may not hide the window.
        if (trayWorks)
            QVERIFY(!f.window.isVisible());
        f.service->bringToFront();
        QVERIFY(f.window.isVisible());
        QVERIFY(!f.window.isMinimized());

        f.service->showTrayMessage(QStringLiteral("Offer"), QStringLiteral("3 files from Ana"));
        const QList<QPair<QString, QString>> expected{{QStringLiteral("Offer"), QStringLiteral("3 files from Ana")}};
        // Without a tray the message is dropped quietly, so the log must stay empty.
        QCOMPARE(f.log->messages, trayWorks ? expected : decltype(expected){});
    }
}

void TestTrayService::failedTrayIsLogged()
{
    Fixture f(false);
    QTest::ignoreMessage(QtWarningMsg, "托盘初始化失败: no tray here");
    f.initialize();
    // A failed tray does not make initialize() throw; the service just reports that it is not
    // ready and the window is shown as usual.
    QVERIFY(!f.service->isReady());
    QVERIFY(f.window.isVisible());
}

void TestTrayService::realTrayWithoutADesktopTrayIsLogged()
{
    // The offscreen platform offers no tray: the real icon must fail cleanly, not crash.
    QTemporaryDir temp;
    DesktopTrayService::Dependencies deps;
    // makeTrayIcon is left unset on purpose, so the service uses its real icon and not the fake.
    deps.tempDir = temp.path();
    QList<int> statuses;
    deps.terminate = [&statuses](int status) { statuses.append(status); };
    DesktopTrayService service(std::move(deps));
    MainWindow window;
    QTest::ignoreMessage(QtWarningMsg, "托盘初始化失败: the desktop offers no system tray");
    QCoro::waitFor(service.initialize(window, true, true, true));
    QVERIFY(!service.isReady());
    // Exiting has to work with no tray to remove, and must still reach terminate.
    QCoro::waitFor(service.exitApp());
    QCOMPARE(statuses, QList<int>{0});
}

void TestTrayService::iconIsExtractedOverAnEarlierCopy()
{
    Fixture f;
    const QString path = f.temp.filePath(QStringLiteral("tray_icon.ico"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer icon that must not leave a tail behind it");
        old.close();
        // A file without write permission normally cannot be opened for writing, so the service
        // has to deal with that before it can replace the old copy.
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner)); // left read-only by an earlier run
    }
    f.initialize();
    QVERIFY(f.service->isReady());
    QCOMPARE(f.log->iconPath, path);
    // These bytes were read while the icon was being set, so the file was written first. The check
    // below reads it again to see that it stayed that way.
    QCOMPARE(f.log->iconBytes, assetBytes());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), assetBytes());
}

void TestTrayService::embeddedIconsAreReadable()
{
    // The asset is an .ico of PNG entries: the tray reads it from the file, the window from PNGs.
    const QByteArray ico = assetBytes();
    // The length is given explicitly, since a QByteArray made from the literal alone would stop at
    // its first zero byte and match everything.
    QVERIFY(ico.startsWith(QByteArray("\0\0\1\0", 4)));
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("tray_icon.ico"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(ico);
    out.close();
    const QList<QSize> sizes = QIcon(path).availableSizes();
    for (const int n : {16, 32, 48, 256})
        QVERIFY2(sizes.contains(QSize(n, n)), qPrintable(QStringLiteral("no %1 px entry").arg(n)));
    // QIcon does not scale a pixmap up beyond what it holds, so getting exactly n by n means there
    // is an image at least that large.
    for (const int n : {16, 24, 32, 48, 64, 128, 256})
        QCOMPARE(appIcon().pixmap(QSize(n, n)).size(), QSize(n, n));
}

void TestTrayService::exitRunsItsStepsInOrder()
{
    Fixture f;
    f.initialize();
    // Starts as true so that a hook that never runs fails the last check as well.
    bool windowVisibleAtHook = true;
    f.service->setExitHook([&]() -> QCoro::Task<> {
        windowVisibleAtHook = f.window.isVisible();
        f.log->order.append(QStringLiteral("hook"));
        co_return;
    });
    QCoro::waitFor(f.service->exitApp());
    // The tray icon goes first, the hook runs next, and terminate comes last, when the hook has
    // finished its work.
    QCOMPARE(f.log->order,
             (QStringList{QStringLiteral("remove"), QStringLiteral("hook"), QStringLiteral("terminate(0)")}));
    QVERIFY(!windowVisibleAtHook);
}

void TestTrayService::exitWaitsAtMostForRemovalAndHook()
{
    // Neither the tray removal nor the hook ever completes; a second exit starts meanwhile.
    Fixture f(true, true);
    f.initialize();
    int hookRuns = 0;
    Waker never;
    f.service->setExitHook([&]() -> QCoro::Task<> {
        ++hookRuns;
        co_await never.wait();
    });
    QElapsedTimer clock;
    clock.start();
    // The task starts at once and runs up to its first wait, so the first exit is already under
    // way when the second is requested.
    QCoro::Task<> first = f.service->exitApp();
    QCoro::Task<> second = f.service->exitApp();
    QCoro::waitFor(std::move(first));
    // Taken before the second task is awaited, so it times the first exit alone. Two waits in a
    // row add up to 1100 ms; run side by side they would end at about 800 ms and miss the lower
    // bound of 1000.
    const qint64 terminatedAfter = clock.elapsed();
    QCoro::waitFor(std::move(second));

    // The second exit must also complete, but without repeating a step: one terminate, one removal
    // and one run of the hook between the two.
    QCOMPARE(f.statuses, QList<int>{0});
    QCOMPARE(f.log->removals, 1);
    QCOMPARE(hookRuns, 1);
    // 300 ms for the tray and 800 ms for the hook, less timer slack, and not much more.
    QVERIFY2(terminatedAfter >= 1000 && terminatedAfter < 1600, qPrintable(QString::number(terminatedAfter)));
}

void TestTrayService::exitEndsWhenTheHookFails()
{
    Fixture f;
    f.initialize();
    // The co_return that is never reached makes this a coroutine, so the failure arrives when the
    // hook's task is awaited.
    f.service->setExitHook([]() -> QCoro::Task<> {
        throw std::runtime_error("store already closed");
        co_return;
    });
    QCoro::waitFor(f.service->exitApp());
    // The failed hook neither stops the exit nor changes its status, which is still 0.
    QCOMPARE(f.statuses, QList<int>{0});
}

QTEST_MAIN(TestTrayService)
#include "test_tray_service.moc"
