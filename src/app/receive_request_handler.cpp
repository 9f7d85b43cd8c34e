/*
 * Decides what happens to each incoming offer: the receive page takes it, it opens at once, or it
 * joins a queue shown in the banner. The queue is the shared state, and refreshBanner() both
 * cleans it of answered offers and makes the banner match it, so the other methods call it around
 * their changes. Queued offers leave by being viewed, declined, withdrawn, answered elsewhere, or
 * opened by openWaiting() after a page change. Router and banner are held by guarded pointers and
 * may go first, while the tray must outlive the handler.
 */
#include "app/receive_request_handler.h"

#include <QTimer>

#include "app/navigation_args.h"
#include "app/offer_banner.h"
#include "app/router.h"
#include "app/routes.h"
#include "core/network/transfer_service.h"
#include "core/utils/display_text.h"
#include "features/receive/receive_page.h"
#include "l10n/app_localizations.h"
#include "platform/desktop/tray_service.h"
#include "l10n/formatting.h"

namespace wispline {

ReceiveRequestHandler::ReceiveRequestHandler(Router &router, DesktopTrayService &tray, OfferBanner &banner,
                                             std::function<const AppLocalizations &()> texts,
                                             std::function<bool(const ReceiveRequest &)> acceptsAutomatically,
                                             QObject *parent)
    : QObject(parent)
    , m_router(&router)
    , m_tray(tray)
    , m_banner(&banner)
    , m_texts(std::move(texts))
    , m_acceptsAutomatically(std::move(acceptsAutomatically))
{
    connect(&banner, &OfferBanner::viewRequested, this, &ReceiveRequestHandler::view);
    connect(&banner, &OfferBanner::declineRequested, this, &ReceiveRequestHandler::decline);
}

void ReceiveRequestHandler::listen(TransferService &transfer)
{
    // Connecting twice would deliver each offer twice, and so queue or open it twice.
    if (m_listening)
        return;
    m_listening = true;
    connect(&transfer, &TransferService::receiveRequestStream, this, &ReceiveRequestHandler::handle);
    connect(&transfer, &TransferService::receiveRequestWithdrawn, this, &ReceiveRequestHandler::withdrawn);
    // Answered elsewhere (the receive page took the server's pending offer): the banner follows.
    connect(&transfer, &TransferService::taskUpdatesStream, this, &ReceiveRequestHandler::refreshBanner);
    if (m_router)
        connect(m_router, &Router::currentChanged, this, &ReceiveRequestHandler::pageChanged);
}

// An empty stack has no path and equals none of these, so it counts as not busy. Callers check
// m_router beforehand.
bool ReceiveRequestHandler::busy() const
{
    const std::optional<QString> path = m_router->currentPath();
    return path == routes::receive || path == routes::transfer || path == routes::complete;
}

bool ReceiveRequestHandler::onReceivePage(const ReceiveRequest &request) const
{
    const auto *page = qobject_cast<const ReceivePage *>(m_router->currentPage());
    // Three cases: a page showing an offer matches that same offer alone, a page with none matches
    // if it has not answered yet, and a page that has answered does not match. A second offer
    // therefore goes on to the queue.
    if (!page)
        return false;
    // A waiting page takes the offer itself (it may have done so already).
    return page->request() ? page->request()->isSameOffer(request) : !page->hasResponded();
}

// The order of the tests is the rule: automatic acceptance comes before busy(), so such an offer
// opens even during a transfer, while an ordinary one then joins the queue.
void ReceiveRequestHandler::handle(const ReceiveRequest &request)
{
    if (!m_router)
        return;
    reachUser(request);
    if (onReceivePage(request))
        return;
    // Accepted by itself wherever the user is; it still shows, on the receive page.
    if (m_acceptsAutomatically && m_acceptsAutomatically(request)) {
        open(request, true);
        return;
    }
    if (busy()) {
        m_waiting.append(request);
        refreshBanner();
        return;
    }
    open(request, false);
}

void ReceiveRequestHandler::open(const ReceiveRequest &request, bool acceptAutomatically)
{
    m_router->push(routes::receive, ReceivePageArgs{request, acceptAutomatically});
}

void ReceiveRequestHandler::withdrawn(const ReceiveRequest &request)
{
    m_waiting.removeIf([&request](const ReceiveRequest &r) { return r.isSameOffer(request); });
    refreshBanner();
}

void ReceiveRequestHandler::pageChanged()
{
    refreshBanner();
    // Once the navigation that changed the page has finished (never inside it).
    if (!m_pageCheckScheduled) {
        m_pageCheckScheduled = true;
        QTimer::singleShot(0, this, &ReceiveRequestHandler::openWaiting);
    }
}

void ReceiveRequestHandler::openWaiting()
{
    // Cleared first, so that a page change caused further down can schedule the next check.
    m_pageCheckScheduled = false;
    if (!m_router)
        return;
    refreshBanner();
    if (m_waiting.isEmpty())
        return;
    // A receive page back on top with nothing to show takes the first offer that waits.
    if (auto *page = qobject_cast<ReceivePage *>(m_router->currentPage())) {
        // The page may turn the offer down, so it leaves the queue after being taken and otherwise
        // keeps waiting.
        if (page->takeOffer(m_waiting.first())) {
            m_waiting.removeFirst();
            refreshBanner();
        }
        return;
    }
    if (busy())
        return;
    // Taken out before the page opens: the push changes the page and leads back to
    // refreshBanner(), which would otherwise still announce this offer.
    const ReceiveRequest next = m_waiting.takeFirst();
    refreshBanner();
    open(next, false);
}

// Does not ask busy(), because the user chose to leave the current page. Refreshing first drops
// offers answered in the meantime, which may leave nothing to open.
void ReceiveRequestHandler::view()
{
    refreshBanner();
    if (m_waiting.isEmpty() || !m_router)
        return;
    const ReceiveRequest next = m_waiting.takeFirst();
    refreshBanner();
    open(next, false);
}

void ReceiveRequestHandler::decline()
{
    refreshBanner();
    if (m_waiting.isEmpty())
        return;
    const ReceiveRequest refused = m_waiting.takeFirst();
    refreshBanner();
    // The offer is a parameter by value, so the coroutine keeps its own copy while the answer is
    // under way; a captured one would vanish with the temporary lambda.
    [](ReceiveRequest offer) -> QCoro::Task<> { co_await offer.respond(false); }(refused);
}

void ReceiveRequestHandler::retranslate()
{
    refreshBanner();
}

void ReceiveRequestHandler::refreshBanner()
{
    // Done before the banner is checked, so the queue stays current even when the banner is gone.
    m_waiting.removeIf([](const ReceiveRequest &r) { return r.isValid() && r.isAnswered(); });
    if (!m_banner)
        return;
    if (m_waiting.isEmpty()) {
        m_banner->hide();
        return;
    }
    const ReceiveRequest &first = m_waiting.first();
    const AppLocalizations &t = m_texts();
    QString text = t.tr(QStringLiteral("incomingOfferMessage"),
                        {{QStringLiteral("device"), oneLineDisplayText(first.sender.alias)},
                         {QStringLiteral("count"), QString::number(first.files.size())}});
    // The banner names the first offer and counts the rest: three waiting offers add "(+2)".
    if (m_waiting.size() > 1)
        text += QStringLiteral(" (+%1)").arg(m_waiting.size() - 1);
    m_banner->present(text, t.tr(QStringLiteral("viewOffer")), t.tr(QStringLiteral("declineOffer")));
}

void ReceiveRequestHandler::reachUser(const ReceiveRequest &request)
{
    QWidget *window = m_router->window();
    // A window merely covered by others still counts as visible, so no tray message is shown for
    // it.
    if (window->isVisible() && !window->isMinimized())
        return;
    m_tray.bringToFront();
    const QString alias = oneLineDisplayText(request.sender.alias);
    m_tray.showTrayMessage(QStringLiteral("羽渡 Wispline"),
                           format::counted(m_texts(), QStringLiteral("incomingOfferMessage"), request.files.size(),
                                           {{QStringLiteral("device"), alias}}));
}

} // namespace wispline
