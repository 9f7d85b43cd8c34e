#include "core/storage/kept_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "core/storage/kept_parts.h"
#include "core/utils/content_digest.h"

namespace wispline {

namespace {
// A line per file of an offer (at most a few tens of thousands of files) stays well below this;
// a larger file is not ours.
constexpr qint64 maxRecordBytes = 32LL * 1024 * 1024;

qint64 msSinceEpoch(TimePoint t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

QByteArray entryLine(const KeptFolders::Entry &e)
{
    const QJsonObject line{{QStringLiteral("path"), e.path},
                           {QStringLiteral("size"), e.size},
                           {QStringLiteral("modified"), e.modified},
                           {QStringLiteral("saved"), e.saved}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
}

// The header line of a record, or none when it is not one.
std::optional<QJsonObject> readHeader(QFile &f)
{
    if (f.size() > maxRecordBytes || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument header = QJsonDocument::fromJson(f.readLine());
    if (!header.isObject())
        return std::nullopt;
    return header.object();
}

qint64 birthOf(const QFileInfo &folder)
{
    const QDateTime born = folder.birthTime();
    return born.isValid() ? born.toMSecsSinceEpoch() : 0;
}
} // namespace

KeptFolders::KeptFolders(QString directory, const Clock &clock)
    : m_directory(std::move(directory))
    , m_clock(&clock)
{
}

QString KeptFolders::idOf(const Key &key)
{
    ContentDigest digest;
    digest.add("folder\n" + key.senderFingerprint.toUtf8() + '\n' + key.top.toUtf8());
    return QString::fromLatin1(digest.result().toHex());
}

QString KeptFolders::recordPath(const QString &id) const
{
    return m_directory + u'/' + id + ending;
}

std::optional<KeptFolders::Record> KeptFolders::find(const Key &key) const
{
    QFile f(recordPath(idOf(key)));
    if (QFileInfo(f.fileName()).isSymLink())
        return std::nullopt;
    const std::optional<QJsonObject> header = readHeader(f);
    if (!header || header->value(u"fingerprint").toString() != key.senderFingerprint
        || header->value(u"top").toString() != key.top)
        return std::nullopt;
    Record record;
    record.folder = header->value(u"folder").toString();
    record.born = header->value(u"born").toInteger(0);
    if (record.folder.isEmpty())
        return std::nullopt;
    while (!f.atEnd()) {
        const QJsonDocument line = QJsonDocument::fromJson(f.readLine());
        if (!line.isObject())
            continue; // a line cut by a crash
        const QJsonObject o = line.object();
        Entry e{o.value(u"path").toString(), o.value(u"size").toInteger(-1), o.value(u"modified").toInteger(0),
                o.value(u"saved").toString()};
        if (!e.path.isEmpty() && !e.saved.isEmpty() && e.size >= 0)
            record.whole.insert(e.path, e);
    }
    return record;
}

bool KeptFolders::begin(const Key &key, const QString &folder, const QList<Entry> &whole)
{
    if (!QDir().mkpath(m_directory))
        return false;
    QFile::setPermissions(m_directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile f(recordPath(idOf(key)));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QJsonObject header{{QStringLiteral("fingerprint"), key.senderFingerprint},
                             {QStringLiteral("top"), key.top},
                             {QStringLiteral("folder"), folder},
                             {QStringLiteral("born"), birthOf(QFileInfo(folder))},
                             {QStringLiteral("kept"), msSinceEpoch(m_clock->now())}};
    f.write(QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n');
    for (const Entry &e : whole)
        f.write(entryLine(e));
    return f.commit();
}

bool KeptFolders::stillThere(const Record &record)
{
    const QFileInfo folder(record.folder);
    if (!folder.isDir() || folder.isSymLink())
        return false;
    const qint64 born = birthOf(folder);
    return record.born == 0 || born == 0 || born == record.born;
}

void KeptFolders::add(const Key &key, const Entry &entry)
{
    QFile f(recordPath(idOf(key)));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        f.write(entryLine(entry));
}

void KeptFolders::forget(const Key &key)
{
    QFile::remove(recordPath(idOf(key)));
}

int KeptFolders::sweep(const QSet<QString> &inUse, bool all)
{
    const QDir dir(m_directory);
    if (!dir.exists())
        return 0;
    const qint64 now = msSinceEpoch(m_clock->now());
    const qint64 oldest = now - std::chrono::duration_cast<std::chrono::milliseconds>(KeptParts::maxAge).count();
    int removed = 0;
    const QFileInfoList records = dir.entryInfoList({u'*' + ending}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : records) {
        if (inUse.contains(entry.completeBaseName()))
            continue;
        QFile f(entry.filePath());
        const std::optional<QJsonObject> header = entry.isSymLink() ? std::nullopt : readHeader(f);
        f.close();
        const qint64 kept = header ? header->value(u"kept").toInteger(0) : 0;
        // A time in the future (a clock set back) counts as old too.
        if (all || !header || kept < oldest || kept > now + 60'000) {
            QFile::remove(entry.filePath());
            ++removed;
        }
    }
    return removed;
}

} // namespace wispline
