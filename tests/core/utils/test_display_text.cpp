// Peer text shown on one line: controls, escapes and direction marks come out visible.
#include <QTest>

#include "core/utils/display_text.h"

using namespace wispline;

class TestDisplayText final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Alice's laptop") << QStringLiteral("Alice's laptop");
        QTest::newRow("Chinese and emoji kept") << QStringLiteral("书房 😀") << QStringLiteral("书房 😀");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("newline") << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("a\\rb");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QStringLiteral("a\\tb");
        // Just the ESC character is replaced; the [2K behind it stays as ordinary text, which
        // erases nothing without ESC.
        QTest::newRow("erase line escape") << QStringLiteral("\x1b[2Kok") << QStringLiteral("\\x1b[2Kok");
        QTest::newRow("NUL and BEL") << QString(QChar(0)) + QStringLiteral("\a") << QStringLiteral("\\x00\\x07");
        QTest::newRow("DEL") << QStringLiteral("\x7f") << QStringLiteral("\\x7f");
        // 0x9b alone does the work of ESC [. It is joined on as a QChar because in a literal
        // \x9b2K the 2 would be read as another hex digit.
        QTest::newRow("C1 CSI") << QString(QChar(0x9b)) + QStringLiteral("2K") << QStringLiteral("\\u{9b}2K");
        QTest::newRow("C1 NEL") << QString(QChar(0x85)) << QStringLiteral("\\u{85}");
        QTest::newRow("first printable Latin-1 kept") << QString(QChar(0xa0)) << QString(QChar(0xa0));
        QTest::newRow("right-to-left override")
            << QStringLiteral("photo\u202Egpj.exe") << QStringLiteral("photo\\u{202e}gpj.exe");
        QTest::newRow("every direction mark")
            << QStringLiteral("\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069")
            << QStringLiteral("\\u{61c}\\u{200e}\\u{200f}\\u{202a}\\u{202b}\\u{202c}\\u{202d}"
                              "\\u{2066}\\u{2067}\\u{2068}\\u{2069}");
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a\\u{2028}b\\u{2029}c");
        // Each sits one code point outside an escaped range: 200D before 200E, 2010 after 200F,
        // 2065 before 2066, 206A after 2069.
        QTest::newRow("neighbours of the marks kept")
            << QStringLiteral("\u200D\u2010\u2065\u206A") << QStringLiteral("\u200D\u2010\u2065\u206A");
        // A typed backslash cannot pass for an escaped control.
        QTest::newRow("typed escape") << QStringLiteral("a\\nb") << QStringLiteral("a\\\\nb");
        // Two characters in, four out. Doubling backslashes after escaping the newline would also
        // double the new escape's own backslash.
        QTest::newRow("typed escape next to a real one") << QStringLiteral("\\\n") << QStringLiteral("\\\\\\n");
        QTest::newRow("lone surrogate") << QString(QChar(0xd800)) + QStringLiteral("x") << QStringLiteral("\\u{d800}x");
        QTest::newRow("lone low surrogate at the end")
            << QStringLiteral("x") + QString(QChar(0xdc00)) << QStringLiteral("x\\u{dc00}");
    }
    void oneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(oneLineDisplayText(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestDisplayText)
#include "test_display_text.moc"
