// Scrambled constants: the decoding routine and the fixed protocol values every peer relies on.
#include <QTest>

#include "core/network/protocol/constants.h"
#include "core/utils/crypto_util.h"
#include "core/utils/scrambled_constant.h"

using namespace wispline;

// Pins down the scrambled text codec, the protocol values stored through it and a string
// comparison. QtTest pairs a slot ending in _data with the slot of the same name and runs that
// slot once for each row. Decoding is checked first with hand-computed inputs, then with refused
// ones, then against encode. The later slots compare decoded constants with literals, so a wrong
// key or a wrong stored text shows up as a plain value mismatch. The decode counter belongs to the
// process, so its test compares two readings and does not expect a start from zero.
class TestConstants final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decode_data()
    {
        // The values streamed into each row must follow the column order and types declared here,
        // because QFETCH looks a column up by name and checks its type.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty text, any key") << QString() << 0x5A << QString();
        QTest::newRow("key 0 is plain base64") << QStringLiteral("aGVsbG8=") << 0 << QStringLiteral("hello");
        // "hi" = 0x68 0x69; XOR 0x01 -> 0x69 0x68 = "ih" -> base64 "aWg="
        QTest::newRow("xor applied") << QStringLiteral("aWg=") << 1 << QStringLiteral("hi");
        // "é" = C3 A9; XOR 0xFF -> 3C 56 -> "PFY="
        QTest::newRow("multi-byte UTF-8") << QStringLiteral("PFY=") << 0xFF << QStringLiteral("é");
    }
    void decode()
    {
        QFETCH(QString, stored);
        QFETCH(int, key);
        QFETCH(QString, expected);
        // The key column is an int so that plain literals fit, and the cast narrows it to the
        // single byte that is XORed over the data.
        QCOMPARE(SecureString::decode(stored, static_cast<quint8>(key)), expected);
    }

    void decodeRefusesBadInput_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("key");
        // The character @ lies outside the base64 alphabet. Qt's default decoding skips such
        // characters, so a refusal needs strict decoding.
        QTest::newRow("not base64") << QStringLiteral("@@@@") << 0;
        // This is "hello" without its final =, seven characters where padded base64 needs a
        // multiple of four.
        QTest::newRow("bad padding") << QStringLiteral("aGVsbG8") << 0;
        // The first eight characters alone decode to "hello", so the tail must cause a refusal and
        // not be dropped.
        QTest::newRow("non-ASCII") << QStringLiteral("aGVsbG8=é") << 0;
        // 0xFF alone is never valid UTF-8: "/w==" with key 0.
        QTest::newRow("invalid UTF-8") << QStringLiteral("/w==") << 0;
        // A lone continuation byte after XOR: 0x80 ^ 0x00.
        QTest::newRow("lone continuation") << QStringLiteral("gA==") << 0;
    }
    void decodeRefusesBadInput()
    {
        QFETCH(QString, stored);
        QFETCH(int, key);
        // Only a DecodeError passes; a normal return or an exception of an unrelated type fails
        // the row.
        QVERIFY_THROWS_EXCEPTION(DecodeError, SecureString::decode(stored, static_cast<quint8>(key)));
    }

    void encodeRoundTrips()
    {
        // Key 0 leaves the bytes as they are and 0xFF flips every bit; the other two change some
        // bits.
        for (int key : {0, 1, 0x5A, 0xFF}) {
            // Three-byte characters next to ASCII put bytes both above and below 0x80 through the
            // XOR.
            const QString text = QStringLiteral("羽渡 wispline/v2");
            QCOMPARE(SecureString::decode(SecureString::encode(text, key), key), text);
        }
    }

    void protocolValues()
    {
        QCOMPARE(ProtocolConstants::port(), quint16(53317));
        QCOMPARE(ProtocolConstants::multicastAddress(), QStringLiteral("239.255.53.17"));
        QCOMPARE(ProtocolConstants::registerPath(), QStringLiteral("/api/wispline/v2/register"));
        QCOMPARE(ProtocolConstants::prepareUploadPath(), QStringLiteral("/api/wispline/v2/prepare-upload"));
        // The closing slash belongs to the value, so a caller can append the rest of the path
        // directly.
        QCOMPARE(ProtocolConstants::uploadPathPrefix(), QStringLiteral("/api/wispline/v2/upload/"));
        QCOMPARE(ProtocolConstants::cancelPath(), QStringLiteral("/api/wispline/v2/cancel"));
        QCOMPARE(ProtocolConstants::headerPin(), QStringLiteral("X-Wispline-Pin"));
        QCOMPARE(ProtocolConstants::headerSessionId(), QStringLiteral("X-Wispline-Session"));
    }

    void eachMemberDecodesOnce()
    {
        // Reads the eight getters that protocolValues checks. A new getter must be added here too,
        // or its caching goes untested.
        auto readAll = [] {
            ProtocolConstants::port();
            ProtocolConstants::multicastAddress();
            ProtocolConstants::registerPath();
            ProtocolConstants::prepareUploadPath();
            ProtocolConstants::uploadPathPrefix();
            ProtocolConstants::cancelPath();
            ProtocolConstants::headerPin();
            ProtocolConstants::headerSessionId();
        };
        readAll();
        const int afterFirst = ProtocolConstants::decodeCount();
        // A lower bound, not an exact count, leaves room for other decodes in the same process.
        QVERIFY(afterFirst >= 8);
        readAll();
        QCOMPARE(ProtocolConstants::decodeCount(), afterFirst);
        // Taking the address needs a getter that returns a reference, and equal addresses show
        // that both calls reach the same stored string.
        QCOMPARE(&ProtocolConstants::registerPath(), &ProtocolConstants::registerPath());
    }

    // The other fixed texts locate stored data: pin their values so they never drift.
    void storedNamesNeverChange()
    {
        QCOMPARE(scrambled::hiveDirName.decode(), QStringLiteral("wispline_store"));
        QCOMPARE(scrambled::defaultIp.decode(), QStringLiteral("127.0.0.1"));
        // The order here must match the literal list below, since the two lists are compared
        // position by position.
        const QStringList keys{scrambled::kDeviceAlias.decode(),   scrambled::kAutoAccept.decode(),
                               scrambled::kClassifyByType.decode(), scrambled::kCloseToTray.decode(),
                               scrambled::kMinimizeToTray.decode(), scrambled::kThemeMode.decode(),
                               scrambled::kLocale.decode(),        scrambled::kPinCode.decode(),
                               scrambled::kPinProtection.decode(), scrambled::kTrustedDevices.decode()};
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(keys, (QStringList{QStringLiteral("device_alias"), QStringLiteral("auto_accept"),
                                    QStringLiteral("classify_by_type"), QStringLiteral("close_to_tray"),
                                    QStringLiteral("minimize_to_tray"), QStringLiteral("theme_mode"),
                                    QStringLiteral("locale"), QStringLiteral("pin_code"),
                                    QStringLiteral("pin_protection"), QStringLiteral("trusted_devices")}));
        QCOMPARE(scrambled::secureKeyAlias.decode(), QStringLiteral("wispline_tls_private_key"));
        QCOMPARE(scrambled::certificateBaseName.decode(), QStringLiteral("wispline_tls"));
        QCOMPARE(scrambled::certificateSubjectName.decode(), QStringLiteral("Wispline"));
        QCOMPARE(scrambled::certificateCountry.decode(), QStringLiteral("CN"));
    }

    void constantTimeEquals_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("equal");
        QTest::newRow("both empty") << QString() << QString() << true;
        QTest::newRow("equal") << QStringLiteral("ABCDEF") << QStringLiteral("ABCDEF") << true;
        // The shorter text is a prefix of the longer, so comparing only the common length would
        // wrongly call them equal.
        QTest::newRow("different length") << QStringLiteral("ABC") << QStringLiteral("ABCD") << false;
        QTest::newRow("case differs") << QStringLiteral("abcdef") << QStringLiteral("ABCDEF") << false;
        // A loop that stops one unit early would miss this difference.
        QTest::newRow("last unit differs") << QStringLiteral("ABCDEF") << QStringLiteral("ABCDEG") << false;
        // The emoji is a surrogate pair, which makes three UTF-16 units in each text.
        QTest::newRow("non-BMP equal") << QStringLiteral("a😀") << QStringLiteral("a😀") << true;
    }
    void constantTimeEquals()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, equal);
        // Only the result is compared; the time taken plays no part in the test.
        QCOMPARE(wispline::constantTimeEquals(a, b), equal);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include has to follow
// the class because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestConstants)
#include "test_constants.moc"
