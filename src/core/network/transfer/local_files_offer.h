#pragma once

#include <atomic>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/network/protocol/models.h"

namespace wispline {

// What paths on this computer offer: loose files, and folders with everything below them.
struct LocalOffer {
    // Each with a fresh random id, its name, size, type, modification time and absolute path; a
    // file of a folder also with its path below the folder's parent ("Holiday/day1/img.jpg").
    QList<FileInfo> files;
    // Folders with nothing to send inside, as relative paths like the files'.
    QStringList emptyFolders;
    // Symbolic links met inside folders: never followed, so a folder cannot pull in what lies
    // outside it (or itself, round and round).
    QStringList skippedLinks;
};

// The offer of `paths` (files or folders), in their order. Two
// folders of one name, or a folder named like a loose file, travel under distinct top names
// (distinctTopNames). None when a path, or anything inside a folder, cannot be read; `unreadable`
// then names it, before anything is offered. None too, `unreadable` untouched, once `stop` is
// raised (the walk may run on a worker thread for a page that has gone).
std::optional<LocalOffer> offerLocalPaths(const QStringList &paths, QString *unreadable,
                                          const std::atomic<bool> *stop = nullptr);

// A fresh file id: letters and digits only, so always a valid id on the wire.
QString newFileId();

} // namespace wispline
