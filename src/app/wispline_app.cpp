#include "app/wispline_app.h"

#include <QApplication>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/offer_banner.h"
#include "app/page.h"
#include "app/receive_request_handler.h"
#include "app/router.h"
#include "app/routes.h"
#include "core/network/transfer_service.h"
#include "core/providers/provider_registry.h"
#include "core/storage/settings_repository.h"
#include "features/home/home_page.h"
#include "features/receive/receive_page.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/failure_texts.h"
#include "l10n/locale_resolution.h"
#include "l10n/toolkit_translations.h"
#include "platform/desktop/notification_service.h"
#include "platform/desktop/tray_service.h"
#include "shared/theme/system_color_scheme.h"
#include "shared/theme/theme_applier.h"
#include "shared/widgets/enter_activates_buttons.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/transient_message.h"

namespace wispline {

namespace {

bool isChinese(const QLocale &locale)
{
    return locale.language() == QLocale::Chinese;
}

// The interface locale: the observed choice, matched against the supported list.
QLocale interfaceLocale(ProviderRegistry &registry)
{
    return resolveSupportedLocale(registry.locale().state(), supportedLocales());
}

} // namespace

WisplineApp::WisplineApp(ProviderRegistry &registry, bool notificationFlag, QWidget *parent)
    : WisplineApp(registry, notificationFlag, Dependencies{}, parent)
{
}

WisplineApp::WisplineApp(ProviderRegistry &registry, bool notificationFlag, Dependencies deps, QWidget *parent)
    : QWidget(parent),
      m_registry(registry),
      m_tray(deps.tray ? *deps.tray : DesktopTrayService::instance()),
      m_notificationFlag(notificationFlag),
      m_texts(AppLocalizationsDelegate::load(interfaceLocale(registry))),
      m_toolkitTranslations(std::make_unique<ToolkitTranslations>())
{
    setObjectName(QStringLiteral("WisplineApp"));
    installEnterActivatesButtons();
    if (!deps.colorScheme) {
        m_ownColorScheme = std::make_unique<SystemColorScheme>();
        deps.colorScheme = m_ownColorScheme.get();
    }
    m_themeApplier = new ThemeApplier(window(), *deps.colorScheme, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_router = new Router(
        // `host` is the router itself: the first page is built inside the router's constructor,
        // before m_router is set.
        [this, fileDialog = deps.fileDialog, build = std::move(deps.buildPage)](
            const QString &path, const std::any &argument, QWidget *host) {
            const PageContext context{m_registry, *static_cast<Router *>(host), &m_tray, fileDialog};
            return build ? build(context, path, argument, host) : buildRoutePage(context, path, argument, host);
        },
        routes::home, this);
    // A home page built anew (going home after a transfer) shows the sign too.
    connect(m_router, &Router::currentChanged, this, [this] {
        if (m_receiveServerError)
            showReceivingOff();
    });
    // Offers that wait while the user is busy with a transfer show above the pages.
    m_offerBanner = new OfferBanner(this);
    layout->addWidget(m_offerBanner);
    layout->addWidget(m_router, 1);

    m_requests = new ReceiveRequestHandler(
        *m_router, m_tray, *m_offerBanner, [this]() -> const AppLocalizations & { return m_texts; },
        [this](const ReceiveRequest &offer) {
            return ReceivePage::acceptsAutomatically(offer, m_registry.settingsRepository().state());
        },
        this);
    m_tray.setExitConfirmation([this](ExitRequest request) { return confirmExit(request); });
    // The tray reacts to its two settings itself; the settings page only stores them.
    m_tray.followSettings(m_registry.settingsRepository());

    connect(&registry.locale(), &LocaleNotifier::changed, this, [this] {
        applyLocale();
        scheduleAfterFrame();
    });
    connect(&registry.themeMode(), &ThemeModeNotifier::changed, this, [this] {
        applyTheme();
        scheduleAfterFrame();
    });
    m_toolkitTranslations->apply(m_texts.locale());
    applyTheme();
}

WisplineApp::~WisplineApp()
{
    // The callback captures this shell, while the tray is only held by reference and can be the
    // process-wide one, so it must not keep the callback.
    m_tray.setExitConfirmation({});
}

bool WisplineApp::isListeningForOffers() const
{
    return m_requests->isListening();
}

void WisplineApp::setReceiveServerError(const std::optional<Failure> &error)
{
    m_receiveServerError = error;
    if (m_firstFrameDone)
        showReceivingOff();
}

void WisplineApp::showReceivingOff()
{
    // The message goes after a few seconds; the home page keeps saying so, whenever it is built.
    for (HomePage *home : m_router->findChildren<HomePage *>())
        home->setReceivingOff(m_receiveServerError);
}

void WisplineApp::applyLocale()
{
    const QLocale locale = interfaceLocale(m_registry);
    // Two different choices can resolve to the same supported locale; then nothing needs
    // reloading.
    if (locale == m_texts.locale())
        return;
    m_texts = AppLocalizationsDelegate::load(locale);
    m_toolkitTranslations->apply(locale);
    m_requests->retranslate();
    // Every page re-reads its texts where it stands; the navigation stack stays as it is.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(m_router, &change);
    // findChildren() returns hidden pages too, so those lower on the stack are told as well.
    for (QWidget *w : m_router->findChildren<QWidget *>())
        if (qobject_cast<Page *>(w))
            QApplication::sendEvent(w, &change);
}

void WisplineApp::applyTheme()
{
    m_themeApplier->apply(m_registry.themeMode().state());
}

void WisplineApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once the first frame's work is done, showing the window again schedules nothing.
    if (!m_firstFrameDone)
        scheduleAfterFrame();
}

void WisplineApp::scheduleAfterFrame()
{
    if (m_afterFrameScheduled)
        return;
    m_afterFrameScheduled = true;
    // A zero timer runs once the events queued by this build (the paint among them) are handled.
    QTimer::singleShot(0, this, &WisplineApp::afterFrame);
}

void WisplineApp::afterFrame()
{
    m_afterFrameScheduled = false;
    if (!m_firstFrameDone) {
        m_firstFrameDone = true;
        // Offers from the first frame on; one that came earlier waits for the receive page.
        m_requests->listen(m_registry.transferService());
        if (m_receiveServerError)
            TransientMessage::show(window(), receivingOffText(m_texts, *m_receiveServerError));
        showReceivingOff();
    }
    [](DesktopTrayService &tray, bool chinese) -> QCoro::Task<> { co_await tray.updateLocale(chinese); }(
        m_tray, isChinese(m_texts.locale()));
    initNotificationIfNeeded();
    Q_EMIT frameWorkDone();
}

void WisplineApp::initNotificationIfNeeded()
{
    if (m_notificationFlag)
        return;
    m_notificationFlag = true;
    // The callback may be called after the router is gone; the QPointer is then null and nothing
    // is pushed.
    QPointer<Router> router = m_router;
    NotificationService::instance().initialize([router] {
        if (router)
            router->push(routes::receivedFiles);
    });
}

bool WisplineApp::transferRunning()
{
    const TransferTaskSnapshot task = m_registry.transferService().activeTask();
    return task && !task->isFinished();
}

QCoro::Task<bool> WisplineApp::confirmExit(ExitRequest request)
{
    // Read once, so that the decision and the wording agree. An idle exit from the tray menu
    // returns true unasked, one during a transfer asks with the transfer text, and other requests
    // always ask.
    const bool running = transferRunning();
    // Quitting from the tray is what the menu entry says; it only asks when a transfer would end.
    if (request == ExitRequest::trayMenu && !running)
        co_return true;
    m_tray.bringToFront();
    const QString content =
        running ? m_texts.tr(QStringLiteral("confirmExitTransferContent")) : m_texts.confirmExitContent();
    co_return co_await RoundedDialog::ask(window(), m_texts.confirmExitTitle(), content, m_texts.confirmExit(),
                                          m_texts.cancel());
}

} // namespace wispline
