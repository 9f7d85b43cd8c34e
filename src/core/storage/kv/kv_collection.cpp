#include "core/storage/kv/kv_collection.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include <QDir>
#include <QFile>

#include "core/storage/kv/kv_frame.h"
#include "core/storage/kv/kv_lock_file.h"
#include "core/storage/kv/kv_log.h"

using namespace Qt::Literals::StringLiterals;

namespace wispline {

Q_LOGGING_CATEGORY(lcKvStorage, "wispline.storage")

namespace {

// Compaction rewrites the file when more than this many frames are dead...
constexpr qsizetype kCompactionDeadEntries = 60;
// ...and the dead frames exceed this share of the live keys.
constexpr double kCompactionRatio = 0.15;
// Compaction copies frames through a buffer of this size.
constexpr qsizetype kCompactionBlockSize = 64000;

struct Entry {
    KvValue value;
    qint64 offset = -1; // -1 until the frame is on disk
    quint32 length = 0;
};

bool renameReplacing(const QString &from, const QString &to)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), ec);
    if (!ec)
        return true;
    // Where rename cannot replace, remove first: a crash in between leaves only the compaction
    // file, which the next open restores.
    QFile::remove(to);
    return QFile::rename(from, to);
}

// Writes `bytes` to the first free name among "<file>.damaged", "<file>.damaged.1", ... with
// the permissions of `original`. An existing copy is never replaced: the first damage seen is
// often the one worth looking at. Returns the copy's path, or empty.
QString keepDamagedCopy(const QFile &original, const QByteArray &bytes)
{
    const QString base = original.fileName() + KvCollection::damagedExtension();
    for (int i = 0; i < KvCollection::maxDamagedCopies; ++i) {
        const QString path = i == 0 ? base : u"%1.%2"_s.arg(base).arg(i);
        if (QFile::exists(path))
            continue;
        QFile copy(path);
        if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, original.permissions())) {
            qCWarning(lcKvStorage).noquote() << u"Cannot create %1: %2"_s.arg(path, copy.errorString());
            return {};
        }
        if (copy.write(bytes) != bytes.size() || !copy.flush()) {
            qCWarning(lcKvStorage).noquote() << u"Cannot write %1: %2"_s.arg(path, copy.errorString());
            copy.close();
            copy.remove();
            return {};
        }
        return path;
    }
    qCWarning(lcKvStorage).noquote()
        << u"%1 copies of damaged files are kept already; no further copy of %2 is made."_s
               .arg(KvCollection::maxDamagedCopies)
               .arg(original.fileName());
    return {};
}

} // namespace

class KvCollection::Private {
public:
    QString name;
    QString dataPath;
    QString compactionPath;
    QFile file;
    std::unique_ptr<KvLockFile> lock;
    std::unordered_map<KvKey, Entry> entries;
    qsizetype dead = 0;
    quint32 maxIntKey = 0; // the largest integer key seen
    qint64 writePos = 0;
    bool open = false;
    bool readOnly = false;
    bool recovered = false;  // the open found damaged bytes
    QString damagedCopy;     // where the open kept the damaged file
    // Damaged bytes stay in the file until a copy of them is kept, so no compaction may drop them.
    bool keepsUncopiedDamage = false;

    void apply(KvFrame &&frame)
    {
        if (frame.isDeletion()) {
            if (entries.erase(frame.key) > 0)
                ++dead;
            return;
        }
        if (const auto *i = std::get_if<quint32>(&frame.key))
            maxIntKey = std::max(maxIntKey, *i);
        auto [it, inserted] = entries.insert_or_assign(
            frame.key, Entry{std::move(*frame.value), frame.offset, frame.length});
        if (!inserted)
            ++dead;
    }

    // Writes `frame` at the write position; on failure drops any partial bytes so that the next
    // frame starts where this one should have.
    bool append(const QByteArray &frame, QString *error)
    {
        if (file.seek(writePos) && file.write(frame) == frame.size()) {
            writePos += frame.size();
            return true;
        }
        *error = file.errorString();
        file.unsetError();
        file.resize(writePos);
        file.unsetError();
        file.seek(writePos);
        return false;
    }

    bool needsCompaction() const
    {
        if (keepsUncopiedDamage || dead <= kCompactionDeadEntries)
            return false;
        return entries.empty() || double(dead) / double(entries.size()) > kCompactionRatio;
    }

