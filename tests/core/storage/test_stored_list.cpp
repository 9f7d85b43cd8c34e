// The stored form of record times: local date and time to the microsecond, without a zone.
#include <QRegularExpression>
#include <QTest>

#include "core/storage/stored_list.h"

using namespace wispline;
using namespace Qt::StringLiterals;
using namespace std::chrono;

// Checks the conversion between a time point and its stored local text in both directions. One
// table starts from microsecond counts, formats them and parses the text back; the other starts
// from text, accepted or refused, and looks at the instant it yields. Qt Test runs each _data slot
// first and then the slot of the same name once per row, so column names and types must match the
// QFETCH lines.
class TestStoredList final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<qint64>("micros"); // since the epoch
        QTest::newRow("whole second") << qint64(1714566896000000);
        QTest::newRow("microseconds") << qint64(1714566896789012);
        QTest::newRow("one microsecond") << qint64(1714566896000001);
        // 1704067200 is 2024-01-01 00:00:00 UTC and the rows above lie on 2024-05-01, so in a zone
        // with summer time the table covers both offsets.
        QTest::newRow("winter") << qint64(1704067200123456);
    }
    void roundTrip()
    {
        QFETCH(qint64, micros);
        const TimePoint t = TimePoint{} + duration_cast<TimePoint::duration>(microseconds(micros));
        const QString text = formatLocalIsoTime(t);
        static const QRegularExpression shape(u"^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{6}$"_s);
        QVERIFY2(shape.match(text).hasMatch(), qPrintable(text));
        QCOMPARE(parseLocalIsoTime(text), std::optional<TimePoint>(t));
        // Local time: the same wall-clock text a QDateTime shows for that instant.
        QCOMPARE(text.left(19), toLocalDateTime(t).toString(u"yyyy-MM-dd'T'HH:mm:ss"_s));
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("fractionMicros");
        QTest::newRow("six digits") << u"2024-05-01T12:34:56.789012"_s << true << qint64(789012);
        QTest::newRow("three digits") << u"2024-05-01T12:34:56.789"_s << true << qint64(789000);
        // Nine fraction digits still parse, while ten are refused below. parse() compares whole
        // microseconds, so the last three digits, 345 ns, do not count.
        QTest::newRow("nine digits") << u"2024-05-01T12:34:56.789012345"_s << true << qint64(789012);
        QTest::newRow("no fraction") << u"2024-05-01T12:34:56"_s << true << qint64(0);
        QTest::newRow("space instead of T") << u"2024-05-01 12:34:56.1"_s << false << qint64(0);
        QTest::newRow("month 13") << u"2024-13-01T12:34:56.1"_s << false << qint64(0);
        QTest::newRow("February 30") << u"2024-02-30T12:34:56"_s << false << qint64(0);
        QTest::newRow("hour 24") << u"2024-05-01T24:00:00"_s << false << qint64(0);
        QTest::newRow("ten digits") << u"2024-05-01T12:34:56.1234567890"_s << false << qint64(0);
        QTest::newRow("empty fraction") << u"2024-05-01T12:34:56."_s << false << qint64(0);
        QTest::newRow("empty") << u""_s << false << qint64(0);
        QTest::newRow("garbage") << u"yesterday"_s << false << qint64(0);
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, fractionMicros);
        const std::optional<TimePoint> t = parseLocalIsoTime(text);
        QCOMPARE(t.has_value(), valid);
        if (valid) {
            const auto us = floor<microseconds>(t->time_since_epoch()).count();
            // The % operator keeps the sign of a negative count, so an instant before the epoch
            // needs the second step: -1 gives -1, then 999999. A positive 789012 becomes 1789012
            // and then 789012 again.
            QCOMPARE(((us % 1000000) + 1000000) % 1000000, fractionMicros);
            QCOMPARE(formatLocalIsoTime(*t).left(19), text.left(19));
        }
    }
};

QTEST_GUILESS_MAIN(TestStoredList)
#include "test_stored_list.moc"
