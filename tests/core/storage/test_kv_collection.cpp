// Collections on disk: opening, recovery of a damaged tail, compaction, write failures, the lock.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include "core/storage/kv/kv_frame.h"
#include "core/storage/kv/kv_store.h"
#include "core/storage/kv_test_bytes.h"
#include "support/test_env.h"

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace wispline;
using namespace kvbytes;
using namespace Qt::Literals::StringLiterals;

namespace {

// A missing file and an empty one both give empty bytes here. Where the difference matters, the
// tests check for existence separately.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content. It is used while no collection holds the file, since an open
// collection keeps its own record of where its frames lie.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Runs an event loop until the open finishes. Use it only where the open is expected to succeed,
// and openError where it should fail.
KvCollection *open(KvStore &store, const QString &name)
{
    return QCoro::waitFor(store.openCollection(name));
}

// The error of a failed open (waitFor cannot carry an exception out of its event loop).
QString openError(KvStore &store, const QString &name)
{
    // The inputs are parameters, not captures: a coroutine keeps its parameters in its own frame,
    // while captures live in the lambda object. The store is passed by reference and has to
    // outlive the wait, which it does here.
    auto attempt = [](KvStore &s, QString n) -> QCoro::Task<QString> {
        try {
            co_await s.openCollection(n);
            // An empty string means that the open succeeded, so a comparison with an expected
            // message also fails when no error was raised.
            co_return QString();
        } catch (const KvError &e) {
            co_return e.message();
        }
    };
    return QCoro::waitFor(attempt(store, name));
}

// The exact bytes a put of an integer appends to the file, as fileIsByteForByte proves. Most tests
// build their files and expectations from it.
QByteArray intFrame(const QString &key, qint64 v)
{
    return frame(textKey(key) + intValue(v));
}

} // namespace