    std::vector<std::pair<const KvKey *, Entry *>> byOffset()
    {
        std::vector<std::pair<const KvKey *, Entry *>> out;
        out.reserve(entries.size());
        for (auto &[key, entry] : entries)
            out.emplace_back(&key, &entry);
        std::sort(out.begin(), out.end(),
                  [](const auto &a, const auto &b) { return a.second->offset < b.second->offset; });
        return out;
    }

    bool compact();
    void recoverFromDamage(const QByteArray &original, qsizetype damagedBytes, int framesAfterDamage);
    void restoreAfterFailedWrite(const KvKey &key, std::optional<Entry> previous);
};

bool KvCollection::Private::compact()
{
    const auto ordered = byOffset();
    QFile out(compactionPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcKvStorage).noquote() << u"Could not compact box: %1"_s.arg(out.errorString());
        return false;
    }
    auto abandon = [&](const QString &message) {
        qCWarning(lcKvStorage).noquote() << message;
        out.close();
        out.remove();
        file.unsetError();
        return false;
    };

    // Each live frame is copied unchanged, checksum included, in file order.
    QByteArray block;
    block.reserve(kCompactionBlockSize);
    auto flushBlock = [&] {
        const bool ok = out.write(block) == block.size();
        block.clear();
        return ok;
    };
    for (const auto &[key, entry] : ordered) {
        if (!file.seek(entry->offset))
            return abandon(u"Could not compact box: Unexpected EOF."_s);
        qint64 left = entry->length;
        while (left > 0) {
            const qint64 chunk = std::min<qint64>(left, kCompactionBlockSize - block.size());
            const QByteArray bytes = file.read(chunk);
            if (bytes.size() != chunk)
                return abandon(u"Could not compact box: Unexpected EOF."_s);
            block.append(bytes);
            left -= chunk;
            if (block.size() == kCompactionBlockSize && !flushBlock())
                return abandon(u"Could not compact box: %1"_s.arg(out.errorString()));
        }
    }
    if (!flushBlock() || !out.flush())
        return abandon(u"Could not compact box: %1"_s.arg(out.errorString()));
    out.close();

    file.close();
    const bool renamed = renameReplacing(compactionPath, dataPath);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        qCWarning(lcKvStorage).noquote()
            << u"Cannot reopen %1 after compaction: %2"_s.arg(dataPath, file.errorString());
        open = false;
        lock.reset();
        return false;
    }
    if (!renamed) {
        QFile::remove(compactionPath);
        qCWarning(lcKvStorage).noquote()
            << u"Could not compact box: cannot rename %1 to %2"_s.arg(compactionPath, dataPath);
        return false;
    }
    qint64 offset = 0;
    for (const auto &[key, entry] : ordered) {
        entry->offset = offset;
        offset += entry->length;
    }
    writePos = offset;
    dead = 0;
    return true;
}

// The frames read around the damage are in memory already; what is left is the file.
void KvCollection::Private::recoverFromDamage(const QByteArray &original, qsizetype damagedBytes,
                                              int framesAfterDamage)
{
    recovered = true;
    qCWarning(lcKvStorage, "Recovering corrupted box.");
    damagedCopy = keepDamagedCopy(file, original);
    if (damagedCopy.isEmpty()) {
        // New frames go after everything; the next open reads past the damage again and retries.
        keepsUncopiedDamage = true;
        qCWarning(lcKvStorage).noquote()
            << u"%1: skipped %2 damaged bytes and kept %3 frames after them; without a copy of the "
               "original the file is left as it is."_s.arg(dataPath)
                   .arg(damagedBytes)
                   .arg(framesAfterDamage);
        return;
    }
    qCWarning(lcKvStorage).noquote()
        << u"%1: skipped %2 damaged bytes and kept %3 frames after them; the original is kept as %4."_s
               .arg(dataPath)
               .arg(damagedBytes)
               .arg(framesAfterDamage)
               .arg(damagedCopy);
    // Rewritten with the frames that were read, so that the next open finds a clean file. When
    // this fails the damage stays behind the frames that follow, and the next open tries again.
    compact();
}

void KvCollection::Private::restoreAfterFailedWrite(const KvKey &key, std::optional<Entry> previous)
{
    if (previous) {
        entries.insert_or_assign(key, std::move(*previous));
        --dead;
    } else {
        entries.erase(key);
    }
}

QString KvCollection::dataExtension()
{
    return u".wkv"_s;
}

QString KvCollection::compactionExtension()
{
    return u".wkvc"_s;
}

QString KvCollection::lockExtension()
{
    return u".lock"_s;
}

QString KvCollection::damagedExtension()
{
    return u".damaged"_s;
}

