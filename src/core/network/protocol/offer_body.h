#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/network/protocol/models.h"
#include "core/utils/clock.h"

namespace wispline {

// What an offer body says, taken apart the way the receiving side reads it.
struct OfferBody {
    // A well-formed body the receiver still refuses; `sender` and `files` are then incomplete.
    enum class Refusal {
        none,
        missingSenderOrFiles, // 400 "Invalid request"
        tooManyFiles,         // 413 "Request too large"; also more JSON values than such an offer holds
        noFiles,              // 400 "No files specified"
    };

    Refusal refusal = Refusal::none;
    DeviceInfo sender;
    // In the order of the "files" object; member names are ignored. Only what the receiving side
    // uses is kept (no `filePath`, no `sha256`).
    QList<FileInfo> files;
    // The empty folders of sent folders, as relative paths (bounded, not yet cleaned).
    QStringList emptyFolders;
};

// Reads an offer body (already limited in size by the caller) within the parse budget of
// json_fields::parse, so any body costs a bounded amount of memory. Throws FormatError for text
// that is not UTF-8, malformed JSON, a value of the wrong type and any record that fails its
// checks; the refusals that have their own answer come back in `refusal`.
OfferBody parseOfferBody(const QByteArray &body, const QString &remoteAddress, qsizetype maxFiles,
                         const Clock &clock = Clock::system());

} // namespace wispline
