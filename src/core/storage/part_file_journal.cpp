/*
 * Keeps a list of file paths as one stored value that is rewritten whole on each change. add() and
 * remove() read it afresh through paths(), edit it and pass it to store(), so no second copy in
 * memory can go stale.
 */
#include "core/storage/part_file_journal.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "core/storage/file_save_service.h"
#include "core/storage/kv/kv_collection.h"
#include "core/storage/kv/kv_log.h"

namespace wispline {

QString PartFileJournal::storageKey() { return QStringLiteral("incoming_part_files"); }

PartFileJournal::PartFileJournal(KvCollection &settings) : m_settings(&settings) {}

QStringList PartFileJournal::paths() const
{
    const KvValue stored = m_settings->get(storageKey(), KvList());
    QStringList out;
    if (!stored.isList())
        return out;
    for (const KvValue &element : stored.toList()) {
        if (out.size() >= maxEntries)
            break;
        // Skipped elements do not count towards the limit, which applies to accepted paths.
        if (element.isString() && !element.toString().isEmpty())
            out.append(element.toString());
    }
    return out;
}

bool PartFileJournal::add(const QString &partPath)
{
    QStringList all = paths();
    if (all.contains(partPath))
        return true;
    all.append(partPath);
    return store(all);
}

void PartFileJournal::remove(const QString &partPath)
{
    QStringList all = paths();
    if (all.removeAll(partPath) == 0)
        return;
    if (!store(all))
        qCWarning(lcKvStorage, "无法更新临时文件记录: %s", qUtf8Printable(partPath));
}

// Must run before this run's first add(): it cannot tell a leftover from a file still being
// written.
int PartFileJournal::removeLeftovers()
{
    if (!m_settings->containsKey(storageKey()))
        return 0;
    const QStringList all = paths();
    int removed = 0;
    const QString suffix = QLatin1String(FileSaveService::partSuffix);
    for (const QString &path : all) {
        const QFileInfo info(path);
        // Only what we would have created: a plain file with our temporary ending, never a link.
        if (!path.endsWith(suffix) || info.isSymLink() || !info.isFile())
            continue;
        if (QFile::remove(path))
            ++removed;
        else
            qCWarning(lcKvStorage, "无法删除遗留的临时文件: %s", qUtf8Printable(path));
    }
    // Also forgets paths that were skipped or could not be deleted; they are not tried again.
    store({});
    return removed;
}

bool PartFileJournal::store(const QStringList &paths)
{
    // An empty list is kept as an absent key, which lets removeLeftovers() return early.
    if (paths.isEmpty())
        return m_settings->remove(storageKey());
    KvList list;
    list.reserve(paths.size());
    for (const QString &p : paths)
        list.append(KvValue(p));
    return m_settings->put(storageKey(), list);
}

} // namespace wispline
