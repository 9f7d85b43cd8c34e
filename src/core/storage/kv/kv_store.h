#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "core/storage/kv/kv_collection.h"

namespace wispline {

// The embedded key-value store: a directory of collections. Start-up initialises it and opens
// "settings"; repositories look the collection up with collection(); shutdown closes it.
class KvStore {
public:
    KvStore();
    explicit KvStore(const QString &directory);
    // Closes every open collection.
    ~KvStore();
    KvStore(const KvStore &) = delete;
    KvStore &operator=(const KvStore &) = delete;

    // Sets the store directory; a trailing separator is removed. The directory (with its missing
    // parents) is created when a collection is first opened.
    void init(const QString &directory);
    QString directory() const;
    // Read-only: collections open with KvCollection::openReadOnly and the directory is never
    // created, for a process beside the one that holds the store. Set before the first open.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }

    // Yields the open collection `name` (lower-cased), opening it when needed; the one already
    // open under that name otherwise, so that concurrent opens of one name share one opening.
    // Throws KvError when the store has no directory, the directory cannot be created, or the
    // collection cannot be opened (see KvCollection::open), for example because another process
    // holds it.
    QCoro::Task<KvCollection *> openCollection(QString name);
    // The open collection `name` (lower-cased), or nullptr.
    KvCollection *collection(const QString &name) const;
    bool isOpen(const QString &name) const;

    // Closes every open collection. Their objects stay valid (and closed) until the store is
    // destroyed.
    QCoro::Task<> close();
    // The synchronous form of close().
    void closeAll();

private:
    QString m_directory;
    bool m_readOnly = false;
    std::map<QString, std::unique_ptr<KvCollection>> m_open;
    std::vector<std::unique_ptr<KvCollection>> m_closed;
};

} // namespace wispline
