#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "core/network/protocol/models.h"

namespace wispline {

// What a person sees of an offer: each sent folder as one entry, by its top folder, and each
// loose file as an entry of its own, in the order they first appear. The pages show these rows;
// the files themselves travel as they are.
struct OfferEntry {
    // The loose file's name, or the top folder's.
    QString name;
    bool isFolder = false;
    // The entry's files: indexes into the offer's files.
    QList<qsizetype> files;
    // Their declared sizes added up.
    qint64 totalSize = 0;
    // The loose file's MIME type; empty for a folder.
    QString fileType;
};

// The entries of an offer's files and empty folders (a folder holding only empty folders is an
// entry with no files). A file's folder is the first element of its relativePath when there are
// two or more; anything else is a loose file.
QList<OfferEntry> offerEntries(const QList<FileInfo> &files, const QStringList &emptyFolders = {});

} // namespace wispline
