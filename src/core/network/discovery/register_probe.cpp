#include "core/network/discovery/register_probe.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorosignal.h>

#include "core/network/protocol/constants.h"
#include "core/network/transfer/peer_pin.h"

namespace wispline {

QCoro::Task<std::optional<ProbeAnswer>> probeRegisterOverHttps(QString address, quint16 port,
                                                               RegisterProbeLimits limits)
{
    const ProbeOutcome outcome = co_await probeRegisterWithReason(std::move(address), port, limits);
    co_return outcome.answer;
}

QCoro::Task<ProbeOutcome> probeRegisterWithReason(QString address, quint16 port, RegisterProbeLimits limits)
{
    auto *manager = new QNetworkAccessManager();
    manager->setProxy(QNetworkProxy::NoProxy);
    manager->setAutoDeleteReplies(false);

    QNetworkRequest request(peerUrl(address, port, ProtocolConstants::registerPath()));
    request.setSslConfiguration(pinnedClientConfiguration(request.sslConfiguration()));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QPointer<QNetworkReply> reply = manager->get(request);

    // Any certificate is accepted and its fingerprint kept: the caller compares it with the one
    // the peer states.
    PeerPin pin = PeerPin::learning();
    bool givenUp = false; // timed out or oversized: no answer whatever arrived
    ProbeFailure failure = ProbeFailure::noAnswer;
    // On the heap: the coroutine may end inside this timer's own timeout signal.
    auto *deadline = new QTimer();
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::PreciseTimer); // a coarse timer may end a probe up to 5 % early
    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(deadline, &QTimer::timeout, reply, [&givenUp, &failure, reply]() {
        givenUp = true;
        failure = ProbeFailure::noAnswer;
        reply->abort();
    });
    // Every peer certificate is self-signed, so this runs on every handshake: remember what
    // was presented and let the handshake go on; the caller decides about the fingerprint.
    connections << QObject::connect(
        reply, &QNetworkReply::sslErrors, reply, [&pin, reply](const QList<QSslError> &errors) {
            QSslCertificate presented = reply->sslConfiguration().peerCertificate();
            if (presented.isNull() && !errors.isEmpty())
                presented = errors.first().certificate();
            if (pin.accept(presented))
                reply->ignoreSslErrors();
        });
    connections << QObject::connect(reply, &QNetworkReply::encrypted, deadline,
                                    [deadline, &limits]() { deadline->start(limits.answerTimeout); });
    connections << QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                                    [&givenUp, &failure, reply, &limits](qint64 received, qint64 total) {
                                        if (received > limits.maxBodyBytes || total > limits.maxBodyBytes) {
                                            givenUp = true;
                                            failure = ProbeFailure::oversized;
                                            reply->abort();
                                        }
                                    });
    deadline->start(limits.connectTimeout);

    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    deadline->stop();
    deadline->deleteLater();
    for (const auto &c : std::as_const(connections))
        QObject::disconnect(c);

    ProbeOutcome outcome;
    outcome.failure = failure;
    if (reply && !givenUp) {
        // An HTTP error status is an answer too; the caller keeps only 200.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            outcome.answer = ProbeAnswer{status.toInt(), reply->readAll(), pin.presented()};
            outcome.failure = ProbeFailure::none;
        } else {
            switch (reply->error()) {
            case QNetworkReply::ConnectionRefusedError:
                outcome.failure = ProbeFailure::refused;
                break;
            case QNetworkReply::SslHandshakeFailedError:
            case QNetworkReply::RemoteHostClosedError:
            case QNetworkReply::ProtocolFailure:
            case QNetworkReply::UnknownNetworkError:
                // Reached, but the far end does not speak TLS the way a peer does.
                outcome.failure = ProbeFailure::notTls;
                break;
            default:
                outcome.failure = ProbeFailure::noAnswer;
                break;
            }
        }
    }
    if (reply) {
        reply->abort();
        reply->deleteLater();
    }
    // Deleted later: this coroutine may be running inside the reply's own finished signal.
    manager->deleteLater();
    co_return outcome;
}

} // namespace wispline
