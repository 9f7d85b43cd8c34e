// The shell in its window: the receive-request rule over the navigation stack, the first frame,
// language and theme switches (pages and tray follow, the stack stays), an offer while the window
// is hidden or minimised, and the question before a close ends the program.
#include <any>

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/navigation_args.h"
#include "app/offer_banner.h"
#include "app/not_found_page.h"
#include "features/receive/receive_page.h"
#include "app/router.h"
#include "app/page.h"
#include "app/routes.h"
#include "app/wispline_app.h"
#include "core/network/transfer_service.h"
#include "core/providers/provider_registry.h"
#include "core/security/tls_manager.h"
#include "core/storage/kv/kv_collection.h"
#include "core/storage/settings_repository.h"
#include "platform/desktop/main_window.h"
#include "platform/desktop/tray_service.h"
#include "shared/theme/app_colors.h"
#include "shared/theme/system_color_scheme.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/title_bar.h"
#include "shell_fixture.h"

using namespace wispline;

namespace {

// Builds only what the shell shows: a sender's alias and files with ids "0", "1" and names
// "f0.txt", "f1.txt". There is no address or connection behind it, so no sender waits for an
// answer.
ReceiveRequest offerFrom(const QString &alias, int files)
{
    ReceiveRequest request;
    request.sender.alias = alias;
    for (int i = 0; i < files; ++i) {
        FileInfo file;
        file.id = QString::number(i);
        file.fileName = QStringLiteral("f%1.txt").arg(i);
        request.files.append(file);
    }
    return request;
}

} // namespace

class TestWisplineApp final : public QObject, protected test::ShellFixture {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs only slots that return void, so this helper is not taken for a test although it
    // stands among them. A page without a title bar gives an empty string, which fails the
    // comparisons below.
    QString topTitle()
    {
        auto *bar = router().currentPage()->findChild<TitleBar *>();
        return bar ? bar->title() : QString();
    }

    void init() { setUpShell(); }
    void cleanup() { tearDownShell(); }

    void receiveRequestRule_data()
    {
        QTest::addColumn<QString>("top");
        QTest::addColumn<bool>("opens");
        QTest::newRow("home") << routes::home << true;
        QTest::newRow("devices") << routes::devices << true;
        QTest::newRow("settings") << routes::settings << true;
        QTest::newRow("receive") << routes::receive << false;
        QTest::newRow("transfer") << routes::transfer << false;
        QTest::newRow("complete") << routes::complete << false;
    }

    // The checks after offer() do not wait, so they also require that the decision is made within
    // that call. The stack is read after settle() and compared whole, which catches a page that
    // was replaced as well as one that was added.
    void receiveRequestRule()
    {
        QFETCH(QString, top);
        QFETCH(bool, opens);
        makeShell();
        if (top != routes::home)
            router().push(top);
        settle();
        const QStringList before = router().paths();
        offer(offerFrom(QStringLiteral("Desk"), 2));
        if (!opens) {
            // Nothing on screen is interrupted: the offer stays pending on the server side, shown by
            // a waiting receive page itself, else in the banner above the pages.
            QCOMPARE(router().paths(), before);
            // For transfer and complete the banner must be visible. For receive it must not be,
            // because the page was pushed without a request and takes the offer itself.
            QCOMPARE(m_shell->offerBanner()->isVisible(), top != routes::receive);
            return;
        }
        QVERIFY(m_shell->offerBanner()->isHidden());
        // From settings, for example, the stack goes from home, settings to home, settings,
        // receive: the page is pushed on top, so the pop below can uncover the old one.
        QCOMPARE(router().paths(), before + QStringList{routes::receive});
        auto *page = qobject_cast<ReceivePage *>(router().currentPage());
        QVERIFY(page && page->request());
        QCOMPARE(page->request()->sender.alias, QStringLiteral("Desk"));
        // Leaving the receive page returns to where the user was.
        settle();
        router().pop();
        QCOMPARE(router().currentPath(), top);
    }

    void nothingOpensBeforeTheFirstFrame()
    {
        // With false the shell is not yet listening when the first offer comes. That offer must
        // open nothing, neither on arrival nor once listening starts; only the second one, sent
        // after isListeningForOffers() turns true, opens the receive page.
        makeShell(false);
        offer(offerFrom(QStringLiteral("Early"), 1));
        QTRY_VERIFY(m_shell->isListeningForOffers());
        QCOMPARE(router().paths(), QStringList{routes::home});
        offer(offerFrom(QStringLiteral("Later"), 1));
        QCOMPARE(router().currentPath(), routes::receive);
    }

