#include "core/storage/kv/kv_collection.h"

using namespace Qt::Literals::StringLiterals;

namespace wispline {
// Placeholder while the collection is being written.
class KvCollection::Private {};
QString KvCollection::dataExtension() { return u".wkv"_s; }
QString KvCollection::compactionExtension() { return u".wkvc"_s; }
QString KvCollection::lockExtension() { return u".lock"_s; }
std::unique_ptr<KvCollection> KvCollection::open(const QString &, const QString &)
{
    throw KvError(u"not implemented"_s);
}
KvCollection::KvCollection(std::unique_ptr<Private> p) : d(std::move(p)) {}
KvCollection::~KvCollection() = default;
QString KvCollection::name() const { return {}; }
QString KvCollection::path() const { return {}; }
bool KvCollection::isOpen() const { return false; }
KvValue KvCollection::get(const QString &, const KvValue &defaultValue) const { return defaultValue; }
bool KvCollection::containsKey(const QString &) const { return false; }
QStringList KvCollection::keys() const { return {}; }
qsizetype KvCollection::length() const { return 0; }
bool KvCollection::put(const QString &, const KvValue &) { return false; }
bool KvCollection::remove(const QString &) { return false; }
qsizetype KvCollection::deadEntries() const { return 0; }
bool KvCollection::compact() { return false; }
void KvCollection::close() {}
} // namespace wispline
