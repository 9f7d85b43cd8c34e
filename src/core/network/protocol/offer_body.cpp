#include "core/network/protocol/offer_body.h"

#include "core/network/protocol/format_error.h"
#include "core/network/protocol/json_fields.h"
#include "core/utils/crypto_util.h"

namespace wispline {

OfferBody parseOfferBody(const QByteArray &body, const QString &remoteAddress, qsizetype maxFiles,
                         const Clock &clock)
{
    OfferBody offer;
    QString text;
    if (!decodeUtf8Strict(body, &text))
        throw FormatError(QStringLiteral("Offer is not UTF-8"));
    const Json json = json_fields::parse(body);
    json_fields::requireObject(json, "offer");
    const Json *senderJson = json_fields::object(json, "sender");
    const Json *filesJson = json_fields::object(json, "files");
    if (!senderJson || !filesJson) {
        offer.refusal = OfferBody::Refusal::missingSenderOrFiles;
        return offer;
    }
    // Counted before any file is read, so a huge list costs no work.
    if (filesJson->size() > static_cast<std::size_t>(maxFiles)) {
        offer.refusal = OfferBody::Refusal::tooManyFiles;
        return offer;
    }
    offer.sender = DeviceInfo::fromJson(*senderJson, remoteAddress, clock);
    offer.files.reserve(static_cast<qsizetype>(filesJson->size()));
    // Member names are ignored: each file's own "id" counts, in the object's order.
    for (auto it = filesJson->begin(); it != filesJson->end(); ++it)
        offer.files.append(FileInfo::fromJson(it.value()));
    if (offer.files.isEmpty())
        offer.refusal = OfferBody::Refusal::noFiles;
    return offer;
}

} // namespace wispline
