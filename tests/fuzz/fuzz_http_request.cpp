// libFuzzer target: arbitrary bytes as what a peer sends for one request.
//
// The request parser is fed the input whole and again in pieces of fuzzer-chosen sizes, the way
// bytes arrive from a socket; both ways must agree on everything (head, body bytes, failure),
// never use more bytes than given, and never hand out more body than was put in.
//
// With WISPLINE_FUZZ_SEED_DIR set, the target writes a seed corpus there and exits.
#include <cstdio>
#include <cstdlib>

#include <QDir>
#include <QFile>

#include "core/network/http/request_parser.h"

using namespace wispline::http;

namespace {

constexpr int kMaxHead = 4096;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct Outcome {
    ParseFailure failure = ParseFailure::none;
    bool headDone = false;
    bool done = false;
    QByteArray method, target;
    QList<std::pair<QByteArray, QByteArray>> fields;
    QByteArray body;
};

// Feeds `input` in pieces whose sizes come from `sizes` (cycled; 0 means all that is left).
Outcome parse(const QByteArray &input, const QByteArray &sizes)
{
    RequestParser parser(kMaxHead);
    Outcome out;
    QByteArray pending;
    qsizetype at = 0;
    int step = 0;
    while (true) {
        if (at < input.size()) {
            const int want = sizes.isEmpty() ? 0 : static_cast<unsigned char>(sizes.at(step++ % sizes.size()));
            const qsizetype n = want == 0 ? input.size() - at : std::min<qsizetype>(want, input.size() - at);
            pending += input.mid(at, n);
            at += n;
        }
        const qsizetype given = pending.size();
        const qsizetype bodyBefore = out.body.size();
        const bool inBody = parser.headDone();
        const qsizetype used = parser.feed(pending, &out.body);
        check(used >= 0 && used <= given, "used more than given");
        check(out.body.size() - bodyBefore <= used, "more body than input");
        pending.remove(0, used);
        if (parser.failure() != ParseFailure::none || parser.messageDone())
            break;
        // Held back in the body is only incomplete framing, which has the head's limit.
        check(!inBody || pending.size() <= kMaxHead, "body framing held past its limit");
        if (!parser.headDone() && pending.size() > kMaxHead + 1) {
            check(false, "head grew past its limit without a failure");
        }
        if (at >= input.size() && used == 0)
            break; // starved: more input needed
    }
    out.failure = parser.failure();
    out.headDone = parser.headDone();
    out.done = parser.messageDone();
    if (out.headDone) {
        out.method = parser.head().method;
        out.target = parser.head().target;
        out.fields = parser.head().fields;
    }
    return out;
}

void writeSeeds(const QString &dir)
{
    QDir().mkpath(dir);
    const QList<QByteArray> seeds{
        "GET /api/register HTTP/1.1\r\nHost: a\r\n\r\n",
        "POST /api/upload/f1 HTTP/1.1\r\nContent-Length: 5\r\nX-Session: s\r\n\r\nhello",
        "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x=1\r\nabc\r\n0\r\nT: v\r\n\r\n",
        "POST /u HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n",
        "POST /u HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
        "POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
    };
    // Each request whole, a byte at a time and in pieces of 1, 2, 3, 5: the first byte gives the
    // number of piece sizes less one, the sizes follow.
    const QList<QByteArray> cuts{QByteArray("\x00\x00", 2), QByteArray("\x00\x01", 2),
                                 QByteArray("\x03\x01\x02\x03\x05", 5)};
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        for (qsizetype c = 0; c < cuts.size(); ++c) {
            QFile f(dir + QStringLiteral("/seed%1-%2").arg(i).arg(c));
            if (f.open(QIODevice::WriteOnly))
                f.write(cuts.at(c) + seeds.at(i));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString seedDir = qEnvironmentVariable("WISPLINE_FUZZ_SEED_DIR");
    if (!seedDir.isEmpty()) {
        writeSeeds(seedDir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, unsigned long size)
{
    if (size == 0)
        return 0;
    // The first bytes choose how the rest is cut into pieces.
    const int sizeCount = 1 + data[0] % 8;
    if (size < static_cast<unsigned long>(1 + sizeCount))
        return 0;
    const QByteArray sizes(reinterpret_cast<const char *>(data + 1), sizeCount);
    const QByteArray input(reinterpret_cast<const char *>(data + 1 + sizeCount),
                           static_cast<qsizetype>(size - 1 - sizeCount));

    const Outcome whole = parse(input, {});
    const Outcome pieces = parse(input, sizes);
    // A parse that ran out of input may stop at different places; whatever was decided must agree.
    if (whole.done && pieces.done) {
        check(whole.body == pieces.body, "body differs when fed in pieces");
        check(whole.method == pieces.method && whole.target == pieces.target, "request line differs");
        check(whole.fields == pieces.fields, "fields differ");
    }
    if (whole.failure != ParseFailure::none && pieces.failure != ParseFailure::none)
        check(whole.failure == pieces.failure || whole.failure == ParseFailure::headTooLarge
                  || pieces.failure == ParseFailure::headTooLarge,
              "different failures");
    if (whole.headDone && pieces.headDone)
        check(whole.fields == pieces.fields, "head differs");
    return 0;
}