    // A receive port another program holds: the message says what to do, and once it is gone
    // the home page still says receiving is off, in both languages, also when built anew.
    void receivingOffIsSaidAndStaysSaid()
    {
        makeShell(false);
        m_shell->setReceiveServerError(Failure{FailureKind::cannotListen, QStringLiteral("port 53317 in use")});
        QTRY_VERIFY(m_shell->isListeningForOffers());
        auto *said = m_window->findChild<QLabel *>(QStringLiteral("TransientMessage"));
        QTRY_VERIFY(said && said->isVisible());
        QVERIFY2(said->text().startsWith(QStringLiteral("Receiving is off: ")), qPrintable(said->text()));
        QVERIFY2(said->text().endsWith(QStringLiteral("in use. Close the other program that uses this port, or restart Wispline.")),
                 qPrintable(said->text()));
        const auto sign = [this] {
            QLabel *l = router().currentPage()->findChild<QLabel *>(QStringLiteral("HomeReceivingOff"));
            return l && l->isVisible() ? l : nullptr;
        };
        QTRY_VERIFY(sign());
        QCOMPARE(sign()->accessibleName(), QStringLiteral("Receiving is off"));
        QCOMPARE(sign()->accessibleDescription(), said->text());
        QVERIFY(sign()->text().contains(said->text()));

        settings().setLocaleStr(QStringLiteral("zh_CN"));
        QTRY_COMPARE(sign()->accessibleName(), QStringLiteral("接收已关闭"));
        QVERIFY(sign()->accessibleDescription().endsWith(QStringLiteral("请关闭占用此端口的其他程序，或重新启动羽渡。")));
        settings().setLocaleStr(QStringLiteral("en_US"));

        router().push(routes::complete);
        settle();
        router().reset(routes::home);
        settle();
        QTRY_VERIFY(sign());
        QCOMPARE(sign()->accessibleName(), QStringLiteral("Receiving is off"));
    }

    void languageSwitchKeepsThePageAndMovesTheTray()
    {
        makeShell();
        router().push(routes::settings);
        settle();
        QCOMPARE(topTitle(), QStringLiteral("Settings"));
        QTRY_COMPARE(m_tray->toolTip, QStringLiteral("Wispline"));
        QVERIFY(m_shell->notificationFlag());

        // The spy is connected before the switch so that the next frame cannot slip by. The page
        // title is checked at once, but the tray text only after frameWorkDone, because the two
        // change at different moments.
        QSignalSpy frames(m_shell, &WisplineApp::frameWorkDone);
        settings().setLocaleStr(QStringLiteral("zh_CN"));
        // Every page rebuilds in the new language where it stands.
        QCOMPARE(topTitle(), QStringLiteral("设置"));
        QCOMPARE(router().paths(), (QStringList{routes::home, routes::settings}));
        // The tray follows after the next frame.
        QVERIFY(frames.wait());
        QCOMPARE(m_tray->toolTip, QStringLiteral("羽渡 Wispline"));
        QVERIFY(m_shell->notificationFlag());
        // The page below was rebuilt too.
        router().pop();
        settle();
        router().push(routes::complete);
        settle();
        QCOMPARE(topTitle(), QStringLiteral("任务失败")); // a complete page with nothing reads as a failure
    }

    // A path outside the route table (a caller's typo) says so in the user's language and leads home.
    void anUnknownPathLeadsHome()
    {
        makeShell();
        router().push(QStringLiteral("/no-such-page"));
        settle();
        auto *page = qobject_cast<NotFoundPage *>(router().currentPage());
        QVERIFY(page);
        QCOMPARE(topTitle(), QStringLiteral("Page not found"));
        QCOMPARE(page->homeButton()->accessibleName(), QStringLiteral("Back to Home"));
        settings().setLocaleStr(QStringLiteral("zh_CN"));
        QCOMPARE(topTitle(), QStringLiteral("页面不存在"));
        page = qobject_cast<NotFoundPage *>(router().currentPage()); // the pages are built again
        QVERIFY(page);
        QCOMPARE(page->homeButton()->text(), QStringLiteral("返回首页"));
        QTest::mouseClick(page->homeButton(), Qt::LeftButton);
        settle();
        QCOMPARE(router().paths(), QStringList{routes::home});
    }

