#include "app/receive_request_handler.h"

#include "app/navigation_args.h"
#include "app/router.h"
#include "app/routes.h"
#include "core/network/transfer_service.h"
#include "core/utils/display_text.h"
#include "l10n/app_localizations.h"
#include "platform/desktop/tray_service.h"
#include "l10n/formatting.h"

namespace wispline {

ReceiveRequestHandler::ReceiveRequestHandler(Router &router, DesktopTrayService &tray,
                                             std::function<const AppLocalizations &()> texts, QObject *parent)
    : QObject(parent), m_router(&router), m_tray(tray), m_texts(std::move(texts))
{
}

void ReceiveRequestHandler::listen(TransferService &transfer)
{
    if (m_listening)
        return;
    m_listening = true;
    connect(&transfer, &TransferService::receiveRequestStream, this, &ReceiveRequestHandler::handle);
}

void ReceiveRequestHandler::handle(const ReceiveRequest &request)
{
    if (!m_router)
        return;
    reachUser(request);
    const std::optional<QString> path = m_router->currentPath();
    if (path == routes::receive || path == routes::transfer || path == routes::complete)
        return;
    m_router->push(routes::receive, ReceivePageArgs{request});
}

void ReceiveRequestHandler::reachUser(const ReceiveRequest &request)
{
    QWidget *window = m_router->window();
    if (window->isVisible() && !window->isMinimized())
        return;
    m_tray.bringToFront();
    const QString alias = oneLineDisplayText(request.sender.alias);
    m_tray.showTrayMessage(QStringLiteral("羽渡 Wispline"),
                           format::counted(m_texts(), QStringLiteral("incomingOfferMessage"), request.files.size(),
                                           {{QStringLiteral("device"), alias}}));
}

} // namespace wispline
