// The shell's locale choice: an exact language and country match among the supported locales,
// English (US) otherwise.
#include <QTest>

#include "l10n/locale_resolution.h"

using namespace wispline;
using namespace Qt::StringLiterals;

using OptionalLocale = std::optional<QLocale>;
// Test columns store their values through Qt's meta-type system, which this makes known to the
// optional type. The macro specialises a template, so it has to stand at file scope, outside the
// class.
Q_DECLARE_METATYPE(OptionalLocale)

class TestLocaleResolution final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pins the order as well as the content. Chinese comes first, yet the fallback is English, so
    // the fallback is not simply the first entry.
    void supportedOrder()
    {
        const QList<QLocale> supported = supportedLocales();
        QCOMPARE(supported.size(), 2);
        QCOMPARE(supported.at(0).name(), u"zh_CN"_s);
        QCOMPARE(supported.at(1).name(), u"en_US"_s);
    }

    void resolve_data()
    {
        QTest::addColumn<OptionalLocale>("requested");
        QTest::addColumn<QList<QLocale>>("supported");
        QTest::addColumn<QString>("expected");
        const QList<QLocale> shell = supportedLocales();
        QTest::newRow("zh_CN") << OptionalLocale(QLocale(u"zh_CN"_s)) << shell << u"zh_CN"_s;
        QTest::newRow("en_US") << OptionalLocale(QLocale(u"en_US"_s)) << shell << u"en_US"_s;
        // An empty optional, meaning no locale was requested, goes straight to the fallback.
        QTest::newRow("absent") << OptionalLocale() << shell << u"en_US"_s;
        // Same language is not enough: the country must match too.
        QTest::newRow("zh_TW falls back to English") << OptionalLocale(QLocale(u"zh_TW"_s)) << shell << u"en_US"_s;
        QTest::newRow("zh_HK falls back to English") << OptionalLocale(QLocale(u"zh_HK"_s)) << shell << u"en_US"_s;
        QTest::newRow("en_GB") << OptionalLocale(QLocale(u"en_GB"_s)) << shell << u"en_US"_s;
        QTest::newRow("fr_FR") << OptionalLocale(QLocale(u"fr_FR"_s)) << shell << u"en_US"_s;
        // The fallback does not have to be in the list: with nothing supported the answer is still
        // en_US.
        QTest::newRow("nothing supported") << OptionalLocale(QLocale(u"zh_CN"_s)) << QList<QLocale>() << u"en_US"_s;
        // The match is the second entry, so the search must go past fr_FR. It also shows that the
        // list passed in is used, not the shell's own.
        QTest::newRow("first match in list order")
            << OptionalLocale(QLocale(u"de_DE"_s)) << QList<QLocale>{QLocale(u"fr_FR"_s), QLocale(u"de_DE"_s)}
            << u"de_DE"_s;
        // "iw" is the withdrawn code for Hebrew.
        QTest::newRow("deprecated language code")
            << OptionalLocale(QLocale(u"iw_IL"_s)) << QList<QLocale>{QLocale(u"he_IL"_s)} << u"he_IL"_s;
    }
    void resolve()
    {
        QFETCH(OptionalLocale, requested);
        QFETCH(QList<QLocale>, supported);
        QFETCH(QString, expected);
        // Locales are compared by name, language and country, so a mismatch prints as two readable
        // codes.
        QCOMPARE(resolveSupportedLocale(requested, supported).name(), expected);
    }
};

// No window is involved, so a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(TestLocaleResolution)
#include "test_locale_resolution.moc"
