// The one place figures are written for people: sizes and speeds at their unit edges, durations
// and times left in both languages, how long ago at every threshold, and singular forms.
#include <QDateTime>
#include <QTest>

#include "l10n/formatting.h"

using namespace wispline;
using namespace Qt::StringLiterals;
using namespace std::chrono;

class TestFormatting final : public QObject {
    Q_OBJECT
    // Built with the test, not when the program starts: texts read the deployment settings once,
    // when first built, and another test of this executable sets them first.
    const AppLocalizations english{QLocale(QLocale::English, QLocale::UnitedStates)};
    const AppLocalizations chinese{QLocale(QLocale::Chinese, QLocale::China)};

private Q_SLOTS:
    // The formatters are called while the table is being built, so a row holds two finished
    // strings and one comparison serves sizes, speeds and clock readings alike.
    void sizesAndSpeeds_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << format::size(0) << u"0 B"_s;
        // A negative size is shown as zero, with no minus sign.
        QTest::newRow("negative") << format::size(-5) << u"0 B"_s;
        QTest::newRow("last byte count") << format::size(1023) << u"1023 B"_s;
        QTest::newRow("one KB") << format::size(1024) << u"1.0 KB"_s;
        QTest::newRow("1.5 KB") << format::size(1536) << u"1.5 KB"_s;
        // The unit is picked from the byte count before rounding. 1048575 bytes is still below a
        // MB, and 1048575 / 1024 = 1023.999 then rounds to 1024.0 KB.
        QTest::newRow("just under a MB") << format::size(1024 * 1024 - 1) << u"1024.0 KB"_s;
        QTest::newRow("one MB") << format::size(1024 * 1024) << u"1.0 MB"_s;
        // The cast cuts 12897484.8 to 12897484 bytes, a shade under 12.3 MB, so the expected text
        // holds because the last decimal is rounded, not cut.
        QTest::newRow("12.3 MB") << format::size(qint64(12.3 * 1024 * 1024)) << u"12.3 MB"_s;
        QTest::newRow("GB, two decimals") << format::size(1536LL * 1024 * 1024) << u"1.50 GB"_s;
        // The LL suffix makes the whole product 64-bit; 2 * 1024^4 would overflow an int.
        QTest::newRow("TB") << format::size(2LL * 1024 * 1024 * 1024 * 1024) << u"2.00 TB"_s;
        QTest::newRow("speed") << format::speed(1.5 * 1024 * 1024) << u"1.5 MB/s"_s;
        QTest::newRow("slow") << format::speed(500) << u"500 B/s"_s;
        QTest::newRow("no speed") << format::speed(0) << u"0 B/s"_s;
        QTest::newRow("clock, seconds") << format::clockReading(5) << u"0:05"_s;
        QTest::newRow("clock, minutes") << format::clockReading(754) << u"12:34"_s;
        // 3723 = 3600 + 2 * 60 + 3. Minutes get a leading zero once hours stand before them, while
        // a leading minutes figure, as in 0:05, gets none.
        QTest::newRow("clock, hours") << format::clockReading(3723) << u"1:02:03"_s;
        // No value reads as a dash, which keeps an unknown time apart from 0:00.
        QTest::newRow("clock, unknown") << format::clockReading(std::nullopt) << u"-"_s;
    }
    void sizesAndSpeeds()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void durations_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        // The LL suffixes matter: Qt Test checks that a value has its column's type, and a plain 0
        // would be an int, not a qint64.
        QTest::newRow("nothing") << 0LL << u"0.0 s"_s << u"0.0秒"_s;
        QTest::newRow("tenths cut") << 14'180LL << u"14.1 s"_s << u"14.1秒"_s;
        // Tenths are cut, not rounded. 59.99 s would round to 60.0 s, a reading that belongs to
        // the minute form of the next row.
        QTest::newRow("never 60.0 s") << 59'990LL << u"59.9 s"_s << u"59.9秒"_s;
        QTest::newRow("a minute") << 60'000LL << u"1 min 0 s"_s << u"1分0秒"_s;
        // 125700 ms is 2 * 60000 + 5700. From one minute up the tenths are dropped, leaving 5 s.
        QTest::newRow("minutes") << 125'700LL << u"2 min 5 s"_s << u"2分5秒"_s;
        // 3725 s is 1 h 2 min 5 s; once hours appear, the seconds are left out.
        QTest::newRow("hours") << 3'725'000LL << u"1 h 2 min"_s << u"1小时2分"_s;
    }
    void durations()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        QCOMPARE(format::duration(milliseconds(ms), english), en);
        QCOMPARE(format::duration(milliseconds(ms), chinese), zh);
    }

    void timeLeft_data()
    {
        QTest::addColumn<std::optional<qint64>>("seconds");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        // An empty optional means no estimate yet and has its own wording, whereas the zero in the
        // next row is a real value and is printed as one.
        QTest::newRow("unknown") << std::optional<qint64>() << u"Calculating..."_s << u"计算中..."_s;
        QTest::newRow("done") << std::optional<qint64>(0) << u"0 s remaining"_s << u"剩余 0秒"_s;
        QTest::newRow("seconds") << std::optional<qint64>(8) << u"8 s remaining"_s << u"剩余 8秒"_s;
        QTest::newRow("minutes") << std::optional<qint64>(90) << u"1 min 30 s remaining"_s << u"剩余 1分30秒"_s;
        // 7260 = 2 * 3600 + 60. Times left are in whole seconds, so no tenths appear here, unlike
        // in durations.
        QTest::newRow("hours") << std::optional<qint64>(7260) << u"2 h 1 min remaining"_s << u"剩余 2小时1分"_s;
    }
    void timeLeft()
    {
        QFETCH(std::optional<qint64>, seconds);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        QCOMPARE(format::remaining(seconds, english), en);
        QCOMPARE(format::remaining(seconds, chinese), zh);
    }

    void timeAgo_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        // A negative age puts "now" before "then", as clocks that disagree can do; it reads as
        // just now.
        QTest::newRow("in the future") << -30LL << u"Just now"_s << u"刚刚"_s;
        QTest::newRow("59 s") << 59LL << u"Just now"_s << u"刚刚"_s;
        QTest::newRow("60 s") << 60LL << u"1 min ago"_s << u"1分钟前"_s;
        // Ages are cut to whole units: 3599 / 60 gives 59 min, and one second more moves on to
        // hours. The rows come in pairs, on either side of a threshold.
        QTest::newRow("59 min") << 3599LL << u"59 min ago"_s << u"59分钟前"_s;
        QTest::newRow("1 h") << 3600LL << u"1 h ago"_s << u"1小时前"_s;
        QTest::newRow("23 h") << 86399LL << u"23 h ago"_s << u"23小时前"_s;
        QTest::newRow("1 d") << 86400LL << u"1 d ago"_s << u"1天前"_s;
        QTest::newRow("6 d") << 7 * 86400LL - 1 << u"6 d ago"_s << u"6天前"_s;
        // Empty strings mark the row where the date takes over. timeAgo() puts in the expected
        // date itself, since that text depends on the flag it passes.
        QTest::newRow("7 d: the date") << 7 * 86400LL << QString() << QString();
    }
    void timeAgo()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        // 9:05 in the morning of 5 March 2024, local time.
        const QDateTime local(QDate(2024, 3, 5), QTime(9, 5, 30));
        // The moment starts as local time and becomes milliseconds since the epoch, so the
        // expected date and hour hold in the machine's own time zone. Its 30 seconds do not show
        // in the result.
        const format::WallTime then{milliseconds(local.toMSecsSinceEpoch())};
        // "now" is counted from the fixed moment, not read from the clock, so the edges are hit to
        // the second.
        const auto now = then + seconds(secondsAgo);
        QCOMPARE(format::timeAgo(then, now, english, true), en.isEmpty() ? u"2024-03-05 09:05"_s : en);
        QCOMPARE(format::timeAgo(then, now, chinese, true), zh.isEmpty() ? u"2024-03-05 09:05"_s : zh);
        // The last argument decides whether the date carries the hour and minute. Relative texts
        // are the same either way.
        QCOMPARE(format::timeAgo(then, now, english, false), en.isEmpty() ? u"2024-03-05"_s : en);
    }

    void countedThings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("zh");
        QTest::newRow("no devices") << u"devicesFound"_s << 0LL << u"0 devices found"_s << u"发现 0 台设备"_s;
        QTest::newRow("one device") << u"devicesFound"_s << 1LL << u"1 device found"_s << u"发现 1 台设备"_s;
        QTest::newRow("two devices") << u"devicesFound"_s << 2LL << u"2 devices found"_s << u"发现 2 台设备"_s;
        QTest::newRow("one file") << u"filesCount"_s << 1LL << u"1 file"_s << u"1 个"_s;
        // Eleven takes the plural: the choice rests on the whole number, not on its last digit.
        QTest::newRow("eleven files") << u"filesCount"_s << 11LL << u"11 files"_s << u"11 个"_s;
        QTest::newRow("one selected") << u"filesSelected"_s << 1LL << u"1 file selected"_s << u"已选择 1 个文件"_s;
        QTest::newRow("one recent") << u"recentFilesSubtitle"_s << 1LL << u"1 recent file"_s << u"最近接收 1 个文件"_s;
        // A key whose English text has no separate singular still works with a count of 1 and uses
        // its ordinary form.
        QTest::newRow("no singular form") << u"moreFiles"_s << 1LL << u"and 1 more"_s << u"还有 1 个"_s;
    }
    void countedThings()
    {
        QFETCH(QString, key);
        QFETCH(qint64, count);
        QFETCH(QString, en);
        QFETCH(QString, zh);
        QCOMPARE(format::counted(english, key, count), en);
        QCOMPARE(format::counted(chinese, key, count), zh);
    }

    // The count goes in first: a name holding "@count" stays as it is.
    void countedWithMore()
    {
        const AppLocalizations::Params device{{u"device"_s, u"@count's PC"_s}};
        // Were the device name put in before the count, the "@count" inside it would be replaced
        // too and the text would begin with "1's PC".
        QCOMPARE(format::counted(english, u"incomingOfferMessage"_s, 1, device), u"@count's PC wants to send you 1 file"_s);
        QCOMPARE(format::counted(chinese, u"incomingOfferMessage"_s, 3, device), u"@count's PC 想发送 3 个文件给你"_s);
        QCOMPARE(format::counted(english, u"totalFiles"_s, 1, {{u"size"_s, u"2.0 KB"_s}}), u"1 file, total size 2.0 KB"_s);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc include has to
// follow because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestFormatting)
#include "test_formatting.moc"
