#include "core/storage/kv/kv_store.h"

namespace wispline {
// Placeholder while the store is being written.
KvStore::KvStore() = default;
KvStore::KvStore(const QString &directory) { init(directory); }
KvStore::~KvStore() { closeAll(); }
void KvStore::init(const QString &directory) { m_directory = directory; }
QString KvStore::directory() const { return m_directory; }
QCoro::Task<KvCollection *> KvStore::openCollection(QString name)
{
    co_return collection(name);
}
KvCollection *KvStore::collection(const QString &name) const
{
    auto it = m_open.find(name.toLower());
    return it == m_open.end() ? nullptr : it->second.get();
}
bool KvStore::isOpen(const QString &name) const { return collection(name) != nullptr; }
QCoro::Task<> KvStore::close()
{
    closeAll();
    co_return;
}
void KvStore::closeAll() {}
} // namespace wispline
