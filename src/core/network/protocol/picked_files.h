#pragma once

#include <QList>
#include <QString>

#include "core/network/protocol/models.h"

namespace wispline {

// A file the user chose (in the file dialog or by dropping it on the page): its name, its size in
// bytes and where it is on this device. An empty path means the file cannot be read; it is skipped.
struct PickedFile {
    QString name;
    qint64 size = 0;
    QString path;
};

// How the file picker turns chosen files into the FileInfo records of an offer.
class PickedFiles {
public:
    // The room left for the name in an id, so that "-<index>-<time>" always fits within
    // FileInfo::maxIdLength: an index below 10^7 and a 13-digit time take at most 22 characters.
    static constexpr qsizetype maxIdNameLength = FileInfo::maxIdLength - 32;

    // The MIME type the page offers for a name, by its extension in lower case (a fixed table);
    // no extension, a name ending in ".", or an extension outside the table: application/octet-stream.
    static QString inferMimeType(const QString &fileName);

    // The id of the file at `index` of one pick made at `timeMs` (milliseconds since the epoch):
    // the name with every UTF-16 unit outside [a-zA-Z0-9._-] replaced by "_", then "-index-time".
    // A name longer than maxIdNameLength is cut there, since receivers refuse longer ids.
    static QString fileId(const QString &fileName, qsizetype index, qint64 timeMs);

    // The records of one pick, in order; files without a path are dropped before counting indexes.
    static QList<FileInfo> toFileInfos(const QList<PickedFile> &picked, qint64 timeMs);
};

} // namespace wispline
