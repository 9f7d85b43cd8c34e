// The frame format, checked against frames assembled byte by byte in this file.
#include <QTest>

#include "core/storage/kv/kv_frame.h"
#include "core/storage/kv_test_bytes.h"

using namespace wispline;
using namespace kvbytes;
using namespace Qt::Literals::StringLiterals;

// Checks a key-value frame format in both directions: values are encoded and compared with bytes
// built by separate helpers, and those bytes are decoded and compared with the values. A frame is
// a four-byte little-endian length counting the whole frame, a key, an optional value led by a
// type tag, and a CRC-32 of everything before it. Wrong contents under a matching checksum make
// KvFrameReader throw, while broken framing is reported as Damaged and can be stepped over with
// skipDamage. The tests share no state. The metatype declaration lets KvValue be a column type in
// the data tables.
Q_DECLARE_METATYPE(wispline::KvValue)

namespace {

// Decodes the first frame and ignores what follows it. A deletion has no value and comes back as
// null here, so tests that must tell a deletion from a stored null use the reader directly.
// KvError comes either from the reader or from the throw below when no whole frame is found.
KvValue decodeOnly(const QByteArray &bytes)
{
    KvFrameReader reader(bytes);
    KvFrame frame;
    if (reader.next(&frame) != KvFrameReader::Result::Frame)
        throw KvError(u"no frame"_s);
    return frame.value.value_or(KvValue());
}

// Builds depth lists inside each other, each holding one element, around a single null; depth 2
// gives tag 10, count 1, tag 10, count 1, tag 0. The innermost element has to be a null: a lone
// integer there would be re-encoded as a typed list with tag 6, and the round trip would no longer
// give the same bytes.
QByteArray nestedLists(int depth)
{
    QByteArray out;
    for (int i = 0; i < depth; ++i)
        out += u8(10) + u32(1);
    return out + u8(0);
}

} // namespace

