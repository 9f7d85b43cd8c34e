// What a browser is served under an open share's token: the page, the share's description, the
// offer of a browser's files (held for the user's answer like any other) and their uploads, and
// the downloads of the files shared with browsers.
#include <QFile>
#include <QLoggingCategory>

#include "core/network/browser/share_page.h"
#include "core/network/http/http_connection.h"
#include "core/network/http/json_error.h"
#include "core/network/protocol/constants.h"
#include "core/network/protocol/file_type.h"
#include "core/network/protocol/format_error.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/transfer/offer_state.h"
#include "core/network/transfer/receive_server.h"
#include "core/security/tls_manager.h"

Q_DECLARE_LOGGING_CATEGORY(lcTransfer)

namespace wispline {

using namespace Qt::StringLiterals;

namespace {
// Bytes read from a shared file and queued for its browser at a time.
constexpr qint64 downloadPieceBytes = 1024 * 1024;
// As the router answers any path it does not know: nothing tells a share's paths apart.
const QByteArray notFoundBody("Not Found");
const QByteArray noBody;
const QByteArray octetStream("application/octet-stream");

// The files a browser offers: {"files":[{"name":..., "size":...}, ...]}, each checked by the
// protocol's own rules for an offered file. Throws FormatError.
QList<FileInfo> readBrowserOffer(const QByteArray &body, qsizetype maxFiles)
{
    const Json document = json_fields::parse(body);
    if (!document.is_object() || !document.contains("files") || !document["files"].is_array())
        throw FormatError(u"Invalid request"_s);
    const Json &list = document["files"];
    if (list.empty())
        throw FormatError(u"No files specified"_s);
    if (static_cast<qsizetype>(list.size()) > maxFiles)
        throw FormatError(u"Request too large"_s);
    QList<FileInfo> files;
    files.reserve(static_cast<qsizetype>(list.size()));
    for (const Json &entry : list) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("size")
            || !entry["size"].is_number_integer())
            throw FormatError(u"Invalid request"_s);
        const QString name = QString::fromStdString(entry["name"].get<std::string>());
        Json info = Json::object();
        info["id"] = "f" + std::to_string(files.size());
        info["fileName"] = entry["name"];
        info["fileSize"] = entry["size"];
        // By the name alone, as for the files this device sends.
        info["fileType"] = mimeTypeForFileName(name).toStdString();
        files.append(FileInfo::fromJson(info));
    }
    return files;
}
} // namespace

QCoro::Task<> ReceiveServer::handleShare(http::HttpRequest &request, BrowserShares::Match share)
{
    // Ending the share cuts this request; no connection of a share outlives the request it
    // served, so none is left open once the share ends.
    m_shares.track(share.token, &request);
    request.closeAfterAnswer();
    const QByteArray &method = request.head().method;
    const QString &rest = share.rest;
    share_page::Fields fields = share_page::securityFields();
    if (method == "GET" && rest == u"/"_s && request.head().path().endsWith('/') == false) {
        // "/<token>": the page's own links are relative to "/<token>/".
        fields.append({"Location", request.head().path() + '/'});
        co_await request.respond(308, noBody, noBody, fields);
        co_return;
    }
    if (method == "GET") {
        if (const auto page = share_page::resource(rest)) {
            if (rest == u"/"_s)
                m_shares.noteVisitor(share.token, request.remoteAddress());
            co_await request.respond(200, page->body, page->contentType, fields);
            co_return;
        }
    }
    if (method == "GET" && rest == u"/info"_s) {
        Json info = Json::object();
        info["kind"] = share.kind == ShareKind::receive ? "receive" : "send";
        info["device"] = m_self ? m_self->alias.toStdString() : std::string();
        // The page shows it so that a careful visitor can compare it with the one the app shows.
        info["fingerprint"] = m_tlsManager.fingerprint().value_or(QString()).toStdString();
        Json list = Json::array();
        for (const SharedFile &f : m_shares.files(share.token))
            list.push_back(Json{{"name", f.name.toStdString()}, {"size", f.size}});
        info["files"] = std::move(list);
        const QByteArray answer = json_fields::dump(info);
        co_await request.respondJson(200, answer, fields);
        co_return;
    }
    if (share.kind == ShareKind::send && method == "GET" && rest.startsWith(u"/files/"_s)) {
        const QString index = rest.mid(7);
        co_await handleShareDownload(request, share.token, index);
        co_return;
    }
    if (share.kind == ShareKind::receive && method == "POST" && rest == u"/offer"_s) {
        const QString address = request.remoteAddress();
        co_await handleShareOffer(request, address);
        co_return;
    }
    if (share.kind == ShareKind::receive && method == "POST" && rest.startsWith(u"/upload/"_s)) {
        const QString fileId = rest.mid(8);
        std::optional<QString> sessionId;
        if (const auto header = request.head().field(ProtocolConstants::headerSessionId().toLatin1()))
            sessionId = QString::fromUtf8(*header);
        co_await handleUpload(request, fileId, sessionId, true);
        co_return;
    }
    co_await request.respond(404, notFoundBody, noBody);
}

