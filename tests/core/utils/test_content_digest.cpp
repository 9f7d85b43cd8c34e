// The upload digest: XXH3-128 in canonical order, the same however the bytes are split and
// whichever build of XXH3 the processor runs (the values are the reference implementation's).
#include <QTest>

#include "core/utils/content_digest.h"

using namespace wispline;

namespace {
// Bytes that differ from position to position, so a misplaced block changes the digest.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(i * 131 + 7));
    return bytes;
}
} // namespace

class TestContentDigest final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownValues_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("piece"); // bytes per add()
        QTest::addColumn<QByteArray>("expected");
        const QByteArray empty = "99aa06d3014798d86001c324468d497f";
        const QByteArray one = "495b62073ef70ca44c5cca45d0f4811f";
        const QByteArray short240 = "5293e17bf553903d3f2c53e72293711f";
        const QByteArray block1025 = "621af7b8277effa466c4487c41e127a7";
        const QByteArray long300k = "94760eaf981446003ef2dba2c088772c";
        QTest::newRow("empty") << qsizetype(0) << qsizetype(1) << empty;
        QTest::newRow("one byte") << qsizetype(1) << qsizetype(1) << one;
        QTest::newRow("240 whole") << qsizetype(240) << qsizetype(240) << short240;
        QTest::newRow("1025 in odd pieces") << qsizetype(1025) << qsizetype(7) << block1025;
        QTest::newRow("300000 whole") << qsizetype(300000) << qsizetype(300000) << long300k;
        QTest::newRow("300000 in uneven pieces") << qsizetype(300000) << qsizetype(65537) << long300k;
    }
    void knownValues()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, piece);
        const QByteArray bytes = patterned(size);
        ContentDigest digest;
        for (qsizetype at = 0; at < size; at += piece)
            digest.add(QByteArrayView(bytes).sliced(at, std::min(piece, size - at)));
        QFETCH(QByteArray, expected);
        QCOMPARE(digest.result().toHex(), expected);
    }
};

QTEST_GUILESS_MAIN(TestContentDigest)
#include "test_content_digest.moc"
