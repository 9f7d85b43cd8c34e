// The shell in its window: the receive-request rule over the navigation stack, the first frame,
// language and theme switches (pages and tray follow, the stack stays), an offer while the window
// is hidden or minimised, and the question before a close ends the program.
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/navigation_args.h"
#include "app/placeholder_page.h"
#include "app/router.h"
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
#include "support/await_task.h"
#include "support/fake_secure_key_store.h"

using namespace wispline;

namespace {

// The tray as the shell sees it: texts and messages are recorded.
struct TrayRecord {
    QString toolTip;
    QList<std::pair<QString, QString>> messages;
};

class RecordingTrayIcon final : public TrayIcon {
public:
    explicit RecordingTrayIcon(std::shared_ptr<TrayRecord> record) : m_record(std::move(record)) {}
    void setIcon(const QString &) override {}
    void setToolTip(const QString &text) override { m_record->toolTip = text; }
    void setMenu(const QList<TrayMenuEntry> &) override {}
    void popUpMenu() override {}
    QCoro::Task<> remove() override { co_return; }
    void showMessage(const QString &title, const QString &body) override { m_record->messages.append({title, body}); }
    void choose(const QString &key) { Q_EMIT menuEntryChosen(key); }

private:
    std::shared_ptr<TrayRecord> m_record;
};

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

class TestWisplineApp final : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KvCollection> m_settings;
    std::unique_ptr<ProviderRegistry> m_registry;
    std::shared_ptr<TrayRecord> m_tray = std::make_shared<TrayRecord>();
    RecordingTrayIcon *m_trayIcon = nullptr;
    QList<int> m_terminations;
    std::unique_ptr<DesktopTrayService> m_service;
    std::unique_ptr<SystemColorScheme> m_scheme;
    std::unique_ptr<MainWindow> m_window;
    WisplineApp *m_shell = nullptr;