    // Maximised, every page keeps to a centred column; a small window uses all of its width.
    void pagesKeepToAColumnWhenWide_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString &path : routes::all())
            QTest::newRow(qPrintable(path)) << path;
    }
    void pagesKeepToAColumnWhenWide()
    {
        QFETCH(QString, path);
        makeShell();
        if (path != routes::home)
            router().push(path);
        settle();
        // The same page is measured at both sizes, so the column must follow a live resize and not
        // just the size at creation.
        Page *page = router().currentPage();
        m_window->resize(1920, 1080);
        // The limit shows in contentsRect(), not in the page's own width: margins take up the rest
        // at 1920 pixels and vanish at 800, where contents and page are equally wide. The resize
        // reaches the page through the layout, hence the wait.
        QTRY_COMPARE(page->contentsRect().width(), Page::maxContentWidth);
        QCOMPARE(page->contentsRect().center().x(), page->rect().center().x());
        // Only direct children are compared, since geometry() is relative to the parent and deeper
        // widgets would be measured in other coordinates. The comparison allows one pixel over:
        // with the contents ending at 1259, a child ending at 1260 passes and one at 1261 fails.
        for (QWidget *w : page->findChildren<QWidget *>())
            if (w->isVisibleTo(page) && w->parentWidget() == page)
                QVERIFY2(w->geometry().right() < page->contentsRect().right() + 2, qPrintable(w->objectName()));
        m_window->resize(800, 600);
        QTRY_COMPARE(page->contentsRect().width(), page->width());
    }

    void themeFollowsTheSettingAndTheSystem()
    {
        makeShell();
        QCOMPARE(AppColors::surface(m_shell), QColor(0xFFFFFFFF));
        settings().setThemeModeStr(QStringLiteral("dark"));
        QTRY_COMPARE(AppColors::surface(m_shell), QColor(0xFF1C1C1E));
        QCOMPARE(router().paths(), QStringList{routes::home});
        // Following the system: a change of the system's setting switches at once.
        settings().setThemeModeStr(QStringLiteral("system"));
        QTRY_COMPARE(AppColors::surface(m_shell), QColor(0xFFFFFFFF));
        // m_scheme plays the part of the platform, so the test does not depend on the desktop it
        // runs on. It is switched both ways because a shell that reacted only once would pass the
        // dark half.
        m_scheme->setPlatformPreference(ColorSchemePreference::dark);
        QTRY_COMPARE(AppColors::surface(m_shell), QColor(0xFF1C1C1E));
        m_scheme->setPlatformPreference(ColorSchemePreference::light);
        QTRY_COMPARE(AppColors::surface(m_shell), QColor(0xFFFFFFFF));
    }

    // A page that was open while the look changed shows exactly what the same page opened in
    // the new look shows: no colour stays behind from the old one.
    void pagesFollowAChangeOfLook_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<std::any>("args");
        QTest::newRow("settings") << routes::settings << std::any();
        QTest::newRow("received files, none") << routes::receivedFiles << std::any();
        DeviceInfo target;
        target.alias = QStringLiteral("Desk");
        target.address = QStringLiteral("10.0.0.2");
        QTest::newRow("file picker") << routes::filePicker << std::any(target);
        CompletePageArgs failed;
        failed.success = false;
        failed.errorMessage = QStringLiteral("User declined");
        QTest::newRow("complete, failed") << routes::complete << std::any(failed);
        CompletePageArgs received;
        received.success = true;
        received.fileCount = 2;
        received.direction = TransferDirection::receive;
        received.savedPaths = {QStringLiteral("/tmp/a.txt"), QStringLiteral("/tmp/b.txt")};
        received.savedPath = received.savedPaths.last();
        QTest::newRow("complete, received") << routes::complete << std::any(received);
    }
    void pagesFollowAChangeOfLook()
    {
        QFETCH(QString, path);
        QFETCH(std::any, args);
        makeShell();
        const auto shown = [this] {
            // After the cross-fade, whose picture of the old look lies over the window.
            [[maybe_unused]] const bool faded = QTest::qWaitFor(
                [this] { return !m_window->findChild<QWidget *>(QStringLiteral("ThemeTransitionOverlay")); });
            return router().currentPage()->grab().toImage();
        };
        for (const QString &look : {QStringLiteral("dark"), QStringLiteral("light")}) {
            router().push(path, args);
            settle();
            settings().setThemeModeStr(look);
            const QImage switched = shown();
            router().push(path, args);
            settle();
            QVERIFY2(shown() == switched, qPrintable(look));
        }
    }

    void offerReachesAHiddenOrMinimisedWindow_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("hidden in the tray") << false;
        QTest::newRow("minimised") << true;
    }

    void offerReachesAHiddenOrMinimisedWindow()
    {
        QFETCH(bool, minimised);
        makeShell();
        if (minimised)
            m_window->setWindowState(Qt::WindowMinimized);
        else
            m_window->hide();
        // Hiding and minimising may take effect later; an offer sent while the window still
        // counted as visible would bring no tray message.
        QTRY_VERIFY(!m_window->isVisible() || m_window->isMinimized());
        offer(offerFrom(QStringLiteral("Laptop"), 3));
        QTRY_VERIFY(m_window->isVisible() && !m_window->isMinimized());
        QCOMPARE(router().currentPath(), routes::receive);
        // Exactly one message, whose body names the sender and the number of files.
        QCOMPARE(m_tray->messages.size(), 1);
        QVERIFY(m_tray->messages.first().second.contains(QStringLiteral("Laptop")));
        QVERIFY(m_tray->messages.first().second.contains(QStringLiteral("3")));
        // A visible window needs no message.
        router().pop();
        settle();
        offer(offerFrom(QStringLiteral("Laptop"), 1));
        // Still one: the count covers both offers, and the second added nothing.
        QCOMPARE(m_tray->messages.size(), 1);
    }

    void closeAsksBeforeQuitting()
    {
        makeShell();
        // With close-to-tray on, closing would not lead to the question this test is about.
        m_service->setCloseToTray(false);
        m_window->close();
        QDialog *dialog = nullptr;
        // The assignment sits inside the macro because the expression is evaluated again on each
        // try; the dialog appears only after close() has returned.
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        QVERIFY(dialog->findChild<QLabel *>() != nullptr);
        bool titled = false;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            titled = titled || label->text() == QStringLiteral("Quit Wispline?");
        QVERIFY(titled);
        // QPointer turns null when the dialog is deleted, which a plain pointer could not show.
        // Waiting for that also keeps the second openDialog() below from finding this first
        // dialog.
        QPointer<QDialog> first = dialog;
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The answer is in once the dialog is gone.
        QTRY_VERIFY(!first);
        QVERIFY(m_window->isVisible());
        QVERIFY(m_terminations.isEmpty());

        m_window->close();
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        QPushButton *quit = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Quit"))
                quit = b;
        QVERIFY(quit);
        QTest::mouseClick(quit, Qt::LeftButton);
        // One entry, exit code 0: the confirmed close ends the program once.
        QTRY_COMPARE(m_terminations, QList<int>{0});
    }

    // Two cases in one function: with no transfer the exit goes through at once and no dialog is
    // open; with one running, Escape must keep the program alive.
    void trayExitAsksOnlyDuringATransfer()
    {
        makeShell();
        m_trayIcon->choose(QStringLiteral("exit"));
        QTRY_COMPARE(m_terminations, QList<int>{0});
        QVERIFY(!openDialog());

        // Quitting now would end a transfer: the same question, saying so.
        m_terminations.clear();
        // The first half has already asked the program to end, so the second starts from a new
        // shell. cleanup() then tears down only this second one.
        tearDownShell();
        setUpShell();
        makeShell();
        // Makes a receive task active directly, with one file and an empty sender, so no real
        // connection is needed for the shell to see a transfer.
        m_registry->transferService().startReceiveTask({offerFrom(QStringLiteral("Desk"), 1).files}, DeviceInfo{});
        // Hidden on purpose: a question asked by an invisible window would not be seen, and the
        // visibility check below needs a window that has to be brought back.
        m_window->hide();
        m_trayIcon->choose(QStringLiteral("exit"));
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        // The window comes back so the question can be seen.
        QVERIFY(m_window->isVisible());
        bool explained = false;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            explained = explained || label->text().contains(QStringLiteral("transfer is in progress"));
        QVERIFY(explained);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QPointer<QDialog> asked = dialog;
        // The empty list below proves something only once the dialog is gone; checked earlier, it
        // would be empty simply because no answer had been handled.
        QTRY_VERIFY(!asked);
        QVERIFY(m_terminations.isEmpty());
    }
};

QTEST_MAIN(TestWisplineApp)
#include "test_wispline_app.moc"
