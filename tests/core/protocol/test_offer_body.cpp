// The receiving side's reader of an offer body: what it answers, and what a hostile body costs.
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "core/network/protocol/format_error.h"
#include "core/network/protocol/json_fields.h"
#include "core/network/protocol/offer_body.h"
#include "support/process_status.h"

using namespace wispline;
using wispline::test::processStatusKiB;

namespace {
constexpr qsizetype maxFiles = 10'000; // as the receive server reads offers

// Starts a new peak: the kernel sets the high-water mark back to the present size.
bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

QByteArray realOffer(int files)
{
    PrepareUploadRequest request;
    request.sender.alias = QStringLiteral("Sender");
    request.sender.modelName = QStringLiteral("DESKTOP-1");
    request.sender.fingerprint = QString(64, u'A');
    for (int i = 0; i < files; ++i) {
        FileInfo f;
        f.id = QStringLiteral("file-%1").arg(i);
        f.fileName = QStringLiteral("photo %1.jpg").arg(i);
        f.fileSize = 1'000'000 + i;
        f.fileType = QStringLiteral("image/jpeg");
        f.sha256 = QString(64, u'e');
        request.files.append(f);
    }
    return json_fields::dump(request.toJson());
}
} // namespace

class TestOfferBody final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostileBodyCostsBoundedMemory()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads /proc/self/status");
#endif
        // 15 MiB of empty strings: millions of values if all were built.
        QByteArray body;
        body.reserve(15 * 1024 * 1024 + 16);
        body += "{\"sender\":{},\"files\":{},\"x\":[\"\"";
        while (body.size() < 15 * 1024 * 1024)
            body += ",\"\"";
        body += "]}";
        QVERIFY(resetPeak());
        const qint64 before = processStatusKiB("VmRSS");
        const OfferBody offer = parseOfferBody(body, QString(), maxFiles);
        const qint64 growth = processStatusKiB("VmHWM") - before;
        qInfo("peak growth while parsing: %lld KiB", growth);
        QVERIFY(before > 0);
        QCOMPARE(offer.refusal, OfferBody::Refusal::tooManyFiles); // answered 413 "Request too large"
        QVERIFY2(growth < 32 * 1024, QByteArray::number(growth).constData());
    }

    void realOffers_data()
    {
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("refusal");
        QTest::newRow("one file") << 1 << int(OfferBody::Refusal::none);
        QTest::newRow("the most files") << 10'000 << int(OfferBody::Refusal::none);
        QTest::newRow("one file too many") << 10'001 << int(OfferBody::Refusal::tooManyFiles);
        QTest::newRow("over the value budget") << 20'000 << int(OfferBody::Refusal::tooManyFiles);
    }
    void realOffers()
    {
        QFETCH(int, files);
        QFETCH(int, refusal);
        const QByteArray body = realOffer(files);
        QVERIFY(body.size() < 16 * 1024 * 1024);
        const OfferBody offer = parseOfferBody(body, QStringLiteral("10.0.0.2"), maxFiles);
        QCOMPARE(int(offer.refusal), refusal);
        if (offer.refusal == OfferBody::Refusal::none) {
            QCOMPARE(offer.files.size(), files);
            QCOMPARE(offer.files.last().id, QStringLiteral("file-%1").arg(files - 1));
            QCOMPARE(offer.files.last().fileSize, qint64(1'000'000 + files - 1));
            QCOMPARE(offer.sender.address, QStringLiteral("10.0.0.2"));
        }
    }

    void largeObjectParsesInLinearTime()
    {
        // One object of as many members as the budget allows: each insert used to search every
        // earlier member (about eight seconds here); indexed by name it takes milliseconds.
        QByteArray body = "{\"sender\":{},\"files\":{},\"x\":{";
        for (qsizetype i = 0; i < json_fields::maxValues - 10; ++i)
            body += (i == 0 ? "\"" : ",\"") + QByteArray::number(i) + "\":0";
        body += "}}";
        QElapsedTimer timer;
        timer.start();
        const OfferBody offer = parseOfferBody(body, QString(), maxFiles);
        const qint64 elapsed = timer.elapsed();
        qInfo("parsed in %lld ms", elapsed);
        QCOMPARE(offer.refusal, OfferBody::Refusal::noFiles);
        QVERIFY2(elapsed < 2000, QByteArray::number(elapsed).constData());
    }

    void nestingIsRefused()
    {
        const QByteArray deep = "{\"sender\":{},\"files\":" + QByteArray(64, '[') + QByteArray(64, ']') + "}";
        QVERIFY_THROWS_EXCEPTION(FormatError, parseOfferBody(deep, QString(), maxFiles));
    }
};

QTEST_GUILESS_MAIN(TestOfferBody)
#include "test_offer_body.moc"
