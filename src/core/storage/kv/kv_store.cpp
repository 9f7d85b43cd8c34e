/*
 * Keeps a table from lower-cased names to open collections and owns both the open and the closed
 * ones. Opening looks in the table first, creates the directory unless the store is read-only, and
 * records a collection only once its opening has succeeded. Closing moves the objects to a second
 * list instead of destroying them.
 */
#include "core/storage/kv/kv_store.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace wispline {

KvStore::KvStore() = default;

KvStore::KvStore(const QString &directory)
{
    init(directory);
}

KvStore::~KvStore()
{
    closeAll();
}

void KvStore::init(const QString &directory)
{
    QString dir = directory;
    // Stops at a root: "/data//" becomes "/data", but "/" and "C:/" stay whole, since "C:" alone
    // means the current directory of that drive.
    while (dir.size() > 1 && (dir.endsWith(u'/') || dir.endsWith(u'\\'))
           && !dir.endsWith(u":/"_s) && !dir.endsWith(u":\\"_s))
        dir.chop(1);
    m_directory = dir;
}

QString KvStore::directory() const
{
    return m_directory;
}

QCoro::Task<KvCollection *> KvStore::openCollection(QString name)
{
    // Opening runs to completion without suspending, so a second open of the same name, even
    // one started while the first was awaited, finds the first one's collection in the table.
    name = name.toLower();
    if (KvCollection *open = collection(name))
        co_return open;
    if (m_directory.isEmpty())
        throw KvError(u"Cannot open collection \"%1\": the store has no directory."_s.arg(name));
    if (!m_readOnly && !QDir().mkpath(m_directory))
        throw KvError(u"Cannot create the store directory %1."_s.arg(m_directory));
    std::unique_ptr<KvCollection> opened =
        m_readOnly ? KvCollection::openReadOnly(m_directory, name) : KvCollection::open(m_directory, name);
    KvCollection *raw = opened.get();
    // A throw while opening skips this line, so the name stays free for another attempt.
    m_open.emplace(name, std::move(opened));
    co_return raw;
}

KvCollection *KvStore::collection(const QString &name) const
{
    const auto it = m_open.find(name.toLower());
    return it == m_open.end() ? nullptr : it->second.get();
}

bool KvStore::isOpen(const QString &name) const
{
    return collection(name) != nullptr;
}

QCoro::Task<> KvStore::close()
{
    closeAll();
    co_return;
}

void KvStore::closeAll()
{
    for (auto &[name, collection] : m_open) {
        collection->close();
        // Moves only the owning pointer, so raw pointers handed out by openCollection() still
        // point at the object.
        m_closed.push_back(std::move(collection));
    }
    m_open.clear();
}

} // namespace wispline
