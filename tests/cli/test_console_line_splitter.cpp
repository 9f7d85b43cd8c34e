// Lines of standard input as wispline-cli reads them on Windows, from what line-mode reads return.
#include <QTest>

#include "cli/console_line_splitter.h"

using namespace wispline::cli;

// Each row feeds its reads, in order, to a fresh splitter. split() joins whatever the add() calls
// return into one list, compares that with the expected lines, and checks ended() once after the
// last read. The rows therefore fix which lines come out in total, not which read delivered them.
class TestConsoleLineSplitter final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void split_data()
    {
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("ended");
        const QString ctrlZ(QChar(0x1a));
        QTest::newRow("one answer") << QStringList{QStringLiteral("y\r\n")} << QStringList{QStringLiteral("y")} << false;
        QTest::newRow("trimmed") << QStringList{QStringLiteral("  yes \r\n")} << QStringList{QStringLiteral("yes")}
                                 << false;
        // The line end itself is split: "\r" closes the second read and "\n" comes alone in the
        // third. One "yes" must come out, with no extra empty line.
        QTest::newRow("line across reads") << QStringList{QStringLiteral("ye"), QStringLiteral("s\r"), QStringLiteral("\n")}
                                           << QStringList{QStringLiteral("yes")} << false;
        QTest::newRow("two lines in one read")
            << QStringList{QStringLiteral("n\r\ny\r\n")} << QStringList{QStringLiteral("n"), QStringLiteral("y")} << false;
        // Without a line end nothing may be returned yet, since a later read could still add to
        // the answer.
        QTest::newRow("unfinished line waits") << QStringList{QStringLiteral("y")} << QStringList{} << false;
        QTest::newRow("pipe line ends") << QStringList{QStringLiteral("y\n")} << QStringList{QStringLiteral("y")} << false;
        // A bare line end is an answer too: a list holding one empty string, which differs from
        // the empty list of an unfinished line.
        QTest::newRow("empty line") << QStringList{QStringLiteral("\r\n")} << QStringList{QString()} << false;
        // Alt codes and other characters beyond Latin come through whole.
        QTest::newRow("typed with Alt codes") << QStringList{QStringLiteral("ÿ 是\r\n")}
                                              << QStringList{QStringLiteral("ÿ 是")} << false;
        QTest::newRow("Ctrl+Z ends the input") << QStringList{ctrlZ + QStringLiteral("\r\n")} << QStringList{} << true;
        QTest::newRow("Ctrl+Z after earlier lines")
            << QStringList{QStringLiteral("n\r\n"), ctrlZ + QStringLiteral("\r\n")} << QStringList{QStringLiteral("n")}
            << true;
        QTest::newRow("nothing after Ctrl+Z counts")
            << QStringList{ctrlZ + QStringLiteral("\r\ny\r\n")} << QStringList{} << true;
        // "junk" is dropped up to the line end, but "n" still comes through and ended stays false.
        // Ctrl+Z ends the input in the rows where it starts a line.
        QTest::newRow("Ctrl+Z inside a line ends only the line")
            << QStringList{QStringLiteral("y") + ctrlZ + QStringLiteral("junk\r\nn\r\n")}
            << QStringList{QStringLiteral("y"), QStringLiteral("n")} << false;
        // The ten characters over the limit vanish; they must not turn up as a second line.
        QTest::newRow("overlong line keeps its start")
            << QStringList{QStringLiteral("a").repeated(ConsoleLineSplitter::maxLineLength + 10) + QStringLiteral("\r\n")}
            << QStringList{QStringLiteral("a").repeated(ConsoleLineSplitter::maxLineLength)} << false;
    }
    void split()
    {
        QFETCH(QStringList, reads);
        QFETCH(QStringList, lines);
        QFETCH(bool, ended);
        ConsoleLineSplitter splitter;
        QStringList got;
        for (const QString &read : reads)
            got += splitter.add(read);
        QCOMPARE(got, lines);
        QCOMPARE(splitter.ended(), ended);
    }
};

QTEST_GUILESS_MAIN(TestConsoleLineSplitter)
#include "test_console_line_splitter.moc"