std::unique_ptr<KvCollection::Private> KvCollection::named(const QString &directory, const QString &name)
{
    auto d = std::make_unique<Private>();
    d->name = name.toLower();
    // The name becomes a file name inside the store directory and nowhere else.
    if (d->name.isEmpty() || d->name == u"."_s || d->name == u".."_s || d->name.contains(u'/')
        || d->name.contains(u'\\') || d->name.contains(QChar(0)))
        throw KvError(u"Invalid collection name \"%1\"."_s.arg(name));
    const QString base = QDir(directory).filePath(d->name);
    d->dataPath = base + dataExtension();
    d->compactionPath = base + compactionExtension();
    return d;
}

qsizetype KvCollection::readFrames(Private &d, const QByteArray &bytes, int *framesAfterDamage)
{
    KvFrameReader reader(bytes);
    KvFrame frame;
    qsizetype damagedBytes = 0;
    *framesAfterDamage = 0;
    for (;;) {
        const KvFrameReader::Result result = reader.next(&frame);
        if (result == KvFrameReader::Result::End)
            break;
        if (result == KvFrameReader::Result::Frame) {
            d.apply(std::move(frame));
            if (damagedBytes > 0)
                ++*framesAfterDamage;
            continue;
        }
        // A crash in the middle of an append, or bytes changed on the disk: only the frames they
        // hit are lost, the frames after them are still whole and read as usual.
        const qsizetype damagedAt = reader.offset();
        reader.skipDamage();
        damagedBytes += reader.offset() - damagedAt;
    }
    return damagedBytes;
}

std::unique_ptr<KvCollection> KvCollection::openReadOnly(const QString &directory, const QString &name)
{
    auto d = named(directory, name);
    d->readOnly = true;
    // The holder may be between the two steps of a compaction: the collection file is then the
    // whole truth while it exists, the compaction file once it alone is left.
    QString path = d->dataPath;
    if (!QFile::exists(path) && QFile::exists(d->compactionPath))
        path = d->compactionPath;
    QByteArray bytes;
    if (QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw KvError(u"Cannot open %1: %2"_s.arg(path, file.errorString()));
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw KvError(u"Cannot read %1: %2"_s.arg(path, file.errorString()));
    }
    int framesAfterDamage = 0;
    // A frame the holder is appending right now reads as damage at the end: left alone.
    d->recovered = readFrames(*d, bytes, &framesAfterDamage) > 0;
    d->writePos = bytes.size();
    d->open = true;
    return std::unique_ptr<KvCollection>(new KvCollection(std::move(d)));
}