QCoro::Task<> ReceiveServer::handleShareOffer(http::HttpRequest &request, QString remoteAddress)
{
    // The same caps as an offer from a device: per address, overall and in session places.
    QPointer<ReceiveServer> self(this);
    reapEndedSessions();
    if (const auto refusal = offerRefusal(remoteAddress)) {
        co_await request.respondJson(refusal->first, refusal->second);
        co_return;
    }
    const std::shared_ptr<OfferState> offer = newPendingOffer(request, remoteAddress);

    std::optional<QString> refusal;
    int refusalStatus = 400;
    QList<FileInfo> files;
    request.setBodyDeadline(offerBodyDeadline);
    try {
        const QByteArray body = co_await request.readAll(maxOfferBodyBytes);
        files = readBrowserOffer(body, maxOfferedFiles);
    } catch (const http::BodyTooLarge &) {
        refusal = u"Request too large"_s;
        refusalStatus = 413;
    } catch (const FormatError &e) {
        refusal = QString::fromUtf8(e.what());
        refusalStatus = refusal == u"Request too large"_s ? 413 : 400;
    } catch (...) {
        if (self)
            m_pendingOffers.removeOne(offer);
        throw;
    }
    if (!self)
        co_return;
    if (refusal) {
        m_pendingOffers.removeOne(offer);
        const QByteArray answer = http::jsonErrorBody(*refusal);
        co_await request.respondJson(refusalStatus, answer);
        co_return;
    }
    offer->files = files;
    // The token stands in for the PIN: only whoever was shown it can offer.
    offer->pinRequired = false;
    ReceiveRequest raised(offer);
    raised.sender.alias = remoteAddress;
    raised.sender.deviceType = DeviceType::web;
    raised.sender.address = remoteAddress;
    raised.files = files;
    raised.fromBrowser = true;
    co_await holdOffer(request, offer, raised);
}

QCoro::Task<> ReceiveServer::handleShareDownload(http::HttpRequest &request, QString token, QString index)
{
    const QList<SharedFile> files = m_shares.files(token);
    bool isNumber = false;
    const qsizetype at = index.toLongLong(&isNumber);
    QFile file;
    if (isNumber && at >= 0 && at < files.size())
        file.setFileName(files.at(at).path);
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) {
        co_await request.respond(404, notFoundBody, noBody);
        co_return;
    }
    QPointer<ReceiveServer> self(this);
    // The size now is what the answer promises; a file that shrinks meanwhile cuts the answer.
    const qint64 size = file.size();
    share_page::Fields fields = share_page::securityFields();
    fields.append({"Content-Disposition", share_page::contentDisposition(files.at(at).name)});
    const bool started = co_await request.respondHead(200, size, octetStream, fields);
    if (!started)
        co_return;
    qint64 sent = 0;
    while (sent < size) {
        const QByteArray piece = file.read(std::min(downloadPieceBytes, size - sent));
        if (piece.isEmpty()) {
            qCDebug(lcTransfer) << "a shared file could not be read to its end";
            request.abort();
            co_return;
        }
        sent += piece.size();
        const bool written = co_await request.writeBody(piece);
        if (!written || !self)
            co_return;
    }
}

} // namespace wispline