// Qt Test pairs a slot with its table by name, running foo once for each row added by foo_data, so
// the two must be renamed together.
class TestKvFormat final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void checksumIsTheCommonCrc32()
    {
        // 0xCBF43926 is the published CRC-32 check value for these nine digits. The encoder's
        // checksum and the helpers' own are both held to it, so the expected frames below do not
        // depend on the code under test.
        QCOMPARE(kvformat::crc32("123456789"), 0xCBF43926u);
        QCOMPARE(kvbytes::crc32("123456789"), 0xCBF43926u);
        QCOMPARE(kvformat::crc32(""), 0u);
        // Continuing over a second piece equals one pass over both.
        QCOMPARE(kvformat::crc32("6789", kvformat::crc32("12345")), 0xCBF43926u);
    }

    void integerIsStoredAsDouble()
    {
        // 53317 as the IEEE-754 double 53317.0, written out by hand.
        const QByteArray valueBytes = QByteArray::fromHex("01" "00000000a008ea40");
        // Ties the f64 helper to the hand-written bytes: 53317.0 is 0x40EA08A000000000, stored
        // lowest byte first. Later tables rely on f64 for their expected values.
        QCOMPARE(valueBytes.mid(1), f64(53317.0));
        // The length 0x14 is 20: 4 for the length itself, 3 for the key (kind 1, size 1, the
        // letter n), 9 for the value (tag 1 and a double) and 4 for the checksum. The checksum
        // covers the length field as well as key and value.
        const QByteArray expected = QByteArray::fromHex("14000000" "0101" "6e") + valueBytes
                                    + u32(crc32(QByteArray::fromHex("14000000" "01016e") + valueBytes));
        QCOMPARE(kvformat::encodeFrame(u"n"_s, KvValue(53317)), expected);
        const KvValue back = decodeOnly(expected);
        // The number is stored as a double, so only tag 1 tells the reader to give back an
        // integer.
        QVERIFY(back.isInt());
        QCOMPARE(back.toInt(), 53317);
    }

    // Each value is encoded exactly as the hand-built bytes, and those bytes decode to the value.
    void tagsAndListRule_data()
    {
        // decodedType is a column of its own because a typed list and a generic list with equal
        // elements compare equal, so comparing values alone would not notice the wrong type coming
        // back.
        QTest::addColumn<KvValue>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("decodedType");

        using T = KvValue::Type;
        QTest::newRow("null") << KvValue() << u8(0) << int(T::Null);
        QTest::newRow("negative int") << KvValue(-7) << u8(1) + f64(-7.0) << int(T::Int);
        // Up to 2^53 a double holds every integer exactly. Beyond that neighbouring integers start
        // to share one double, so a round trip could change the number.
        QTest::newRow("int 2^53") << KvValue(qint64(1) << 53) << u8(1) + f64(9007199254740992.0)
                                  << int(T::Int);
        QTest::newRow("double") << KvValue(0.5) << u8(2) + f64(0.5) << int(T::Double);
        QTest::newRow("true") << KvValue(true) << u8(3) + u8(1) << int(T::Bool);
        QTest::newRow("false") << KvValue(false) << u8(3) + u8(0) << int(T::Bool);
        // The count is in UTF-8 bytes, not characters: 3 + 3 for the two ideographs, 1 for the
        // space and 2 for the accented letter make 9.
        QTest::newRow("text") << KvValue(u"羽渡 é"_s) << u8(4) + u32(9) + "\xe7\xbe\xbd\xe6\xb8\xa1 \xc3\xa9"
                              << int(T::String);
        QTest::newRow("empty text") << KvValue(QString()) << u8(4) + u32(0) << int(T::String);
        // The size is passed explicitly because the data starts with a zero byte, which would
        // otherwise end the string at length 0.
        QTest::newRow("bytes") << KvValue(QByteArray("\x00\xff", 2)) << u8(5) + u32(2) + QByteArray("\x00\xff", 2)
                               << int(T::Bytes);
        // Typed lists carry one tag for the whole list, and their elements follow without tags of
        // their own. In a tag 10 list each element has its own tag.
        QTest::newRow("int list") << KvValue(QList<qint64>{1, -2}) << u8(6) + u32(2) + f64(1) + f64(-2)
                                  << int(T::IntList);
        QTest::newRow("double list") << KvValue(QList<double>{1.5}) << u8(7) + u32(1) + f64(1.5)
                                     << int(T::DoubleList);
        QTest::newRow("bool list") << KvValue(QList<bool>{true, false}) << u8(8) + u32(2) + u8(1) + u8(0)
                                   << int(T::BoolList);
        const QByteArray twoTexts = u8(9) + u32(2) + text(u"ab"_s) + text(u"日"_s);
        QTest::newRow("text list") << KvValue(QStringList{u"ab"_s, u"日"_s}) << twoTexts
                                   << int(T::StringList);
        // The list-tag rule applies to generic lists too.
        QTest::newRow("generic list of texts") << KvValue(KvList{u"ab"_s, u"日"_s}) << twoTexts
                                               << int(T::StringList);
        QTest::newRow("generic list of ints") << KvValue(KvList{3, 4}) << u8(6) + u32(2) + f64(3) + f64(4)
                                              << int(T::IntList);
        QTest::newRow("generic list of bools") << KvValue(KvList{true}) << u8(8) + u32(1) + u8(1)
                                               << int(T::BoolList);
        QTest::newRow("generic list of doubles") << KvValue(KvList{2.5}) << u8(7) + u32(1) + f64(2.5)
                                                 << int(T::DoubleList);
        // A single null is enough to keep the list generic, since the typed form has no way to
        // mark one element as null.
        QTest::newRow("texts with a null") << KvValue(KvList{u"a"_s, KvValue()})
                                           << u8(10) + u32(2) + textValue(u"a"_s) + u8(0) << int(T::List);
        // Equal numbers do not make equal types: 1 and 1.0 keep tags 1 and 2, so the list stays
        // generic and both types survive the round trip.
        QTest::newRow("int and double") << KvValue(KvList{1, 1.0})
                                        << u8(10) + u32(2) + intValue(1) + u8(2) + f64(1.0) << int(T::List);
        // With no elements there is no common type to choose, so an empty generic list keeps tag
        // 10, while an empty QStringList below keeps its own tag 9.
        QTest::newRow("empty generic list") << KvValue(KvList{}) << u8(10) + u32(0) << int(T::List);
        QTest::newRow("empty text list") << KvValue(QStringList{}) << u8(9) + u32(0) << int(T::StringList);
        // Only the outer list is generic. The typed rule is applied again to each inner list,
        // which gives tag 6 for the first and tag 9 for the empty second.
        QTest::newRow("nested lists") << KvValue(KvList{KvList{1}, QStringList{}})
                                      << u8(10) + u32(2) + u8(6) + u32(1) + f64(1) + u8(9) + u32(0)
                                      << int(T::List);
        // The shape of the history lists: tag 10 of tag-11 maps from text to text or integer.
        const KvMap device{{u"ip"_s, u"10.0.0.2"_s}, {u"port"_s, 53317}};
        const KvMap file{{u"name"_s, u"a.txt"_s}, {u"size"_s, 12}};
        QTest::newRow("list of maps")
            << KvValue(KvList{device, file})
            << u8(10) + u32(2)                                                                    //
                   + u8(11) + u32(2) + textValue(u"ip"_s) + textValue(u"10.0.0.2"_s)              //
                   + textValue(u"port"_s) + intValue(53317)                                       //
                   + u8(11) + u32(2) + textValue(u"name"_s) + textValue(u"a.txt"_s)               //
                   + textValue(u"size"_s) + intValue(12)
            << int(T::List);
        // Map keys are full values with their own tags, so an integer or even a null can be a key.
        // The expected bytes hold the entries in the order in which they are given here.
        QTest::newRow("map with non-text keys") << KvValue(KvMap{{7, true}, {KvValue(), 0.25}})
                                                << u8(11) + u32(2) + intValue(7) + u8(3) + u8(1) + u8(0) + u8(2)
                                                       + f64(0.25)
                                                << int(T::Map);
    }

    // Comparing with hand-built bytes in both directions catches a mistake made alike by encoder
    // and decoder, which a plain round trip would let through.
    void tagsAndListRule()
    {
        QFETCH(KvValue, value);
        QFETCH(QByteArray, bytes);
        QFETCH(int, decodedType);

        const QByteArray expected = frame(textKey(u"k"_s) + bytes);
        QCOMPARE(kvformat::encodeFrame(u"k"_s, value), expected);

        const KvValue back = decodeOnly(expected);
        QCOMPARE(int(back.type()), decodedType);
        QCOMPARE(back, value);
    }

    // Looks up entries of a decoded map by text key, as a caller would. A key that is not in the
    // map yields a null value rather than an error.
    void historyListReadsBackAsMaps()
    {
        const QByteArray bytes = frame(textKey(u"device_history"_s) + u8(10) + u32(1) + u8(11) + u32(2)
                                       + textValue(u"alias"_s) + textValue(u"Desk"_s)
                                       + textValue(u"port"_s) + intValue(53317));
        const KvValue history = decodeOnly(bytes);
        QCOMPARE(history.toList().size(), 1);
        const KvValue entry = history.toList().first();
        QVERIFY(entry.isMap());
        QCOMPARE(entry.value(u"alias"_s).toString(), u"Desk"_s);
        QVERIFY(entry.value(u"port"_s).isInt());
        QCOMPARE(entry.value(u"port"_s).toInt(), 53317);
        QVERIFY(entry.value(u"missing"_s).isNull());
    }

    // Readers are lenient where the format allows it.
    void lenientReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<KvValue>("expected");

        QTest::newRow("any non-zero bool byte is true") << u8(3) + u8(7) << KvValue(true);
        QTest::newRow("bool list bytes") << u8(8) + u32(2) + u8(0xff) + u8(0) << KvValue(QList<bool>{true, false});
        // These rows hold for reading only. The value 1.9 under the integer tag becomes 1, and
        // encoding that 1 again would write different bytes.
        QTest::newRow("int truncates toward zero") << u8(1) + f64(1.9) << KvValue(1);
        QTest::newRow("negative int truncates toward zero") << u8(1) + f64(-1.9) << KvValue(-1);
        // Converting a double outside the qint64 range, or a NaN, is undefined behaviour in C++,
        // so the reader has to settle both cases before it casts.
        QTest::newRow("huge int saturates") << u8(1) + f64(1e300) << KvValue(std::numeric_limits<qint64>::max());
        QTest::newRow("NaN int reads as 0") << u8(1) + f64(std::nan("")) << KvValue(0);
        // The extra bytes lie inside the frame and are covered by its length and checksum; the
        // value simply ends before them.
        QTest::newRow("bytes after the value are ignored") << textValue(u"x"_s) + "junk" << KvValue(u"x"_s);
    }

    void lenientReads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(KvValue, expected);
        QCOMPARE(decodeOnly(frame(textKey(u"k"_s) + bytes)), expected);
    }

    void keys_data()
    {
        // An intKey of -1 marks a text key. Integer keys are unsigned 32-bit numbers, so a real
        // one is never negative in this qint64 column.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("textKey");
        QTest::addColumn<qint64>("intKey");
        QTest::addColumn<bool>("deletion");

        // 0xfffffffe is above the signed 32-bit range, so a reader that went through a signed int
        // would produce -2 instead of 4294967294.
        QTest::newRow("integer key") << u8(0) + u32(0xfffffffe) + u8(3) + u8(1) << QString() << qint64(0xfffffffe)
                                     << false;
        QTest::newRow("text key") << textKey(u"ключ"_s) + u8(0) << u"ключ"_s << qint64(-1) << false;
        QTest::newRow("empty text key") << textKey(QString()) + u8(0) << QString() << qint64(-1) << false;
        // The checksum follows the key directly, with no value tag between them. This differs from
        // the rows above, where tag 0 stores an actual null.
        QTest::newRow("deletion ends after the key") << textKey(u"gone"_s) << u"gone"_s << qint64(-1) << true;
        QTest::newRow("integer deletion") << u8(0) + u32(5) << QString() << qint64(5) << true;
    }

    void keys()
    {
        QFETCH(QByteArray, bytes);
        // Inside this slot the fetched string hides the helper function textKey, so the helper
        // cannot be called here by its short name.
        QFETCH(QString, textKey);
        QFETCH(qint64, intKey);
        QFETCH(bool, deletion);

        const QByteArray whole = frame(bytes);
        KvFrameReader reader(whole);
        KvFrame read;
        QCOMPARE(reader.next(&read), KvFrameReader::Result::Frame);
        QCOMPARE(read.isDeletion(), deletion);
        QCOMPARE(read.length, quint32(whole.size()));
        const KvKey key = intKey >= 0 ? KvKey(quint32(intKey)) : KvKey(textKey);
        QVERIFY(read.key == key);
        // For a deletion read.value is empty, and encoding an empty value must give back a frame
        // that ends after the key.
        QCOMPARE(kvformat::encodeFrame(key, read.value), whole);
        QCOMPARE(reader.next(&read), KvFrameReader::Result::End);
    }

    void textKeyLimit_data()
    {
        // The size of a text key is stored in one byte, so 255 bytes of UTF-8 is the most that
        // fits. A longer key must be refused, as a cut-off size would make the rest of the key
        // read as a value.
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("fits");
        QTest::newRow("255 bytes") << QString(255, u'k') << true;
        QTest::newRow("256 bytes") << QString(256, u'k') << false;
        // 128 characters, but 256 UTF-8 bytes.
        QTest::newRow("256 bytes of two-byte characters") << QString(128, u'é') << false;
    }

    void textKeyLimit()
    {
        QFETCH(QString, key);
        QFETCH(bool, fits);
        if (fits) {
            const QByteArray bytes = kvformat::encodeFrame(key, KvValue(1));
            QCOMPARE(bytes, frame(textKey(key) + intValue(1)));
        } else {
            QVERIFY_THROWS_EXCEPTION(KvError, kvformat::encodeFrame(key, KvValue(1)));
        }
    }

    // Frames whose checksum matches but whose contents are wrong fail with these exact texts.
    void readErrors_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");

        const QString short_ = u"Not enough bytes available."_s;
        QTest::newRow("tag 12") << textKey(u"k"_s) + u8(12)
                                << u"Cannot read, unknown typeId: 12. Did you forget to register an adapter?"_s;
        // The tag must be read as an unsigned byte; through a signed char the message would say
        // -1.
        QTest::newRow("tag 255 in a list") << textKey(u"k"_s) + u8(10) + u32(1) + u8(255)
                                           << u"Cannot read, unknown typeId: 255. Did you forget to register an adapter?"_s;
        QTest::newRow("key kind 2") << u8(2) + u8(0) << u"Unsupported key type. Frame might be corrupted."_s;
        QTest::newRow("integer key cut") << u8(0) + u8(1) + u8(2) << short_;
        QTest::newRow("text key cut") << u8(1) + u8(10) + "abc" << short_;
        // The four bytes present and the four of the checksum would together make a full double.
        // The row fails as expected only if reading stops at the end of the body rather than at
        // the end of the frame.
        QTest::newRow("double cut") << textKey(u"k"_s) + u8(2) + "1234" << short_;
        QTest::newRow("text count past the frame") << textKey(u"k"_s) + u8(4) + u32(100) + "abc" << short_;
        // Counts near 2^32 must fail before anything is allocated for them.
        QTest::newRow("huge int list") << textKey(u"k"_s) + u8(6) + u32(0xffffffff) + f64(1) << short_;
        QTest::newRow("huge text list") << textKey(u"k"_s) + u8(9) + u32(0xfffffff0) << short_;
        QTest::newRow("huge list") << textKey(u"k"_s) + u8(10) + u32(0xffffffff) + u8(0) << short_;
        QTest::newRow("huge map") << textKey(u"k"_s) + u8(11) + u32(0xffffffff) + u8(0) + u8(0) << short_;
        QTest::newRow("huge bytes") << textKey(u"k"_s) + u8(5) + u32(0xffffffff) << short_;
        // The key of the one entry is a null and the body ends there. Reading on would take the
        // first checksum byte for the tag of the value.
        QTest::newRow("map missing its last value") << textKey(u"k"_s) + u8(11) + u32(1) + u8(0) << short_;
        // The input follows kMaxNestingDepth, but the expected text has 64 written out, so
        // changing the limit means changing this row too.
        QTest::newRow("too deeply nested") << textKey(u"k"_s) + nestedLists(kvformat::kMaxNestingDepth + 1)
                                           << u"Value nested more than 64 levels deep. Frame might be corrupted."_s;
    }

    void readErrors()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // Wrapping the body in a correct length and checksum makes sure that the error comes from
        // decoding the contents and not from the framing checks.
        const QByteArray bytes = frame(body);
        KvFrameReader reader(bytes);
        KvFrame read;
        try {
            reader.next(&read);
            QFAIL("no error");
        } catch (const KvError &e) {
            QCOMPARE(e.message(), message);
        }
        // A throw leaves the reader at the start of the frame it could not decode.
        QCOMPARE(reader.offset(), 0);
    }

    void deepestNestingRoundTrips()
    {
        // A depth of exactly kMaxNestingDepth is still allowed, so this and the row one level
        // deeper in readErrors pin the limit from both sides.
        const QByteArray bytes = frame(textKey(u"k"_s) + nestedLists(kvformat::kMaxNestingDepth));
        const KvValue value = decodeOnly(bytes);
        QCOMPARE(kvformat::encodeFrame(u"k"_s, value), bytes);
        // One level more is refused on writing too, so nothing written is unreadable.
        QVERIFY_THROWS_EXCEPTION(KvError, kvformat::encodeFrame(u"k"_s, KvValue(KvList{value})));
    }

    // What stops reading: the reader reports the offset of the first frame that is not whole.
    void damagedFrames_data()
    {
        QTest::addColumn<QByteArray>("tail");
        const QByteArray good = frame(textKey(u"a"_s) + intValue(1));
        QByteArray flipped = good;
        // The frame is 20 bytes, so this is index 14, inside the stored double. The flipped bit
        // turns 1.0 into 0.5, a perfectly readable value, so only the checksum can reveal the
        // change.
        flipped[good.size() - 6] = char(flipped[good.size() - 6] ^ 0x10);
        // Too short even for the four-byte length field.
        QTest::newRow("three bytes") << QByteArray("\x10\x00\x00", 3);
        // Eight is the smallest possible length, as the length field and the checksum alone take
        // that much.
        QTest::newRow("length below 8") << u32(7) + "abcd";
        QTest::newRow("length past the end") << good.left(good.size() - 1);
        QTest::newRow("checksum mismatch") << flipped;
        // A length of zero would move the reader nowhere, so it has to count as damage even though
        // a whole frame comes right after it.
        QTest::newRow("length zero") << u32(0) + good;
    }

    // A good frame goes first, so the reported offset must be the start of the damage and not
    // merely 0.
    void damagedFrames()
    {
        QFETCH(QByteArray, tail);
        const QByteArray first = frame(textKey(u"first"_s) + u8(0));
        const QByteArray bytes = first + tail;
        KvFrameReader reader(bytes);
        KvFrame read;
        QCOMPARE(reader.next(&read), KvFrameReader::Result::Frame);
        QCOMPARE(reader.next(&read), KvFrameReader::Result::Damaged);
        QCOMPARE(reader.offset(), first.size());
    }

    // Past damaged bytes the reader resumes at the next whole frame that also decodes; checksummed
    // bytes that are no frame of ours are passed over, not thrown.
    void skipDamage_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<QByteArray>("after"); // empty: nothing to find
        const QByteArray good = frame(textKey(u"b"_s) + intValue(2));
        QByteArray wrongChecksum = good;
        wrongChecksum[good.size() - 1] = char(wrongChecksum[good.size() - 1] ^ 0x01);
        QTest::newRow("garbage, then a frame") << QByteArray("garbage") << good;
        QTest::newRow("a frame with a wrong checksum, then a frame") << wrongChecksum << good;
        // The leading x shifts the length field by one byte. The frame is 12 bytes long, so the
        // reader sees 0x78 + 12 * 256 = 3192, far past the end, and reports Damaged; without the
        // x, next would throw on the unknown tag instead.
        QTest::newRow("a checksummed frame of tag 12") << "x" + frame(textKey(u"x"_s) + u8(12)) << good;
        QTest::newRow("a checksummed frame of key kind 2") << "x" + frame(u8(2) + u32(1) + u8(0)) << good;
        QTest::newRow("a checksummed value running past its frame")
            << "x" + frame(textKey(u"x"_s) + u8(4) + u32(100) + "short") << good;
        QTest::newRow("zeros, then nothing") << QByteArray(32, '\0') << QByteArray();
        // The ten bytes left still claim a length of 20, and no later position holds a whole
        // frame.
        QTest::newRow("a frame cut short, then nothing") << good.left(10) << QByteArray();
    }

    void skipDamage()
    {
        QFETCH(QByteArray, damage);
        QFETCH(QByteArray, after);
        const QByteArray first = frame(textKey(u"first"_s) + u8(0));
        const QByteArray bytes = first + damage + after;
        KvFrameReader reader(bytes);
        KvFrame read;
        QCOMPARE(reader.next(&read), KvFrameReader::Result::Frame);
        QCOMPARE(reader.next(&read), KvFrameReader::Result::Damaged);
        // skipDamage is called once next has reported Damaged. It returns true when it stops at a
        // frame that can be read, and false when it has run to the end of the input.
        QCOMPARE(reader.skipDamage(), !after.isEmpty());
        // One expression covers both outcomes: the start of the following frame, or the end of the
        // input when after is empty. Stopping inside the damage would fail in either case.
        QCOMPARE(reader.offset(), first.size() + damage.size());
        if (!after.isEmpty()) {
            QCOMPARE(reader.next(&read), KvFrameReader::Result::Frame);
            QCOMPARE(read.key, KvKey(u"b"_s));
            QCOMPARE(read.offset, first.size() + damage.size());
        }
        QCOMPARE(reader.next(&read), KvFrameReader::Result::End);
    }

    // Every seventh byte looks like the start of a frame that runs to the end. Checking each of
    // them would checksum about 10^12 bytes (most of an hour); the search is bounded to a small
    // multiple of the input instead, and simply ends.
    void skipDamageWorkIsBounded()
    {
        constexpr qsizetype size = 4 * 1024 * 1024;
        QByteArray bytes("x");
        bytes.reserve(size);
        // Each round adds 7 bytes: a length reaching exactly to the end, an empty text key (2
        // bytes) and a null tag. About 599,000 such starts with some 2 MiB behind each on average
        // give the total named above.
        while (bytes.size() + 7 <= size)
            bytes += u32(quint32(size - bytes.size())) + textKey(QString()) + u8(0);
        // Pads to the exact size, because the lengths written above were computed from it and
        // would otherwise point past the end.
        bytes.append(size - bytes.size(), '\0');
        KvFrameReader reader(bytes);
        KvFrame read;
        QCOMPARE(reader.next(&read), KvFrameReader::Result::Damaged);
        QVERIFY(!reader.skipDamage());
        // Giving up still moves the reader to the end, so a caller looping over next gets End and
        // not the same damage again.
        QCOMPARE(reader.offset(), size);
        QCOMPARE(reader.next(&read), KvFrameReader::Result::End);
    }

    void accessors()
    {
        const KvValue list(KvList{1, u"a"_s, 2.5, true, KvValue()});
        // The typed getters pick out the elements of exactly their own type and drop the others
        // without an error, so 2.5 does not turn up among the integers.
        QCOMPARE(list.toIntList(), (QList<qint64>{1}));
        QCOMPARE(list.toStringList(), QStringList{u"a"_s});
        QCOMPARE(list.toDoubleList(), QList<double>{2.5});
        QCOMPARE(list.toBoolList(), QList<bool>{true});
        // Widening an integer to a double is allowed, but not the reverse. On a type mismatch the
        // argument of toInt is returned.
        QCOMPARE(KvValue(5).toDouble(), 5.0);
        QCOMPARE(KvValue(5.0).toInt(9), 9); // no silent conversion from a number to an integer
        QCOMPARE(KvValue(u"x"_s).toInt(3), 3);
        // isList is true for typed lists as well as generic ones, but a byte array does not count
        // as a list.
        QVERIFY(KvValue(QStringList{u"a"_s}).isList());
        QVERIFY(!KvValue(QByteArray("a")).isList());
        // Integer and double stay distinct in comparisons, in line with their separate tags.
        QVERIFY(KvValue(1) != KvValue(1.0));
        QCOMPARE(KvValue(QStringList{u"a"_s}), KvValue(KvList{u"a"_s}));
        // Two empty lists are equal whatever their element type, although the encoder may write
        // them under different tags.
        QVERIFY(KvValue(QList<qint64>{}) == KvValue(KvList{}));
        QVERIFY(KvValue(KvMap{{1, 2}}) != KvValue(KvMap{{1, 3}}));
    }
};

// The tests need no GUI, so this main runs them without a display. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestKvFormat)
#include "test_kv_format.moc"
