#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "core/utils/failure.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace wispline {

class DesktopTrayService;
class FileDialogService;
class OfferBanner;
class Page;
struct PageContext;
class ProviderRegistry;
class ReceiveRequestHandler;
class Router;
class SystemColorScheme;
class ThemeApplier;
class ToolkitTranslations;
enum class ExitRequest;

// The application shell: hosts the navigation stack in the main window, follows the theme and
// language chosen in the settings, opens the receive page for incoming offers, keeps the tray's
// language in step, and asks before the program quits where quitting would surprise.
class WisplineApp final : public QWidget, public LocalizationScope {
    Q_OBJECT
public:
    struct Dependencies {
        DesktopTrayService *tray = nullptr;          // null: the process-wide tray service
        SystemColorScheme *colorScheme = nullptr;    // null: the system's own, owned by the shell
        FileDialogService *fileDialog = nullptr;     // null: the system's file-open dialog
        // Makes the page for a path; null: the route table (buildRoutePage). Tests wrap the table
        // to see what a page hands the next one.
        std::function<Page *(PageContext, const QString &, const std::any &, QWidget *)> buildPage;
    };

    // `parent` is the main window, so the theme and the back action reach the whole window.
    WisplineApp(ProviderRegistry &registry, bool notificationFlag, QWidget *parent = nullptr);
    WisplineApp(ProviderRegistry &registry, bool notificationFlag, Dependencies deps, QWidget *parent = nullptr);
    ~WisplineApp() override;

    const AppLocalizations &localizations() const override { return m_texts; }
    Router &router() { return *m_router; }
    bool notificationFlag() const { return m_notificationFlag; }
    bool isListeningForOffers() const;
    // The strip above the pages that holds offers waiting while the user is busy.
    OfferBanner *offerBanner() const { return m_offerBanner; }
    ReceiveRequestHandler *offerHandler() const { return m_requests; }
    // Shown once as a message at the bottom of the window, and lastingly on the home page:
    // receiving is off for this run.
    void setReceiveServerError(const std::optional<Failure> &error);

Q_SIGNALS:
    // The work scheduled after a frame of a (re)build has run: tray language, notifications.
    void frameWorkDone();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyLocale();
    void showReceivingOff();
    void applyTheme();
    void scheduleAfterFrame();
    void afterFrame();
    void initNotificationIfNeeded();
    QCoro::Task<bool> confirmExit(ExitRequest request);
    bool transferRunning();

    ProviderRegistry &m_registry;
    DesktopTrayService &m_tray;
    bool m_notificationFlag;
    AppLocalizations m_texts;
    std::unique_ptr<SystemColorScheme> m_ownColorScheme;
    std::unique_ptr<ToolkitTranslations> m_toolkitTranslations;
    ThemeApplier *m_themeApplier = nullptr;
    Router *m_router = nullptr;
    ReceiveRequestHandler *m_requests = nullptr;
    OfferBanner *m_offerBanner = nullptr;
    bool m_afterFrameScheduled = false;
    bool m_firstFrameDone = false;
    std::optional<Failure> m_receiveServerError;
};

} // namespace wispline
