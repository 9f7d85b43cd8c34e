#pragma once

#include <QString>

namespace wispline {

// The MIME type offered for a local file, decided by its name's extension alone: the content is
// never read, so a file's bytes cannot move it to another folder on the receiver. An unknown
// extension, or a type peers would refuse, gives "application/octet-stream".
QString mimeTypeForFileName(const QString &fileName);

// Whether a MIME type is of a family receivers accept in an offer (image, video, audio, text,
// application, font).
bool isOfferableType(const QString &type);

// The type a folder is shown and recorded with ("inode/directory", as desktops name it): never
// offered on the wire, only the record of a received folder carries it.
inline QString folderMimeType() { return QStringLiteral("inode/directory"); }

} // namespace wispline
