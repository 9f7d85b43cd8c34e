#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

#include "core/network/receive_request.h"

namespace wispline {

class AppLocalizations;
class DesktopTrayService;
class Router;
class TransferService;

// Opens the receive page for each incoming offer, unless an offer, a transfer or its result is on
// screen already (the open receive page takes the offer itself; nothing is interrupted). Dropping
// an offer here does not answer it. An offer that arrives while the window is hidden in the tray
// or minimised also brings the window back and shows a tray message, so the sender does not wait
// for an answer nobody can see.
class ReceiveRequestHandler final : public QObject {
    Q_OBJECT
public:
    ReceiveRequestHandler(Router &router, DesktopTrayService &tray,
                          std::function<const AppLocalizations &()> texts, QObject *parent = nullptr);

    // Starts following the offers (the shell does so after its first frame; earlier offers are
    // not replayed).
    void listen(TransferService &transfer);
    bool isListening() const { return m_listening; }

    void handle(const ReceiveRequest &request);

private:
    void reachUser(const ReceiveRequest &request);

    QPointer<Router> m_router;
    DesktopTrayService &m_tray;
    std::function<const AppLocalizations &()> m_texts;
    bool m_listening = false;
};

} // namespace wispline
