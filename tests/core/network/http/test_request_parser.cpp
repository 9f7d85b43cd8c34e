// The request parser on its own, built with assertions on whatever the build type (see
// tests/CMakeLists.txt): no bytes a peer sends may trip one of Beast's checks.
#include <QTest>

#include "core/network/http/request_parser.h"

using namespace wispline::http;

namespace {

// The two "endless" rows run 10 bytes and more past this limit, so they must fail by length
// without ever showing a line end.
constexpr int maxHead = 4096;

struct Parsed {
    int failure = 0;
    bool done = false;
    // Chunk data gathered over all calls of feed; after a failure it still holds what came before
    // the bad byte.
    QByteArray body;
    QByteArray left; // input not used
};

// Feeds `input` in pieces of `piece` bytes (0: whole), the way a socket delivers it.
Parsed parse(const QByteArray &input, qsizetype piece)
{
    RequestParser parser(maxHead);
    Parsed out;
    // Count of input bytes handed over so far; those the parser has not used yet wait in
    // `out.left`.
    qsizetype at = 0;
    while (true) {
        if (at < input.size()) {
            const qsizetype n = piece == 0 ? input.size() - at : std::min(piece, input.size() - at);
            out.left += input.mid(at, n);
            at += n;
        }
        // Unused bytes stay at the front of `left` and the next piece goes behind them, so a size
        // line cut in two is offered again as a whole.
        const qsizetype used = parser.feed(out.left, &out.body);
        out.left.remove(0, used);
        if (parser.failure() != ParseFailure::none || parser.messageDone())
            break;
        // With the input at its end, feeding goes on while the parser still uses bytes, since one
        // call need not take everything it could.
        if (at >= input.size() && used == 0)
            break;
    }
    // Adds what was never delivered, so that `left` does not depend on the piece size. In "next
    // request behind", byte by byte, the parser is done before the 18 bytes of the GET are handed
    // over; delivered whole, they are already in `left`.
    out.left += input.mid(at);
    out.failure = static_cast<int>(parser.failure());
    out.done = parser.messageDone();
    return out;
}

} // namespace

class TestRequestParser final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Chunked bodies parse the same whether they arrive whole, a byte at a time or in small pieces.
    void chunkedBodiesCutAnywhere_data()
    {
        QTest::addColumn<QByteArray>("chunks");
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("left");
        const int none = static_cast<int>(ParseFailure::none);
        const int malformed = static_cast<int>(ParseFailure::malformed);
        QTest::newRow("only the last chunk") << QByteArray("0\r\n\r\n") << none << true << QByteArray() << QByteArray();
        QTest::newRow("last chunk of zeros")
            << QByteArray("000\r\n\r\n") << none << true << QByteArray() << QByteArray();
        QTest::newRow("last chunk with extension")
            << QByteArray("0;x=1\r\n\r\n") << none << true << QByteArray() << QByteArray();
        QTest::newRow("last chunk with trailer")
            << QByteArray("0\r\nT: v\r\nU: w\r\n\r\n") << none << true << QByteArray() << QByteArray();
        QTest::newRow("one chunk") << QByteArray("5\r\nhello\r\n0\r\n\r\n") << none << true << QByteArray("hello")
                                   << QByteArray();
        // Sizes are hexadecimal: 3 bytes, then A for 10, make a body of 13.
        QTest::newRow("extensions and trailer")
            << QByteArray("3;a=b;c\r\nabc\r\nA\r\n0123456789\r\n0;z\r\nX: 1\r\n\r\n") << none << true
            << QByteArray("abc0123456789") << QByteArray();
        QTest::newRow("next request behind") << QByteArray("2\r\nab\r\n0\r\n\r\nGET / HTTP/1.1\r\n\r\n") << none << true
                                             << QByteArray("ab") << QByteArray("GET / HTTP/1.1\r\n\r\n");
        // The parser must leave an unfinished last chunk wholly unused: all 4 bytes are expected
        // back, for any piece size.
        QTest::newRow("last chunk cut short")
            << QByteArray("0\r\n\r") << none << false << QByteArray() << QByteArray("0\r\n\r");
        QTest::newRow("bad size") << QByteArray("zz\r\nabc\r\n") << malformed << false << QByteArray() << QByteArray();
        // After "abc" a line end is due but "d" comes, so the parse fails with the first 3 bytes
        // already delivered.
        QTest::newRow("data longer than its size")
            << QByteArray("3\r\nabcd\r\n0\r\n\r\n") << malformed << false << QByteArray("abc") << QByteArray();
        QTest::newRow("endless size line")
            << (QByteArray("1;") + QByteArray(maxHead + 10, 'x')) << malformed << false << QByteArray() << QByteArray();
        QTest::newRow("endless trailer") << (QByteArray("0\r\nT: ") + QByteArray(maxHead + 10, 'x')) << malformed
                                         << false << QByteArray() << QByteArray();
    }
    void chunkedBodiesCutAnywhere()
    {
        QFETCH(QByteArray, chunks);
        QFETCH(int, failure);
        QFETCH(bool, done);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, left);
        const QByteArray request = "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
        // Single bytes part every \r from its \n; 2, 3 and 7 move the cuts to other places, in the
        // request head too.
        for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7)}) {
            const Parsed parsed = parse(request, piece);
            const QByteArray where = "in pieces of " + QByteArray::number(piece);
            QVERIFY2(parsed.failure == failure, where.constData());
            QVERIFY2(parsed.done == done, where.constData());
            QVERIFY2(parsed.body == body, where.constData());
            // A failed parse leaves its input unspecified.
            if (failure == static_cast<int>(ParseFailure::none))
                QVERIFY2(parsed.left == left, where.constData());
        }
    }
};

// The class sits in a .cpp file, so its moc output has to be included below it.
QTEST_GUILESS_MAIN(TestRequestParser)
#include "test_request_parser.moc"
