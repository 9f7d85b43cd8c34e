#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/network/protocol/models.h"

namespace wispline {

// The files of an offer built from paths on this computer: each with a fresh random id, its
// name, size and type, and its absolute path for the upload. None when a path is not a readable
// file; `unreadable` then names it.
std::optional<QList<FileInfo>> offerLocalFiles(const QStringList &paths, QString *unreadable);

// A fresh file id: letters and digits only, so always a valid id on the wire.
QString newFileId();

} // namespace wispline