std::unique_ptr<KvCollection> KvCollection::open(const QString &directory, const QString &name)
{
    auto d = named(directory, name);
    const QString base = QDir(directory).filePath(d->name);

    // The lock comes first, so that a second opener never touches files that the holder uses.
    QString error;
    d->lock = KvLockFile::acquire(base + lockExtension(), &error);
    if (!d->lock)
        throw KvLockedError(u"Cannot open collection \"%1\": %2"_s.arg(d->name, error));

    // An interrupted compaction is rolled back while the collection file exists, and completed
    // when only the compaction file is left.
    if (QFile::exists(d->dataPath)) {
        if (QFile::exists(d->compactionPath))
            QFile::remove(d->compactionPath);
    } else if (QFile::exists(d->compactionPath)) {
        qCInfo(lcKvStorage, "Restoring compacted file.");
        if (!QFile::rename(d->compactionPath, d->dataPath))
            throw KvError(u"Cannot restore %1 from %2."_s.arg(d->dataPath, d->compactionPath));
    }

    d->file.setFileName(d->dataPath);
    if (!d->file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw KvError(u"Cannot open %1: %2"_s.arg(d->dataPath, d->file.errorString()));
    const QByteArray bytes = d->file.readAll();
    if (d->file.error() != QFileDevice::NoError)
        throw KvError(u"Cannot read %1: %2"_s.arg(d->dataPath, d->file.errorString()));

    int framesAfterDamage = 0;
    const qsizetype damagedBytes = readFrames(*d, bytes, &framesAfterDamage);
    d->writePos = bytes.size();
    d->open = true;
    if (damagedBytes > 0) {
        d->recoverFromDamage(bytes, damagedBytes, framesAfterDamage);
        if (!d->open)
            throw KvError(u"Cannot reopen %1 after repairing it."_s.arg(d->dataPath));
    }
    return std::unique_ptr<KvCollection>(new KvCollection(std::move(d)));
}

KvCollection::KvCollection(std::unique_ptr<Private> p) : d(std::move(p)) {}

KvCollection::~KvCollection()
{
    close();
}

QString KvCollection::name() const
{
    return d->name;
}

QString KvCollection::path() const
{
    return d->dataPath;
}

bool KvCollection::isOpen() const
{
    return d->open;
}

bool KvCollection::isReadOnly() const
{
    return d->readOnly;
}

KvValue KvCollection::get(const QString &key, const KvValue &defaultValue) const
{
    const auto it = d->entries.find(KvKey(key));
    return it == d->entries.end() ? defaultValue : it->second.value;
}

bool KvCollection::containsKey(const QString &key) const
{
    return d->entries.count(KvKey(key)) > 0;
}

QStringList KvCollection::keys() const
{
    QStringList out;
    for (const auto &[key, entry] : d->byOffset())
        if (const auto *text = std::get_if<QString>(key))
            out.append(*text);
    return out;
}

qsizetype KvCollection::length() const
{
    return qsizetype(d->entries.size());
}

bool KvCollection::put(const QString &key, const KvValue &value)
{
    if (d->readOnly) {
        // Expected: the owner of the store writes, this reader only looks.
        qCDebug(lcKvStorage).noquote() << u"Not writing \"%1\": collection \"%2\" is read-only."_s.arg(key, d->name);
        return false;
    }
    if (!d->open) {
        qCWarning(lcKvStorage).noquote()
            << u"Cannot write \"%1\": collection \"%2\" is closed."_s.arg(key, d->name);
        return false;
    }
    const KvKey frameKey(key);
    QByteArray frame;
    try {
        frame = kvformat::encodeFrame(frameKey, value);
    } catch (const KvError &e) {
        qCWarning(lcKvStorage).noquote() << u"Cannot write \"%1\": %2"_s.arg(key, e.message());
        return false;
    }

    // Visible at once; restored below if the write fails.
    std::optional<Entry> previous;
    if (auto it = d->entries.find(frameKey); it != d->entries.end()) {
        previous = std::move(it->second);
        ++d->dead;
    }
    const qint64 offset = d->writePos;
    d->entries.insert_or_assign(frameKey, Entry{value, -1, quint32(frame.size())});

    QString error;
    if (!d->append(frame, &error)) {
        d->restoreAfterFailedWrite(frameKey, std::move(previous));
        qCWarning(lcKvStorage).noquote()
            << u"Cannot write \"%1\" to %2: %3"_s.arg(key, d->dataPath, error);
        return false;
    }
    d->entries[frameKey].offset = offset;
    if (d->needsCompaction())
        d->compact();
    return true;
}

bool KvCollection::remove(const QString &key)
{
    if (d->readOnly) {
        qCDebug(lcKvStorage).noquote() << u"Not removing \"%1\": collection \"%2\" is read-only."_s.arg(key, d->name);
        return false;
    }
    if (!d->open) {
        qCWarning(lcKvStorage).noquote()
            << u"Cannot remove \"%1\": collection \"%2\" is closed."_s.arg(key, d->name);
        return false;
    }
    const KvKey frameKey(key);
    auto it = d->entries.find(frameKey);
    if (it == d->entries.end())
        return true;
    QByteArray frame;
    try {
        frame = kvformat::encodeFrame(frameKey, std::nullopt);
    } catch (const KvError &e) {
        qCWarning(lcKvStorage).noquote() << u"Cannot remove \"%1\": %2"_s.arg(key, e.message());
        return false;
    }
    std::optional<Entry> previous = std::move(it->second);
    d->entries.erase(it);
    ++d->dead;

    QString error;
    if (!d->append(frame, &error)) {
        d->restoreAfterFailedWrite(frameKey, std::move(previous));
        qCWarning(lcKvStorage).noquote()
            << u"Cannot remove \"%1\" from %2: %3"_s.arg(key, d->dataPath, error);
        return false;
    }
    if (d->needsCompaction())
        d->compact();
    return true;
}

qsizetype KvCollection::deadEntries() const
{
    return d->dead;
}

bool KvCollection::recoveredFromDamage() const
{
    return d->recovered;
}

QString KvCollection::damagedCopyPath() const
{
    return d->damagedCopy;
}

bool KvCollection::compact()
{
    return d->open && !d->readOnly && !d->keepsUncopiedDamage && d->compact();
}

void KvCollection::close()
{
    if (!d->open)
        return;
    d->open = false;
    if (d->file.isOpen())
        d->file.close();
    d->lock.reset();
}

} // namespace wispline
