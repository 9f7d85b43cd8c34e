// libFuzzer target: arbitrary bytes as a collection file.
//
// Each input goes through the frame reader directly (every frame that reads must encode to bytes
// that read back to the same encoding) and then through a real open of a collection file (after
// any recovery, a copy of the input must lie beside the file and the file must hold whole frames
// only, also after one more write).
//
// With WISPLINE_FUZZ_SEED_DIR set, the target writes a seed corpus of valid files there and exits.
#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/storage/kv/kv_collection.h"
#include "core/storage/kv/kv_frame.h"

using namespace wispline;
using namespace Qt::Literals::StringLiterals;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

QByteArray encodeOrEmpty(const KvKey &key, const std::optional<KvValue> &value)
{
    try {
        return kvformat::encodeFrame(key, value);
    } catch (const KvError &) {
        // A key read leniently from bad UTF-8 may grow past 255 bytes when re-encoded.
        return {};
    }
}

void fuzzFrames(QByteArrayView bytes)
{
    KvFrameReader reader(bytes);
    KvFrame frame;
    try {
        while (reader.next(&frame) == KvFrameReader::Result::Frame) {
            check(frame.length >= kvformat::kMinFrameLength, "frame length");
            const QByteArray once = encodeOrEmpty(frame.key, frame.value);
            if (once.isEmpty())
                continue;
            KvFrameReader again(once);
            KvFrame reread;
            check(again.next(&reread) == KvFrameReader::Result::Frame, "re-encoded frame reads");
            check(encodeOrEmpty(reread.key, reread.value) == once, "encoding is stable");
            check(again.next(&reread) == KvFrameReader::Result::End, "one frame only");
        }
    } catch (const KvError &) {
        // A frame with a matching checksum and undecodable contents: a clear error is the answer.
    }
}

bool wholeFrames(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    KvFrameReader reader(bytes);
    KvFrame frame;
    KvFrameReader::Result result;
    while ((result = reader.next(&frame)) == KvFrameReader::Result::Frame) {
    }
    return result == KvFrameReader::Result::End;
}

void fuzzCollection(QByteArrayView bytes)
{
    static QTemporaryDir dir(QDir::tempPath() + u"/wispline-fuzz-XXXXXX"_s);
    const QString path = dir.path() + u"/fuzz"_s + KvCollection::dataExtension();
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write input file");
        check(file.write(bytes.data(), bytes.size()) == bytes.size(), "write input bytes");
    }
    try {
        std::unique_ptr<KvCollection> c = KvCollection::open(dir.path(), u"fuzz"_s);
        if (c->recoveredFromDamage()) {
            QFile copy(c->damagedCopyPath());
            check(copy.open(QIODevice::ReadOnly), "a copy of the damaged file is kept");
            check(copy.readAll() == QByteArray(bytes.data(), bytes.size()), "the copy holds the input");
        }
        check(wholeFrames(path), "file holds whole frames after open");
        check(c->put(u"probe"_s, KvValue(KvList{1, u"x"_s})), "put after open");
        check(c->get(u"probe"_s) == KvValue(KvList{1, u"x"_s}), "get after put");
        c->close();
        check(wholeFrames(path), "file holds whole frames after a put");
    } catch (const KvError &) {
    }
    // Every input starts with free copy slots.
    const QDir copies(dir.path(), u"fuzz"_s + KvCollection::dataExtension() + KvCollection::damagedExtension() + u'*');
    for (const QString &name : copies.entryList(QDir::Files))
        QFile::remove(copies.filePath(name));
}

void writeSeeds(const QString &dirPath)
{
    QDir().mkpath(dirPath);
    const KvMap device{{u"ip"_s, u"10.0.0.2"_s}, {u"port"_s, 53317}, {u"https"_s, true}};
    const QList<QByteArray> seeds{
        kvformat::encodeFrame(u"port"_s, KvValue(53317)),
        kvformat::encodeFrame(u"trusted"_s, KvValue(QStringList{u"AB"_s, u"羽渡"_s})),
        kvformat::encodeFrame(u"history"_s, KvValue(KvList{device, device})),
        kvformat::encodeFrame(quint32(7), KvValue(QByteArray("\x00\x01\x02", 3))),
        kvformat::encodeFrame(u"numbers"_s, KvValue(KvList{0.5, 2, false, KvValue(), KvList{}})),
        kvformat::encodeFrame(u"x"_s, KvValue(QList<double>{1.5, -0.0}))
            + kvformat::encodeFrame(u"x"_s, std::nullopt)
            + kvformat::encodeFrame(u"y"_s, KvValue(QList<bool>{true, false})),
    };
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        QFile file(dirPath + u"/seed%1"_s.arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(seeds[i]) != seeds[i].size())
            std::exit(1);
    }
    std::exit(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The store's diagnostic lines would flood the output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QString seedDir = qEnvironmentVariable("WISPLINE_FUZZ_SEED_DIR");
    if (!seedDir.isEmpty())
        writeSeeds(seedDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    fuzzFrames(bytes);
    fuzzCollection(bytes);
    return 0;
}