    Router &router() { return m_shell->router(); }
    void settle() { QTRY_VERIFY(!router().isAnimating()); }
    QString heading() const
    {
        auto *page = qobject_cast<PlaceholderPage *>(m_shell->router().currentPage());
        return page ? page->findChild<QLabel *>(QStringLiteral("PlaceholderHeading"))->text() : QString();
    }
    void offer(const ReceiveRequest &request)
    {
        Q_EMIT m_registry->transferService().receiveRequestStream(request);
    }
    SettingsRepoNotifier &settings() { return m_registry->settingsRepository(); }
    QDialog *openDialog() const
    {
        for (QDialog *d : m_window->findChildren<QDialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }

    // Builds the shell in a shown window; `waitForFirstFrame` lets the after-frame work run.
    void makeShell(bool waitForFirstFrame = true)
    {
        m_shell = new WisplineApp(*m_registry, false, {m_service.get(), m_scheme.get()}, m_window.get());
        m_window->setCentralWidget(m_shell);
        if (waitForFirstFrame)
            QTRY_VERIFY(m_shell->isListeningForOffers());
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = KvCollection::open(m_dir->path(), QStringLiteral("settings"));
        ProviderFactories factories;
        const QString docs = m_dir->path();
        factories.tlsManager = [docs] {
            return std::make_unique<TlsManager>(docs, std::make_unique<test::FakeSecureKeyStore>());
        };
        m_registry = std::make_unique<ProviderRegistry>(*m_settings, factories);
        settings().setLocaleStr(QStringLiteral("en_US"));
        settings().setThemeModeStr(QStringLiteral("light"));

        *m_tray = {};
        m_terminations.clear();
        DesktopTrayService::Dependencies deps;
        deps.makeTrayIcon = [this] {
            auto icon = std::make_unique<RecordingTrayIcon>(m_tray);
            m_trayIcon = icon.get();
            return icon;
        };
        deps.terminate = [this](int status) { m_terminations.append(status); };
        deps.tempDir = m_dir->path();
        m_service = std::make_unique<DesktopTrayService>(deps);
        SystemColorScheme::Dependencies schemeDeps;
        schemeDeps.startPlatformWatch = [](SystemColorScheme &) {};
        schemeDeps.paletteIsDark = [] { return std::optional<bool>(false); };
        m_scheme = std::make_unique<SystemColorScheme>(schemeDeps);
        m_window = std::make_unique<MainWindow>();
        QVERIFY(test::awaitTask(m_service->initialize(*m_window, true, false, true)));
        QVERIFY(m_service->isReady());
    }

    void cleanup()
    {
        m_window.reset();
        m_shell = nullptr;
        m_service.reset();
        m_registry.reset();
        m_settings.reset();
    }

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
            // Nothing on screen is interrupted; the offer stays pending on the server side.
            QCOMPARE(router().paths(), before);
            return;
        }
        QCOMPARE(router().paths(), before + QStringList{routes::receive});
        auto *page = qobject_cast<PlaceholderPage *>(router().currentPage());
        const auto *args = std::any_cast<ReceivePageArgs>(&page->argument());
        QVERIFY(args && args->request);
        QCOMPARE(args->request->sender.alias, QStringLiteral("Desk"));
        // Leaving the receive page returns to where the user was.
        settle();
        router().pop();
        QCOMPARE(router().currentPath(), top);
    }

    void nothingOpensBeforeTheFirstFrame()
    {
        makeShell(false);
        offer(offerFrom(QStringLiteral("Early"), 1));
        QTRY_VERIFY(m_shell->isListeningForOffers());
        QCOMPARE(router().paths(), QStringList{routes::home});
        offer(offerFrom(QStringLiteral("Later"), 1));
        QCOMPARE(router().currentPath(), routes::receive);
    }

    void languageSwitchKeepsThePageAndMovesTheTray()
    {
        makeShell();
        router().push(routes::settings);
        settle();
        QCOMPARE(heading(), QStringLiteral("Settings"));
        QTRY_COMPARE(m_tray->toolTip, QStringLiteral("Wispline"));
        QVERIFY(m_shell->notificationFlag());

        QSignalSpy frames(m_shell, &WisplineApp::frameWorkDone);
        settings().setLocaleStr(QStringLiteral("zh_CN"));
        // Every page rebuilds in the new language where it stands.
        QCOMPARE(heading(), QStringLiteral("设置"));
        QCOMPARE(router().paths(), (QStringList{routes::home, routes::settings}));
        // The tray follows after the next frame.
        QVERIFY(frames.wait());
        QCOMPARE(m_tray->toolTip, QStringLiteral("羽渡 Wispline"));
        QVERIFY(m_shell->notificationFlag());
        router().pop();
        settle();
        QCOMPARE(heading(), QStringLiteral("羽渡"));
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
        m_scheme->setPlatformPreference(ColorSchemePreference::dark);
        QTRY_COMPARE(AppColors::surface(m_shell), QColor(0xFF1C1C1E));
        m_scheme->setPlatformPreference(ColorSchemePreference::light);
        QTRY_COMPARE(AppColors::surface(m_shell), QColor(0xFFFFFFFF));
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
        QTRY_VERIFY(!m_window->isVisible() || m_window->isMinimized());
        offer(offerFrom(QStringLiteral("Laptop"), 3));
        QTRY_VERIFY(m_window->isVisible() && !m_window->isMinimized());
        QCOMPARE(router().currentPath(), routes::receive);
        QCOMPARE(m_tray->messages.size(), 1);
        QVERIFY(m_tray->messages.first().second.contains(QStringLiteral("Laptop")));
        QVERIFY(m_tray->messages.first().second.contains(QStringLiteral("3")));
        // A visible window needs no message.
        router().pop();
        settle();
        offer(offerFrom(QStringLiteral("Laptop"), 1));
        QCOMPARE(m_tray->messages.size(), 1);
    }

    void closeAsksBeforeQuitting()
    {
        makeShell();
        m_service->setCloseToTray(false);
        m_window->close();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()) != nullptr);
        QVERIFY(dialog->findChild<QLabel *>() != nullptr);
        bool titled = false;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            titled = titled || label->text() == QStringLiteral("Quit Wispline?");
        QVERIFY(titled);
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
        QTRY_COMPARE(m_terminations, QList<int>{0});
    }

    void trayExitWithoutTransferDoesNotAsk()
    {
        makeShell();
        m_trayIcon->choose(QStringLiteral("exit"));
        QTRY_COMPARE(m_terminations, QList<int>{0});
        QVERIFY(!openDialog());
    }
};

QTEST_MAIN(TestWisplineApp)
#include "test_wispline_app.moc"
