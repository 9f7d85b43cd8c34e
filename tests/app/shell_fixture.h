#pragma once

// A shell in a shown main window over a real registry in a temporary directory, with a tray that
// records what it is given and a system colour scheme the test sets.
#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "app/router.h"
#include "app/wispline_app.h"
#include "core/network/discovery_service.h"
#include "core/network/transfer_service.h"
#include "core/providers/provider_registry.h"
#include "core/security/tls_manager.h"
#include "core/storage/kv/kv_collection.h"
#include "core/storage/settings_repository.h"
#include "platform/desktop/main_window.h"
#include "platform/desktop/tray_service.h"
#include "shared/theme/system_color_scheme.h"
#include "support/await_task.h"
#include "support/fake_secure_key_store.h"

namespace wispline::test {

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

class ShellFixture {
protected:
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
    // Set before setUpShell to give the registry a discovery service of the test's own.
    std::function<std::unique_ptr<DiscoveryService>()> m_makeDiscovery;
    // Lets a test replace registry entries (the clock, the update service) before the shell starts.
    std::function<void(ProviderFactories &)> m_adjustFactories;
    // Set before makeShell: the file dialog pages open, and a page builder over the route table.
    FileDialogService *m_fileDialog = nullptr;
    std::function<Page *(PageContext, const QString &, const std::any &, QWidget *)> m_buildPage;

    Router &router() { return m_shell->router(); }
    void settle() { QTRY_VERIFY(!router().isAnimating()); }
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
        m_shell = new WisplineApp(*m_registry, false, {m_service.get(), m_scheme.get(), m_fileDialog, m_buildPage},
                                  m_window.get());
        m_window->setCentralWidget(m_shell);
        if (waitForFirstFrame)
            QTRY_VERIFY(m_shell->isListeningForOffers());
    }


    void setUpShell()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = KvCollection::open(m_dir->path(), QStringLiteral("settings"));
        ProviderFactories factories;
        const QString docs = m_dir->path();
        factories.tlsManager = [docs] {
            return std::make_unique<TlsManager>(docs, std::make_unique<test::FakeSecureKeyStore>());
        };
        factories.discoveryService = m_makeDiscovery;
        if (m_adjustFactories)
            m_adjustFactories(factories);
        m_registry = std::make_unique<ProviderRegistry>(*m_settings, factories);
        m_registry->transferService().setKeptPartsDirectory(m_dir->filePath(QStringLiteral("kept")));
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

    void tearDownShell()
    {
        m_window.reset();
        m_shell = nullptr;
        m_service.reset();
        m_registry.reset();
        m_settings.reset();
    }

};

} // namespace wispline::test
