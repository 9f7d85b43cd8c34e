#include "core/network/protocol/offer_body.h"

#include "core/network/protocol/format_error.h"
#include "core/network/protocol/json_fields.h"

namespace wispline {

OfferBody parseOfferBody(const QByteArray &body, const QString &remoteAddress, qsizetype maxFiles,
                         const Clock &clock)
{
    OfferBody offer;
    Json json;
    try {
        // Ill-formed UTF-8 is refused by the parse as malformed JSON.
        json = json_fields::parse(body);
    } catch (const JsonBudgetExceeded &) {
        // More values than an offer of the most files can hold: too large, whatever it says.
        offer.refusal = OfferBody::Refusal::tooManyFiles;
        return offer;
    }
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
    for (auto it = filesJson->begin(); it != filesJson->end(); ++it) {
        FileInfo file = FileInfo::fromJson(it.value());
        // Checked, then dropped: the list lives as long as the transfer, and the receiving side
        // has no use for the sender's own path or a checksum it does not verify.
        file.filePath.reset();
        file.sha256.reset();
        offer.files.append(std::move(file));
    }
    if (offer.files.isEmpty())
        offer.refusal = OfferBody::Refusal::noFiles;
    if (const auto folders = json.find("emptyFolders"); folders != json.end() && !folders->is_null()) {
        if (!folders->is_array())
            throw FormatError(QStringLiteral("Invalid type for \"emptyFolders\": expected array"));
        if (folders->size() > static_cast<std::size_t>(maxFiles)) {
            offer.refusal = OfferBody::Refusal::tooManyFiles;
            return offer;
        }
        for (const Json &folder : *folders) {
            if (!folder.is_string())
                throw FormatError(QStringLiteral("Invalid type for \"emptyFolders\": expected strings"));
            const QString path = json_fields::toQString(folder.get_ref<const std::string &>());
            checkRelativePath(path);
            offer.emptyFolders.append(path);
        }
    }
    return offer;
}

} // namespace wispline