// Each test gets a new directory and works on one collection named "settings". The tests compare
// what the collection reports with the raw bytes on disk, so they pin the file format as well as
// the behaviour.
class TestKvCollection final : public QObject {
    Q_OBJECT
private:
    // Assigning a new directory in init() destroys the previous one, and QTemporaryDir removes its
    // contents with it.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString dir() const { return m_tmp->path(); }
    // The name of a file belonging to the collection, by extension: ".wkv" is the collection
    // itself, ".wkvc" the file compaction writes, ".lock" the lock, and ".wkv.damaged" a copy made
    // before a repair.
    QString path(const QString &ext) const { return dir() + u"/settings"_s + ext; }

private Q_SLOTS:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>(wispline::test::scratchRoot() + u"/kv-XXXXXX"_s);
        QVERIFY(m_tmp->isValid());
    }

    void storeOpensLooksUpAndCloses()
    {
        const QString nested = dir() + u"/a/b"_s;
        // The directory does not exist yet, so the first open has to create it with its parents.
        // The trailing slash is dropped from the name the store reports.
        KvStore store(nested + u'/');
        QCOMPARE(store.directory(), nested);
        QVERIFY(!store.isOpen(u"settings"_s));

        // Two opens started before either is awaited share one collection; names are lower-cased.
        QCoro::Task<KvCollection *> first = store.openCollection(u"Settings"_s);
        QCoro::Task<KvCollection *> second = store.openCollection(u"SETTINGS"_s);
        // If each open made its own object, the second would meet the lock held by the first and
        // fail.
        KvCollection *c = QCoro::waitFor(first);
        QCOMPARE(QCoro::waitFor(second), c);
        QCOMPARE(store.collection(u"settings"_s), c);
        QCOMPARE(c->name(), u"settings"_s);
        QCOMPARE(c->path(), nested + u"/settings.wkv"_s);
        QVERIFY(QFile::exists(nested + u"/settings.wkv"_s));
        QVERIFY(QFile::exists(nested + u"/settings.lock"_s));

        QVERIFY(c->put(u"alias"_s, u"Desk"_s));
        QCOMPARE(c->get(u"alias"_s), KvValue(u"Desk"_s));
        // The second argument is returned for an unknown key, and asking does not store it.
        QCOMPARE(c->get(u"missing"_s, 42), KvValue(42));

        QCoro::waitFor(store.close());
        QVERIFY(!QFile::exists(nested + u"/settings.lock"_s));
        QCOMPARE(store.collection(u"settings"_s), nullptr);
        // The old object stays usable for reads and refuses writes.
        QVERIFY(!c->isOpen());
        QCOMPARE(c->get(u"alias"_s), KvValue(u"Desk"_s));
        // ignoreMessage also demands the message: the test fails if the warning does not appear.
        // The same holds for every use below.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"closed"_s));
        QVERIFY(!c->put(u"alias"_s, u"Laptop"_s));

        KvCollection *again = open(store, u"settings"_s);
        // `c` is still alive after the close, so the new object must have a different address.
        // Code that holds the old pointer does not become writable again through a reopen.
        QVERIFY(again != c);
        QCOMPARE(again->get(u"alias"_s), KvValue(u"Desk"_s));
    }

    void openRefusals()
    {
        KvStore none;
        QVERIFY(openError(none, u"settings"_s).contains(u"no directory"_s));
        KvStore store(dir() + u"/store"_s);
        // The name becomes part of a file path, so separators of either kind and the parent
        // directory are refused along with the empty name.
        for (const QString &name : {u""_s, u".."_s, u"../settings"_s, u"a\\b"_s})
            QVERIFY2(openError(store, name).startsWith(u"Invalid collection name"_s), qPrintable(name));
        // From "store", the name "../settings" would lead to this very directory, so this is where
        // a file would appear if the refusal came too late.
        QCOMPARE(QDir(dir()).entryList(QDir::Files), QStringList());
    }

    void valuesSurviveReopen()
    {
        const KvList history{KvMap{{u"ip"_s, u"10.0.0.2"_s}, {u"port"_s, 53317}}};
        {
            KvStore store(dir());
            KvCollection *c = open(store, u"settings"_s);
            QVERIFY(c->put(u"trusted"_s, QStringList{u"AB"_s, u"CD"_s}));
            QVERIFY(c->put(u"history"_s, history));
            QVERIFY(c->put(u"gone"_s, true));
            QVERIFY(c->put(u"port"_s, 1));
            QVERIFY(c->put(u"port"_s, 53317));
            QVERIFY(c->remove(u"gone"_s));
            // Removing an unknown key succeeds without adding a dead entry, as the count on the
            // next line shows.
            QVERIFY(c->remove(u"never there"_s));
            // One dead entry is the first value of "port", the other the deleted value of "gone".
            // A removal counts once, although both the value's frame and the deletion frame are in
            // the file.
            QCOMPARE(c->deadEntries(), 2);
            QCOMPARE(c->keys(), (QStringList{u"trusted"_s, u"history"_s, u"port"_s}));
        }
        KvStore store(dir());
        // From here any warning fails the test, so the reopen must read the file without any sign
        // of repair.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        KvCollection *c = open(store, u"settings"_s);
        QCOMPARE(c->length(), 3);
        QCOMPARE(c->get(u"trusted"_s).toStringList(), (QStringList{u"AB"_s, u"CD"_s}));
        QCOMPARE(c->get(u"history"_s), KvValue(history));
        QCOMPARE(c->get(u"port"_s), KvValue(53317));
        QVERIFY(!c->containsKey(u"gone"_s));
        // The count is not stored anywhere in the frames. It is rebuilt while the log is read and
        // has to match what the writer counted, because it decides when to compact.
        QCOMPARE(c->deadEntries(), 2);
    }

    // A file assembled by hand opens with the expected values, and the same puts write it again
    // byte for byte.
    void fileIsByteForByte()
    {
        // The file is a log of frames, each holding a key and a typed value. The fourth frame has
        // a key and no value, which is how a deletion is recorded.
        const QByteArray file =
            intFrame(u"port"_s, 53317)                                                              //
            + frame(textKey(u"trusted"_s) + u8(9) + u32(2) + text(u"AB"_s) + text(u"CD"_s))          //
            + frame(textKey(u"history"_s) + u8(10) + u32(1) + u8(11) + u32(2) + textValue(u"ip"_s)  //
                    + textValue(u"10.0.0.2"_s) + textValue(u"port"_s) + intValue(53317))            //
            + frame(textKey(u"history"_s)); // deleted again
        writeFile(path(u".wkv"_s), file);
        {
            KvStore store(dir());
            KvCollection *c = open(store, u"settings"_s);
            QVERIFY(c->get(u"port"_s).isInt());
            QCOMPARE(c->get(u"port"_s).toInt(), 53317);
            QCOMPARE(c->get(u"trusted"_s).type(), KvValue::Type::StringList);
            QVERIFY(!c->containsKey(u"history"_s));
            // Only the deleted "history" value is dead. The deletion frame takes up room in the
            // file but is not counted by itself.
            QCOMPARE(c->deadEntries(), 1);
        }
        // The first store is closed by now. The second part starts without a file and has to
        // produce the same bytes through puts alone.
        QVERIFY(QFile::remove(path(u".wkv"_s)));
        KvStore store(dir());
        KvCollection *c = open(store, u"settings"_s);
        QVERIFY(c->put(u"port"_s, 53317));
        // A general list that holds only strings is written in the string list form, type 9, which
        // is what the hand-made file contains. The list with a map in it uses the general form,
        // type 10.
        QVERIFY(c->put(u"trusted"_s, KvList{u"AB"_s, u"CD"_s}));
        QVERIFY(c->put(u"history"_s, KvList{KvMap{{u"ip"_s, u"10.0.0.2"_s}, {u"port"_s, 53317}}}));
        QVERIFY(c->remove(u"history"_s));
        // The store is still open, so this also shows that each write reaches the file at once and
        // does not wait for the close.
        QCOMPARE(readFile(path(u".wkv"_s)), file);
    }

    void damagedTail_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QStringList>("survivors");
        QTest::addColumn<int>("keptBytes"); // of the last good frame; -1 for all of it

        const QByteArray last = intFrame(u"c"_s, 3);
        QByteArray flippedValue = last;
        // The sixth byte from the end lies in the value, ahead of the checksum. The frame keeps
        // its length and shape, so only the checksum can reveal the change.
        flippedValue[last.size() - 6] = char(flippedValue[last.size() - 6] ^ 0x01);
        QByteArray flippedChecksum = last;
        flippedChecksum[last.size() - 1] = char(flippedChecksum[last.size() - 1] ^ 0x80);
        QByteArray flippedLength = last;
        // The length is stored with its low byte first, so adding one here makes the frame claim
        // one byte more than the file has.
        flippedLength[0] = char(flippedLength[0] + 1);

        const QStringList ab{u"a"_s, u"b"_s};
        const QStringList abc{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("cut in the middle of the last frame") << last.left(9) << ab << 0;
        QTest::newRow("cut inside the length field") << last.left(2) << ab << 0;
        QTest::newRow("cut before the checksum's last byte") << last.chopped(1) << ab << 0;
        QTest::newRow("one value byte flipped") << flippedValue << ab << 0;
        QTest::newRow("one checksum byte flipped") << flippedChecksum << ab << 0;
        QTest::newRow("length one too large") << flippedLength << ab << 0;
        // All three frames are whole in the last rows, so the cut comes after "c" and only the
        // appended bytes go.
        QTest::newRow("garbage appended") << last + "garbage!" << abc << -1;
        QTest::newRow("zeros appended") << last + QByteArray(16, '\0') << abc << -1;
        // A length of 4 is too small for any frame. The reader has to reject it as damage instead
        // of reading on from it.
        QTest::newRow("a frame length below 8") << last + u32(4) + "abcd" << abc << -1;
    }

    void damagedTail()
    {
        QFETCH(QByteArray, tail);
        QFETCH(QStringList, survivors);
        QFETCH(int, keptBytes);

        const QByteArray good = intFrame(u"a"_s, 1) + intFrame(u"b"_s, 2);
        const QByteArray last = intFrame(u"c"_s, 3);
        writeFile(path(u".wkv"_s), good + tail);
        // The size the file must have after the open: the two good frames, plus the third one if
        // it was whole. For garbage behind "c" that is all three frames, for a broken "c" only the
        // first two.
        const qsizetype cutTo = good.size() + (keptBytes < 0 ? last.size() : keptBytes);
        {
            KvStore store(dir());
            QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"skipped \\d+ damaged bytes"_s));
            KvCollection *c = open(store, u"settings"_s);
            QCOMPARE(c->keys(), survivors);
            QCOMPARE(c->get(u"a"_s), KvValue(1));
            // The file is already cut when the open returns, not at the first write.
            QCOMPARE(QFileInfo(path(u".wkv"_s)).size(), cutTo);
            QVERIFY(c->recoveredFromDamage());
            QCOMPARE(c->damagedCopyPath(), path(u".wkv.damaged"_s));
            // The copy holds the complete file as it was found, including the good frames, so
            // nothing is lost by the cut.
            QCOMPARE(readFile(path(u".wkv.damaged"_s)), good + tail);
            // Writing goes on from the cut.
            QVERIFY(c->put(u"d"_s, 4));
        }
        // The new frame starts exactly at the cut. Appended behind leftover bytes, it would be
        // preceded by damage again on the next open.
        QCOMPARE(readFile(path(u".wkv"_s)), (good + tail).left(cutTo) + intFrame(u"d"_s, 4));
        KvStore store(dir());
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        KvCollection *c = open(store, u"settings"_s);
        QCOMPARE(c->keys(), survivors + QStringList{u"d"_s});
    }

    // Damage before or between whole frames costs only the frames it hits: the frames after it
    // are read as usual (a later frame of a key still wins), the original bytes are kept beside
    // the file, and the file is rewritten with what was read, so the next open is clean.
    void damageKeepsLaterFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The rewritten file holds just the live frames. "alias" occurs twice, so the older "Desk"
        // frame is missing from it wherever the "Laptop" frame survives.
        QTest::addColumn<QByteArray>("rewritten");
        QTest::addColumn<KvValue>("alias");
        QTest::addColumn<KvValue>("pin"); // null: lost

        const QByteArray desk = frame(textKey(u"alias"_s) + textValue(u"Desk"_s));
        const QByteArray pin = frame(textKey(u"pin_protection"_s) + u8(3) + u8(1));
        const QByteArray port = intFrame(u"port"_s, 53317);
        const QByteArray laptop = frame(textKey(u"alias"_s) + textValue(u"Laptop"_s));
        const QByteArray trusted = frame(textKey(u"trusted"_s) + u8(9) + u32(1) + text(u"AB"_s));
        // Takes the frame by value and returns the changed copy, so the constants above can be
        // used again in every row. `at` counts bytes from the start of the frame, `bit` from the
        // lowest bit.
        const auto flipped = [](QByteArray f, qsizetype at, int bit) {
            f[at] = char(f[at] ^ (1 << bit));
            return f;
        };
        const KvValue on(true);
        const KvValue lost;

        QTest::newRow("first frame, a value bit") << flipped(desk, desk.size() - 6, 0) + pin + port + laptop + trusted
                                                  << pin + port + laptop + trusted << KvValue(u"Laptop"_s) << on;
        // With a wrong length the reader cannot simply step over the frame. It has to find the
        // start of the next valid frame, here "pin", by other means than the length.
        QTest::newRow("first frame, a low length bit") << flipped(desk, 0, 0) + pin + port + laptop + trusted
                                                       << pin + port + laptop + trusted << KvValue(u"Laptop"_s) << on;
        // This is the topmost bit of the length, so the frame claims far more bytes than the file
        // holds. That must not be taken for a cut tail, or all later frames would be thrown away.
        QTest::newRow("first frame, a high length bit") << flipped(desk, 3, 7) + pin + port + laptop + trusted
                                                        << pin + port + laptop + trusted << KvValue(u"Laptop"_s) << on;
        // No other frame holds this key, so its value cannot be recovered and reads as null.
        QTest::newRow("the PIN frame, a key bit") << desk + flipped(pin, 7, 2) + port + laptop + trusted
                                                  << port + laptop + trusted << KvValue(u"Laptop"_s) << lost;
        QTest::newRow("a middle frame, a checksum bit")
            << desk + pin + flipped(port, port.size() - 1, 7) + laptop + trusted << pin + laptop + trusted
            << KvValue(u"Laptop"_s) << on;
        // With the "Laptop" frame unreadable, the older "Desk" frame is the newest valid one and
        // becomes the value again. It is therefore part of the rewritten file.
        QTest::newRow("the later value of a key") << desk + pin + port + flipped(laptop, 9, 4) + trusted
                                                  << desk + pin + port + trusted << KvValue(u"Desk"_s) << on;
        // No frame is damaged here, yet "Desk" still disappears from the file, because the rewrite
        // drops what a later frame has replaced.
        QTest::newRow("garbage between frames") << desk + pin + "garbage!!" + port + laptop + trusted
                                                << pin + port + laptop + trusted << KvValue(u"Laptop"_s) << on;
        QTest::newRow("zeros between frames") << desk + QByteArray(64, '\0') + pin + port + laptop + trusted
                                              << pin + port + laptop + trusted << KvValue(u"Laptop"_s) << on;
        // The cut frame still claims its full length, which reaches into the "port" frame. The
        // reader must not consume those bytes, since "port" is intact and has to survive.
        QTest::newRow("a frame cut short, then frames") << desk + pin.left(11) + port + laptop + trusted
                                                        << port + laptop + trusted << KvValue(u"Laptop"_s) << lost;
        QTest::newRow("two damaged frames") << flipped(desk, 5, 1) + pin + flipped(port, 8, 3) + laptop + trusted
                                            << pin + laptop + trusted << KvValue(u"Laptop"_s) << on;
    }

    void damageKeepsLaterFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, rewritten);
        QFETCH(KvValue, alias);
        QFETCH(KvValue, pin);
        writeFile(path(u".wkv"_s), bytes);
        {
            KvStore store(dir());
            QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"skipped \\d+ damaged bytes"_s));
            KvCollection *c = open(store, u"settings"_s);
            QVERIFY(c->recoveredFromDamage());
            QCOMPARE(c->get(u"alias"_s), alias);
            // For the rows that lose the PIN frame, both sides are null: get without a default
            // gives a null value for an unknown key.
            QCOMPARE(c->get(u"pin_protection"_s), pin);
            QCOMPARE(c->get(u"trusted"_s).toStringList(), QStringList{u"AB"_s});
            QCOMPARE(readFile(path(u".wkv"_s)), rewritten);
            QCOMPARE(c->damagedCopyPath(), path(u".wkv.damaged"_s));
            QCOMPARE(readFile(path(u".wkv.damaged"_s)), bytes);
            // The rewrite left only live frames, so the count starts again from zero even where
            // "alias" had two of them.
            QCOMPARE(c->deadEntries(), 0);
            QVERIFY(c->put(u"after"_s, 1));
        }
        KvStore store(dir());
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        KvCollection *c = open(store, u"settings"_s);
        // The flag describes the open that did the repair and is not remembered in the file.
        QVERIFY(!c->recoveredFromDamage());
        QCOMPARE(c->get(u"alias"_s), alias);
        QCOMPARE(c->get(u"after"_s), KvValue(1));
        QCOMPARE(readFile(path(u".wkv"_s)), rewritten + intFrame(u"after"_s, 1));
    }

    // Each damage keeps its own copy and never replaces an older one. With every copy slot taken,
    // the damaged bytes stay in the file (nothing is rewritten or compacted away), what can be
    // read is still read, and new frames go after them; the next open with a free slot repairs.
    void damagedCopiesAreKeptNotReplaced()
    {
        const QByteArray good = intFrame(u"a"_s, 1);
        // The number makes every damaged file different, so the copies can be told apart and a
        // replaced one would be noticed.
        const auto damagedFile = [&](int n) { return "damage " + QByteArray::number(n) + good; };
        const auto copyPath = [&](int i) {
            // The first copy has no number and the following ones count from 1, so slot 3 is
            // ".wkv.damaged.3".
            return i == 0 ? path(u".wkv.damaged"_s) : path(u".wkv.damaged.%1"_s.arg(i));
        };
        for (int i = 0; i < KvCollection::maxDamagedCopies; ++i) {
            writeFile(path(u".wkv"_s), damagedFile(i));
            // The store lives for one round only. It has to release the file before the next round
            // overwrites it with new damage.
            KvStore store(dir());
            QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"skipped \\d+ damaged bytes"_s));
            QCOMPARE(open(store, u"settings"_s)->damagedCopyPath(), copyPath(i));
            QCOMPARE(readFile(path(u".wkv"_s)), good);
        }
        // Checked after all rounds are over, so that a later repair that overwrote an earlier copy
        // would be found.
        for (int i = 0; i < KvCollection::maxDamagedCopies; ++i)
            QCOMPARE(readFile(copyPath(i)), damagedFile(i));

        const QByteArray uncopied = damagedFile(KvCollection::maxDamagedCopies);
        writeFile(path(u".wkv"_s), uncopied);
        {
            KvStore store(dir());
            QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"copies of damaged files are kept already"_s));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"the file is left as it is"_s));
            KvCollection *c = open(store, u"settings"_s);
            QVERIFY(c->recoveredFromDamage());
            QVERIFY(c->damagedCopyPath().isEmpty());
            QCOMPARE(c->get(u"a"_s), KvValue(1));
            QVERIFY(c->put(u"a"_s, 2));
            // Compacting would drop the damaged bytes while no copy of them exists, so it has to
            // refuse.
            QVERIFY(!c->compact());
        }
        // The damaged bytes are still at the front and the new frame follows them. The log stays
        // usable because reading can get past damage.
        QCOMPARE(readFile(path(u".wkv"_s)), uncopied + intFrame(u"a"_s, 2));

        // Frees a slot in the middle, which shows that the first unused slot is taken and not one
        // after the last copy.
        QVERIFY(QFile::remove(copyPath(3)));
        KvStore store(dir());
        QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"skipped \\d+ damaged bytes"_s));
        KvCollection *c = open(store, u"settings"_s);
        QCOMPARE(c->damagedCopyPath(), copyPath(3));
        // The copy is made from the file as this open finds it, so it includes the frame that was
        // written after the damage.
        QCOMPARE(readFile(copyPath(3)), uncopied + intFrame(u"a"_s, 2));
        QCOMPARE(c->get(u"a"_s), KvValue(2));
        QCOMPARE(readFile(path(u".wkv"_s)), intFrame(u"a"_s, 2));
    }

    // A frame whose checksum matches but that cannot be decoded is not a crash's trace: the open
    // fails with the reader's message and the file is left alone.
    void undecodableFrameFailsTheOpen()
    {
        // Type 12 is unknown, but the frame is otherwise correct and has a valid checksum.
        // Skipping it like damage would silently drop a value that was written on purpose, so even
        // the good frame after it does not help.
        const QByteArray bytes = intFrame(u"a"_s, 1) + frame(textKey(u"b"_s) + u8(12)) + intFrame(u"c"_s, 3);
        writeFile(path(u".wkv"_s), bytes);
        KvStore store(dir());
        const QString message = u"Cannot read, unknown typeId: 12. Did you forget to register an adapter?"_s;
        QCOMPARE(openError(store, u"settings"_s), message);
        QCOMPARE(readFile(path(u".wkv"_s)), bytes);
        // The failed open released its lock: trying again fails the same way.
        QCOMPARE(openError(store, u"settings"_s), message);
        // A failed open must not leave its lock behind, or the collection could not be opened
        // again after the cause is gone.
        QVERIFY(!QFile::exists(path(u".lock"_s)));
    }

    // 12 keys written once and one key written 62 times: the 61st overwrite makes 61 dead frames
    // for 13 live keys and compacts. Every frame is copied unchanged, so a frame this code would
    // never write (a boolean stored as 7) survives byte for byte.
    void compaction()
    {
        // If compaction decoded the value and wrote it anew, the 7 would become a 1. The odd byte
        // therefore proves that frames are copied as raw bytes.
        const QByteArray oddBool = frame(textKey(u"k12"_s) + u8(3) + u8(7));
        writeFile(path(u".wkv"_s), oddBool);
        KvStore store(dir());
        KvCollection *c = open(store, u"settings"_s);
        // Holds the newest frame of every key. It starts with "k12", which comes from the
        // hand-made file and not from a put.
        QHash<QString, QByteArray> lastFrame{{u"k12"_s, oddBool}};
        for (int i = 1; i < 12; ++i) {
            const QString key = u"k%1"_s.arg(i);
            QVERIFY(c->put(key, i));
            lastFrame[key] = intFrame(key, i);
        }
        for (int i = 1; i <= 62; ++i) {
            QVERIFY(c->put(u"k0"_s, i * 1000));
            lastFrame[u"k0"_s] = intFrame(u"k0"_s, i * 1000);
            // The first write of "k0" replaces nothing, so the count is 0 for i = 1 and then i -
            // 1, up to 60 for i = 61. The write for i = 62 would make it 61, which triggers
            // compaction and resets it to 0.
            QCOMPARE(c->deadEntries(), i <= 61 && i > 1 ? i - 1 : 0);
            if (i == 61) { // not yet compacted: every frame is still there
                // At this point 61 frames of "k0" exist: 60 replaced ones, counted here, and the
                // live one, which the loop adds with the other 12 keys. They all have the same
                // size, since integers are stored with a fixed width.
                qsizetype size = 60 * lastFrame[u"k0"_s].size();
                for (const QByteArray &f : std::as_const(lastFrame))
                    size += f.size();
                QCOMPARE(QFileInfo(path(u".wkv"_s)).size(), size);
            }
        }
        auto expected = [&](const QStringList &order) {
            QByteArray out;
            for (const QString &key : order)
                out += lastFrame.value(key);
            return out;
        };
        // Live frames keep the order they had in the file: "k12" from the start, then "k1" to
        // "k11", and "k0" last because its newest frame was appended last.
        QStringList order{u"k12"_s};
        for (int i = 1; i < 12; ++i)
            order << u"k%1"_s.arg(i);
        order << u"k0"_s;
        QCOMPARE(readFile(path(u".wkv"_s)), expected(order));
        // The intermediate file must be gone, because the next open would otherwise have to deal
        // with it as an interrupted compaction.
        QVERIFY(!QFile::exists(path(u".wkvc"_s)));

        // The offsets were recomputed: a second compaction (61 overwrites of a key already
        // written once) copies the right bytes again.
        for (int i = 1; i <= 61; ++i) {
            QVERIFY(c->put(u"k5"_s, -i));
            lastFrame[u"k5"_s] = intFrame(u"k5"_s, -i);
        }
        // The live frame of "k5" is now the one appended last, so the key moves from its old place
        // to the end.
        order.removeOne(u"k5"_s);
        order << u"k5"_s;
        QCOMPARE(c->deadEntries(), 0);
        QCOMPARE(readFile(path(u".wkv"_s)), expected(order));
        // A write after the second compaction has to land behind the compacted frames. The reopen
        // below reads it back.
        QVERIFY(c->put(u"k12"_s, false));
        store.closeAll();

        KvStore reopened(dir());
        KvCollection *r = open(reopened, u"settings"_s);
        // The last round of the loop wrote 62 * 1000, and the last overwrite of "k5" stored -61.
        QCOMPARE(r->get(u"k0"_s), KvValue(62000));
        QCOMPARE(r->get(u"k5"_s), KvValue(-61));
        QCOMPARE(r->get(u"k12"_s), KvValue(false));
        QCOMPARE(r->length(), 13);
    }

    void compactionAfterRemovals()
    {
        KvStore store(dir());
        KvCollection *c = open(store, u"settings"_s);
        for (int i = 0; i < 61; ++i)
            QVERIFY(c->put(u"k%1"_s.arg(i), i));
        QVERIFY(c->put(u"kept"_s, true));
        for (int i = 0; i < 61; ++i)
            QVERIFY(c->remove(u"k%1"_s.arg(i)));
        // 61 dead frames against a single live key: compacted down to that key's frame.
        QCOMPARE(c->deadEntries(), 0);
        QCOMPARE(readFile(path(u".wkv"_s)), frame(textKey(u"kept"_s) + u8(3) + u8(1)));
    }

    void interruptedCompaction_data()
    {
        QTest::addColumn<bool>("withCollectionFile");
        QTest::newRow("rolled back beside the collection file") << true;
        QTest::newRow("completed without a collection file") << false;
    }

    // Both files present means that compaction stopped before it replaced the collection, so the
    // original is complete and the new file is discarded. With the new file alone, the original
    // was already gone, so the new one takes its place.
    void interruptedCompaction()
    {
        QFETCH(bool, withCollectionFile);
        const QByteArray log = intFrame(u"v"_s, 1) + intFrame(u"v"_s, 2);
        const QByteArray compacted = intFrame(u"v"_s, 3);
        writeFile(path(u".wkvc"_s), compacted);
        if (withCollectionFile) {
            writeFile(path(u".wkv"_s), log);
            // Discarding the leftover file is a normal step and must not warn. The other case
            // announces itself with the message expected below.
            QTest::failOnWarning(QRegularExpression(u".*"_s));
        } else {
            QTest::ignoreMessage(QtInfoMsg, "Restoring compacted file.");
        }
        KvStore store(dir());
        KvCollection *c = open(store, u"settings"_s);
        QVERIFY(!QFile::exists(path(u".wkvc"_s)));
        // The differing values show which file was used: 2 is the last frame of the log, 3 the
        // only frame of the compacted file.
        QCOMPARE(c->get(u"v"_s), KvValue(withCollectionFile ? 2 : 3));
        QCOMPARE(readFile(path(u".wkv"_s)), withCollectionFile ? log : compacted);
    }

    // The file lost its tail behind the collection's back: compaction gives up and changes nothing.
    void compactionStopsAtUnexpectedEof()
    {
        KvStore store(dir());
        KvCollection *c = open(store, u"settings"_s);
        QVERIFY(c->put(u"a"_s, 1));
        QVERIFY(c->put(u"b"_s, 2));
        const QByteArray before = readFile(path(u".wkv"_s));
        // Resizes by path, past the open collection, which still believes that the frame of "b"
        // ends three bytes later.
        QVERIFY(QFile::resize(path(u".wkv"_s), before.size() - 3));
        QTest::ignoreMessage(QtWarningMsg, "Could not compact box: Unexpected EOF.");
        QVERIFY(!c->compact());
        QVERIFY(!QFile::exists(path(u".wkvc"_s)));
        // Replacing the file now would hide the loss, so compaction leaves even the shortened file
        // as it is. The value of "b" is still answered from memory.
        QCOMPARE(readFile(path(u".wkv"_s)), before.chopped(3));
        QCOMPARE(c->get(u"b"_s), KvValue(2));
    }

    void tooLongKeyIsRefused()
    {
        KvStore store(dir());
        KvCollection *c = open(store, u"settings"_s);
        // The limit is counted in UTF-8 bytes. This letter takes one byte, so 256 characters are
        // one too many and the 255 tried at the end just fit.
        const QString key(256, u'k');
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"256 UTF-8 bytes"_s));
        QVERIFY(!c->put(key, 1));
        QVERIFY(!c->containsKey(key));
        // A new collection's file has no header and is empty, so a size of 0 proves that the
        // refused put wrote nothing.
        QCOMPARE(QFileInfo(path(u".wkv"_s)).size(), 0);
        QVERIFY(c->put(QString(255, u'k'), 1));
    }

    // The file refuses to grow past a limit set after the open: each failed write leaves memory
    // as it was, drops any partial bytes, and later writes land where they belong.
    void writeFailureRestoresMemory()
    {
#ifndef Q_OS_UNIX
        QSKIP("needs RLIMIT_FSIZE");
#else
        KvStore store(dir());
        KvCollection *c = open(store, u"settings"_s);
        QVERIFY(c->put(u"a"_s, 1));
        QVERIFY(c->put(u"gone"_s, 1));
        const QByteArray before = readFile(path(u".wkv"_s));

        struct sigaction ignore{};
        struct sigaction previousAction{};
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that the collection can handle.
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previousAction);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        // The limit applies to every file this process writes, so it is kept only for the three
        // calls below. Only the soft limit is lowered, which allows raising it again afterwards.
        limited.rlim_cur = rlim_t(before.size() + 5); // a few bytes fit: a partial write
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Cannot write \"a\""_s));
        // The results are kept in variables and checked later. A QVERIFY that failed here would
        // leave the function with the limit and the ignored signal still in force for the
        // remaining tests.
        const bool replaced = c->put(u"a"_s, 2);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Cannot write \"new\""_s));
        const bool added = c->put(u"new"_s, 3);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Cannot remove \"gone\""_s));
        const bool removed = c->remove(u"gone"_s);
        // Read before the limit is lifted, so it shows that the collection removed the partial
        // bytes right after each failure and not at a later write.
        const QByteArray during = readFile(path(u".wkv"_s));

        setrlimit(RLIMIT_FSIZE, &saved);
        sigaction(SIGXFSZ, &previousAction, nullptr);

        QVERIFY(!replaced);
        QVERIFY(!added);
        QVERIFY(!removed);
        // A failed put keeps the old value, a failed put of a new key leaves no key, and a failed
        // removal keeps the key. None of them counts as a dead entry.
        QCOMPARE(c->get(u"a"_s), KvValue(1));
        QVERIFY(!c->containsKey(u"new"_s));
        QCOMPARE(c->get(u"gone"_s), KvValue(1));
        QCOMPARE(c->deadEntries(), 0);
        QCOMPARE(during, before);

        QVERIFY(c->put(u"a"_s, 4));
        // The frame follows the old end directly. Had five stray bytes stayed in between, the next
        // open would report damage.
        QCOMPARE(readFile(path(u".wkv"_s)), before + intFrame(u"a"_s, 4));
        store.closeAll();
        KvStore reopened(dir());
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        KvCollection *r = open(reopened, u"settings"_s);
        QCOMPARE(r->get(u"a"_s), KvValue(4));
        QCOMPARE(r->get(u"gone"_s), KvValue(1));
        QVERIFY(!r->containsKey(u"new"_s));
#endif
    }

    void secondOpenerInThisProcessFails()
    {
        KvStore first(dir());
        KvCollection *c = open(first, u"settings"_s);
        QVERIFY(c->put(u"a"_s, 1));
        // A second store in the same process must be refused too. A POSIX record lock would not do
        // for that, since it belongs to the process and never conflicts with itself.
        KvStore second(dir());
        const QString error = openError(second, u"settings"_s);
        QVERIFY2(error.contains(u"already open elsewhere"_s), qPrintable(error));
        // The failed attempt touched nothing the holder uses.
        QVERIFY(c->put(u"b"_s, 2));
        // The failed open must not delete the lock file on its way out, because it belongs to the
        // first store.
        QVERIFY(QFile::exists(path(u".lock"_s)));
        first.closeAll();
        // The same store that was refused can open the collection once the holder has closed it,
        // so a failed open is not remembered.
        KvCollection *r = open(second, u"settings"_s);
        QCOMPARE(r->get(u"b"_s), KvValue(2));
    }
};

// A QCoreApplication is enough for the event loop that QCoro::waitFor runs, so the tests need no
// display.
QTEST_GUILESS_MAIN(TestKvCollection)
#include "test_kv_collection.moc"
