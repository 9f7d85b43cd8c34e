#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>

#include "core/network/receive_request.h"

namespace wispline {

class AppLocalizations;
class DesktopTrayService;
class OfferBanner;
class Router;
class TransferService;

// Brings each incoming offer to the user. On most pages it opens the receive page with it. While
// the user is busy with an offer, a transfer or its outcome (the receive, transfer and complete
// pages), nothing on screen is interrupted: the offer waits in the banner above the pages, which
// opens it (View) or refuses it (Decline), and the first offer still waiting opens on the receive
// page as soon as the user leaves those pages. An offer the settings accept by themselves
// (automatic receiving, a trusted and verified sender, no PIN) opens on the receive page wherever
// the user is and is accepted there. A withdrawn or answered offer leaves the banner. An offer
// that arrives while the window is hidden in the tray or minimised also brings the window back
// and shows a tray message, so the sender does not wait for an answer nobody can see.
class ReceiveRequestHandler final : public QObject {
    Q_OBJECT
public:
    ReceiveRequestHandler(Router &router, DesktopTrayService &tray, OfferBanner &banner,
                          std::function<const AppLocalizations &()> texts,
                          std::function<bool(const ReceiveRequest &)> acceptsAutomatically, QObject *parent = nullptr);

    // Starts following the offers (the shell does so after its first frame; earlier offers are
    // not replayed).
    void listen(TransferService &transfer);
    bool isListening() const { return m_listening; }

    void handle(const ReceiveRequest &request);
    // The offers waiting in the banner, oldest first.
    QList<ReceiveRequest> waitingOffers() const { return m_waiting; }
    // Re-reads the banner's texts (after a change of language).
    void retranslate();

private:
    void reachUser(const ReceiveRequest &request);
    void withdrawn(const ReceiveRequest &request);
    // The top page changed: a waiting offer may open now.
    void pageChanged();
    // Opens the first waiting offer when the user is no longer busy.
    void openWaiting();
    // Whether the user is busy on a page an offer must not interrupt.
    bool busy() const;
    // Whether the receive page on top shows this offer or is waiting to take it.
    bool onReceivePage(const ReceiveRequest &request) const;
    void open(const ReceiveRequest &request, bool acceptAutomatically);
    void view();
    void decline();
    // Drops what was answered or withdrawn meanwhile, then shows the first waiting offer (or hides).
    void refreshBanner();

    QPointer<Router> m_router;
    DesktopTrayService &m_tray;
    QPointer<OfferBanner> m_banner;
    std::function<const AppLocalizations &()> m_texts;
    std::function<bool(const ReceiveRequest &)> m_acceptsAutomatically;
    QList<ReceiveRequest> m_waiting;
    bool m_listening = false;
    bool m_pageCheckScheduled = false;
};

} // namespace wispline
