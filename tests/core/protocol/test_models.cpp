// Wire records: defaults, key order, validation messages and the strict JSON types.
#include <QTest>

#include "core/network/protocol/format_error.h"
#include "core/network/protocol/models.h"

using namespace wispline;

namespace {
// Exercises the JSON records that peers exchange, together with the parser beneath them. Text goes
// through json_fields::parse, then a record's fromJson checks types and limits, and toJson with
// json_fields::dump gives the bytes that the tests compare exactly. Refusals surface as
// FormatError, whose message is part of what is pinned. Small helpers build a valid file record
// and turn its outcome into text, so a table row has to change only the field it tests. The last
// tests compare the parser with the library's own and probe its value budget.
Json parse(const char *text)
{
    return json_fields::parse(QByteArray(text));
}

// Turns both outcomes into text, so one expected column covers accepted and refused rows. Only
// FormatError is caught; another exception leaves the helper and fails the test.
QString fileInfoError(const Json &j)
{
    try {
        FileInfo::fromJson(j);
    } catch (const FormatError &e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

// Builds a record that passes validation when given ordinary arguments. The size is a Json value,
// so a row may pass a number of any sign or width.
Json fileJson(const QString &id, const QString &name, const Json &size, const char *type = "text/plain")
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["fileName"] = name.toStdString();
    j["fileSize"] = size;
    j["fileType"] = type;
    return j;
}
} // namespace

class TestModels final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deviceInfoDefaults()
    {
        // The manual clock moves only when told to, which lets lastSeen be compared for equality.
        ManualClock clock;
        // An empty object is a valid record: the fields below fall back to defaults, while the
        // address comes from the second argument.
        const DeviceInfo d = DeviceInfo::fromJson(parse("{}"), QStringLiteral("10.0.0.5"), clock);
        QCOMPARE(d.alias, QStringLiteral("Unknown"));
        QCOMPARE(d.modelName, QString());
        QCOMPARE(d.deviceType, DeviceType::mobile);
        QCOMPARE(d.fingerprint, QString());
        QCOMPARE(d.port, 53317);
        QCOMPARE(d.protocolVersion, QStringLiteral("2.0"));
        QCOMPARE(d.address, QStringLiteral("10.0.0.5"));
        QCOMPARE(d.lastSeen, clock.now());
    }

    void deviceInfoRoundTripAndKeyOrder()
    {
        DeviceInfo d;
        d.alias = QStringLiteral("书房");
        d.modelName = QStringLiteral("DESKTOP-1");
        d.deviceType = DeviceType::desktop;
        // 64 characters is the longest fingerprint accepted, as deviceInfoTextLimits shows.
        d.fingerprint = QString(64, u'A');
        d.port = 53317;
        const QByteArray text = json_fields::dump(d.toJson());
        // The keys come out in the order they were written, not sorted: modelName stands before
        // deviceType. Neither the address nor the last-seen time is part of the text.
        QCOMPARE(text, QByteArray("{\"alias\":\"书房\",\"modelName\":\"DESKTOP-1\",\"deviceType\":\"desktop\","
                                  "\"fingerprint\":\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\","
                                  "\"port\":53317,\"protocolVersion\":\"2.0\"}"));
        // The address never comes from the JSON, even when a peer sends one.
        Json withAddress = d.toJson();
        withAddress["address"] = "1.2.3.4";
        const DeviceInfo back = DeviceInfo::fromJson(withAddress, QStringLiteral("10.0.0.9"));
        QCOMPARE(back.alias, d.alias);
        QCOMPARE(back.deviceType, DeviceType::desktop);
        QCOMPARE(back.address, QStringLiteral("10.0.0.9"));
    }

    // Matching is case-sensitive, and a text that matches nothing becomes mobile without an error,
    // so a peer with an unfamiliar type is still readable.
    void deviceTypeIsExact_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::newRow("desktop") << QStringLiteral("desktop") << int(DeviceType::desktop);
        QTest::newRow("web") << QStringLiteral("web") << int(DeviceType::web);
        QTest::newRow("mobile") << QStringLiteral("mobile") << int(DeviceType::mobile);
        QTest::newRow("capital D") << QStringLiteral("Desktop") << int(DeviceType::mobile);
        QTest::newRow("unknown") << QStringLiteral("toaster") << int(DeviceType::mobile);
    }
    void deviceTypeIsExact()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QCOMPARE(int(deviceTypeFromString(text)), type);
    }

    void deviceInfoWrongTypes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("number alias") << QByteArray(R"({"alias":5})");
        // A port must be a whole number, whereas a fractional fileSize is cut, as
        // fileInfoFieldsAndJson shows.
        QTest::newRow("fraction port") << QByteArray(R"({"port":53317.5})");
        QTest::newRow("text port") << QByteArray(R"({"port":"53317"})");
        QTest::newRow("bool fingerprint") << QByteArray(R"({"fingerprint":true})");
        QTest::newRow("not an object") << QByteArray(R"([1,2])");
        // 70000 is an integer, so the type check passes and the range check must refuse it; a port
        // ends at 65535.
        QTest::newRow("port out of range") << QByteArray(R"({"port":70000})");
    }
    void deviceInfoWrongTypes()
    {
        QFETCH(QByteArray, json);
        // The rows are all well-formed JSON, so the exception has to come from fromJson and not
        // from the parse.
        QVERIFY_THROWS_EXCEPTION(FormatError, DeviceInfo::fromJson(json_fields::parse(json), QString()));
    }

    // Each limit is tested on both sides, with the longest accepted length and the next one up.
    // The message carries the measured length but not the text itself, which keeps it short even
    // for a value of 1 MiB.
    void deviceInfoTextLimits_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("error");
        const QString ok = QStringLiteral("<accepted>");
        QTest::newRow("alias of 256") << QByteArray("alias") << 256 << ok;
        QTest::newRow("alias of 257") << QByteArray("alias") << 257 << QStringLiteral("Invalid alias length: 257");
        QTest::newRow("alias of 1 MiB") << QByteArray("alias") << (1 << 20)
                                        << QStringLiteral("Invalid alias length: 1048576");
        QTest::newRow("model of 256") << QByteArray("modelName") << 256 << ok;
        QTest::newRow("model of 257") << QByteArray("modelName") << 257
                                      << QStringLiteral("Invalid model name length: 257");
        QTest::newRow("fingerprint of 64") << QByteArray("fingerprint") << 64 << ok;
        QTest::newRow("fingerprint of 65")
            << QByteArray("fingerprint") << 65 << QStringLiteral("Invalid fingerprint length: 65");
        QTest::newRow("version of 32") << QByteArray("protocolVersion") << 32 << ok;
        QTest::newRow("version of 33") << QByteArray("protocolVersion") << 33
                                       << QStringLiteral("Invalid protocol version length: 33");
    }
    void deviceInfoTextLimits()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, length);
        QFETCH(QString, error);
        Json j = Json::object();
        // The tested key is the only one present, so an error can come from no other field. With
        // ASCII letters the byte count equals the number of UTF-16 units.
        j[key.toStdString()] = std::string(static_cast<std::size_t>(length), 'A');
        QString got = QStringLiteral("<accepted>");
        try {
            // Through the text, as a datagram or a register answer arrives.
            DeviceInfo::fromJson(json_fields::parse(json_fields::dump(j)), QString());
        } catch (const FormatError &e) {
            got = e.message();
        }
        QCOMPARE(got, error);
    }

    // An explicit null counts as a missing key, so it gives the default and not a type error.
    void deviceInfoNullIsAbsent()
    {
        const DeviceInfo d = DeviceInfo::fromJson(parse(R"({"alias":null,"port":null})"), QString());
        QCOMPARE(d.alias, QStringLiteral("Unknown"));
        QCOMPARE(d.port, 53317);
    }

    // Age is cut to whole seconds before it is compared. 9999 ms counts as 9 seconds and is
    // online; one more millisecond makes 10 seconds and is offline.
    void isOnlineCountsWholeSeconds()
    {
        ManualClock clock;
        const DeviceInfo d = DeviceInfo::fromJson(parse("{}"), QString(), clock);
        clock.advance(std::chrono::milliseconds(9999));
        QVERIFY(d.isOnline(clock));
        clock.advance(std::chrono::milliseconds(1));
        QVERIFY(!d.isOnline(clock));
        // copyWithSeen returns a copy stamped with the current time; d is const and keeps its old
        // time.
        QVERIFY(d.copyWithSeen(clock).isOnline(clock));
    }

    void fileInfoValidation_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");
        // Dumps the record at once, so a Json object can be changed and reused for the next row
        // without touching earlier rows.
        auto row = [](const char *name, const Json &j, const QString &error) {
            QTest::newRow(name) << json_fields::dump(j) << error;
        };
        const QString ok = QStringLiteral("<accepted>");
        // Both lengths sit at their maximum together, so this one row covers the accepted side of
        // two limits.
        row("id of 256 and name of 1024", fileJson(QString(256, u'a'), QString(1024, u'n'), 1), ok);
        row("id of 257", fileJson(QString(257, u'a'), QStringLiteral("n"), 1),
            QStringLiteral("Invalid file id length: 257"));
        // The id has a lower bound as well: at least one character.
        row("empty id", fileJson(QString(), QStringLiteral("n"), 1), QStringLiteral("Invalid file id length: 0"));
        row("name of 1025", fileJson(QStringLiteral("a"), QString(1025, u'n'), 1),
            QStringLiteral("Invalid file name length: 1025"));
        // Lengths are UTF-16 code units: 512 emoji are 1024 units.
        row("name of 512 emoji", fileJson(QStringLiteral("a"), QStringLiteral("😀").repeated(512), 1), ok);
        // Each emoji is two units, so 513 of them measure 1026, over the limit of 1024.
        row("name of 513 emoji", fileJson(QStringLiteral("a"), QStringLiteral("😀").repeated(513), 1),
            QStringLiteral("Invalid file name length: 1026"));
        // 100 * 1024^3 = 107374182400 is still allowed. The message's "100GB" stands for this
        // binary amount.
        row("largest size", fileJson(QStringLiteral("a"), QStringLiteral("n"), 107374182400LL), ok);
        row("size above 100 GiB", fileJson(QStringLiteral("a"), QStringLiteral("n"), 107374182401LL),
            QStringLiteral("Invalid file size: 107374182401 (max 100GB)"));
        row("negative size", fileJson(QStringLiteral("a"), QStringLiteral("n"), -1),
            QStringLiteral("Invalid file size: -1 (max 100GB)"));
        row("gltf type", fileJson(QStringLiteral("a"), QStringLiteral("n"), 1, "model/gltf"),
            QStringLiteral("Invalid file type: model/gltf"));
        // The part before the slash is matched with its case, so a capital letter is enough for a
        // refusal.
        row("capital Image", fileJson(QStringLiteral("a"), QStringLiteral("n"), 1, "Image/png"),
            QStringLiteral("Invalid file type: Image/png"));
        row("slash in id", fileJson(QStringLiteral("a/b"), QStringLiteral("n"), 1),
            QStringLiteral("File id contains invalid characters: a/b"));
        row("space in id", fileJson(QStringLiteral("a b"), QStringLiteral("n"), 1),
            QStringLiteral("File id contains invalid characters: a b"));
        // Two rules are broken here. The id is checked first, and its length message does not
        // quote the long text.
        row("long id with bad type reports the id",
            fileJson(QString(300, u'x'), QStringLiteral("n"), 1, "model/gltf"),
            QStringLiteral("Invalid file id length: 300"));
        // The type: at most 255 characters, checked before the type is quoted in a message.
        const std::string longest =
            "application/" + std::string(127, 'a') + "; p=" + std::string(255 - 12 - 127 - 4, 'v');
        // 12 characters of "application/", 127 letters, 4 of "; p=" and 112 of value make 255. The
        // subtype is at its own limit of 127, so only a parameter can fill the rest.
        row("type of 255", fileJson(QStringLiteral("a"), QStringLiteral("n"), 1, longest.c_str()), ok);
        row("type of 256", fileJson(QStringLiteral("a"), QStringLiteral("n"), 1, (longest + "v").c_str()),
            QStringLiteral("Invalid file type length: 256"));
        // 12 + 1048576 = 1048588, the full length of the text.
        row("type of 1 MiB",
            fileJson(QStringLiteral("a"), QStringLiteral("n"), 1, ("application/" + std::string(1 << 20, 'x')).c_str()),
            QStringLiteral("Invalid file type length: 1048588"));
        // Both lengths are over their limits, and the message shows that the id is checked before
        // the type.
        row("id length before the type length",
            fileJson(QString(257, u'a'), QStringLiteral("n"), 1, std::string(300, 'x').c_str()),
            QStringLiteral("Invalid file id length: 257"));
        Json longDigest = fileJson(QStringLiteral("a"), QStringLiteral("n"), 1);
        longDigest["sha256"] = std::string(128, 'f');
        row("sha256 of 128", longDigest, ok);
        // Assigning to an existing key replaces its value, so the record still differs from a
        // valid one in this field only.
        longDigest["sha256"] = std::string(129, 'f');
        row("sha256 of 129", longDigest, QStringLiteral("Invalid sha256 length: 129"));
        Json longPath = fileJson(QStringLiteral("a"), QStringLiteral("n"), 1);
        longPath["filePath"] = std::string(32768, 'p');
        row("file path of 32768", longPath, QStringLiteral("Invalid file path length: 32768"));
        Json noType = fileJson(QStringLiteral("a"), QStringLiteral("n"), 1);
        // A missing type is not an error; fileInfoFieldsAndJson shows that it becomes
        // application/octet-stream.
        noType.erase("fileType");
        row("missing type passes", noType, ok);
        // The modification time: milliseconds from the epoch to the end of 9999, a whole number.
        Json dated = fileJson(QStringLiteral("a"), QStringLiteral("n"), 1);
        dated["modified"] = 253402300799999LL;
        row("modified at the end of 9999", dated, ok);
        dated["modified"] = 253402300800000LL;
        row("modified after 9999", dated, QStringLiteral("Invalid modification time: 253402300800000"));
        dated["modified"] = -1;
        row("modified before 1970", dated, QStringLiteral("Invalid modification time: -1"));
        // Unlike fileSize, a fractional time is refused and not cut to a whole number.
        dated["modified"] = 1.5;
        row("modified a fraction", dated, QStringLiteral("Invalid type for \"modified\": expected integer"));
        // A file's path below a sent folder's parent: bounded in length and depth.
        Json placed = fileJson(QStringLiteral("a"), QStringLiteral("n"), 1);
        // "Holiday/" is 8 characters and "/n" is 2, so 4086 letters between them bring the path to
        // exactly 4096.
        placed["relativePath"] = "Holiday/" + std::string(4096 - 10, 'x') + "/n";
        row("relative path of 4096", placed, ok);
        placed["relativePath"] = "Holiday/" + std::string(4096 - 9, 'x') + "/n";
        row("relative path of 4097", placed, QStringLiteral("Invalid relative path length: 4097"));
        std::string deep;
        // 63 folders plus the final "n" make 64 levels in only 127 characters, so the length limit
        // plays no part.
        for (int i = 0; i < 63; ++i)
            deep += "d/";
        placed["relativePath"] = deep + "n";
        row("64 levels", placed, ok);
        placed["relativePath"] = "d/" + deep + "n";
        row("65 levels", placed, QStringLiteral("Invalid relative path depth: 65"));
        // An empty path is refused; to say that a file has no relative path, the key must be left
        // out.
        placed["relativePath"] = "";
        row("empty relative path", placed, QStringLiteral("Invalid relative path length: 0"));
        Json executable = fileJson(QStringLiteral("a"), QStringLiteral("n"), 1);
        executable["executable"] = "yes";
        row("executable a text", executable, QStringLiteral("Invalid type for \"executable\": expected boolean"));
    }
    void fileInfoValidation()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        // The parse runs before fileInfoError is entered, outside its try block. Each row must
        // therefore be well-formed JSON, or the exception escapes and fails the test.
        QCOMPARE(fileInfoError(json_fields::parse(json)), error);
    }

    void fileTypeSyntax_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("accepted");
        auto row = [](const char *name, const QString &type, bool accepted) {
            QTest::newRow(name) << type << accepted;
        };
        row("plain", QStringLiteral("text/plain"), true);
        row("vendor tree", QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
            true);
        row("plus and dots", QStringLiteral("text/x-c++src"), true);
        // Upper and lower case letters, a digit and nine signs share one subtype, so dropping any
        // of these signs from the allowed set breaks this row.
        row("every restricted-name character", QStringLiteral("application/a!#$&-^_.+Z9"), true);
        row("parameter", QStringLiteral("text/plain; charset=utf-8"), true);
        row("parameter without space", QStringLiteral("text/plain;charset=UTF-8"), true);
        // Unescaped, the value is "a b; \"c\"" inside its quotes: neither the semicolon nor an
        // escaped quote may end the parameter.
        row("quoted parameter", QStringLiteral("text/plain; name=\"a b; \\\"c\\\"\""), true);
        // A space before a semicolon is allowed, while a tab there or a space at the very end is
        // refused below.
        row("two parameters", QStringLiteral("audio/mpeg; a=b ; c=d"), true);
        // A semicolon with nothing after it passes, but once a parameter begins it needs a name,
        // an equals sign and a value.
        row("empty parameter", QStringLiteral("text/plain;"), true);
        row("subtype of 127", QStringLiteral("font/") + QString(127, u'w'), true);
        // The whole text is 133 characters, far below 255, so the refusal comes from the subtype's
        // own limit.
        row("subtype of 128", QStringLiteral("font/") + QString(128, u'w'), false);
        row("no subtype", QStringLiteral("text/"), false);
        row("second slash", QStringLiteral("text/plain/x"), false);
        // A plus is fine inside a subtype, as in x-c++src, but not as its first character.
        row("subtype starts with a sign", QStringLiteral("application/+json"), false);
        row("space inside", QStringLiteral("text/pla in"), false);
        row("trailing space", QStringLiteral("video/mp4 "), false);
        row("newline", QStringLiteral("text/plain\n"), false);
        row("escape sequence", QStringLiteral("image/png\x1b[2K"), false);
        row("tab before a parameter", QStringLiteral("text/plain\t;a=b"), false);
        // U+202E is invisible and reverses the display order of the text after it, so a type
        // holding it could read differently from what it contains.
        row("direction mark", QStringLiteral("image/png\u202E"), false);
        row("non-ASCII subtype", QStringLiteral("image/pñg"), false);
        row("parameter without value", QStringLiteral("text/plain; a="), false);
        row("parameter without name", QStringLiteral("text/plain; =x"), false);
        row("parameter without equals", QStringLiteral("text/plain; a"), false);
        row("unclosed quote", QStringLiteral("text/plain; a=\"x"), false);
        // Quotes widen what a value may hold, for example spaces and semicolons, but not to
        // control or non-ASCII characters.
        row("control in a quote", QStringLiteral("text/plain; a=\"\x1b\""), false);
        row("non-ASCII in a quote", QStringLiteral("text/plain; a=\"é\""), false);
        row("text after a quote", QStringLiteral("text/plain; a=\"x\"y"), false);
    }
    void fileTypeSyntax()
    {
        QFETCH(QString, type);
        QFETCH(bool, accepted);
        Json j = fileJson(QStringLiteral("a"), QStringLiteral("n"), 1);
        // Set here instead of through the helper, as the type is a QString that may hold non-ASCII
        // text and toStdString turns it into UTF-8.
        j["fileType"] = type.toStdString();
        // Any refusal of the syntax keeps the message of the prefix rule.
        QCOMPARE(fileInfoError(j),
                 accepted ? QStringLiteral("<accepted>") : QStringLiteral("Invalid file type: ") + type);
    }

    void fileInfoFieldsAndJson()
    {
        const FileInfo f = FileInfo::fromJson(
            parse(R"({"id":"f1","fileName":"a.txt","fileSize":12.9,"sha256":"ab","filePath":"/home/u/a.txt"})"));
        // The size 12.9 is cut, not rounded, and toJson then writes 12.
        QCOMPARE(f.fileSize, qint64(12));
        QCOMPARE(f.fileType, QStringLiteral("application/octet-stream"));
        QCOMPARE(f.filePath, std::optional<QString>(QStringLiteral("/home/u/a.txt")));
        // The local path is never written; sha256 is, last.
        QCOMPARE(json_fields::dump(f.toJson()),
                 QByteArray(R"({"id":"f1","fileName":"a.txt","fileSize":12,"fileType":"application/octet-stream","sha256":"ab"})"));
        // The date and the executable bit travel when known, after the rest.
        const FileInfo dated = FileInfo::fromJson(
            parse(R"({"id":"f2","fileName":"run.sh","fileSize":3,"modified":981173106789,"executable":true})"));
        QCOMPARE(dated.modified, std::optional<qint64>(981173106789LL));
        QCOMPARE(dated.executable, std::optional<bool>(true));
        // Fields without a value leave no key at all: this record has no sha256, and the text
        // holds no null for it.
        QCOMPARE(json_fields::dump(dated.toJson()),
                 QByteArray(R"({"id":"f2","fileName":"run.sh","fileSize":3,"fileType":"application/octet-stream","modified":981173106789,"executable":true})"));
        // A number written as text is not converted, even when it would parse.
        QVERIFY_THROWS_EXCEPTION(FormatError, FileInfo::fromJson(parse(R"({"id":"a","fileName":"n","fileSize":"1"})")));
        QVERIFY_THROWS_EXCEPTION(FormatError, FileInfo::fromJson(parse(R"({"id":7,"fileName":"n"})")));
    }

    void readableSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("512") << qint64(512) << QStringLiteral("512 B");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KB");
        QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.5 KB");
        // 1024 + 973 = 1997 bytes is 1.9502 KB. Rounding to one decimal gives 2.0, cutting would
        // give 1.9.
        QTest::newRow("rounded not cut") << qint64(1024 + 973) << QStringLiteral("2.0 KB");
        QTest::newRow("1 MiB") << qint64(1048576) << QStringLiteral("1.0 MB");
        QTest::newRow("1 GiB") << qint64(1073741824) << QStringLiteral("1.0 GB");
        // This is the largest size that FileInfo accepts. The units step by 1024 although they are
        // written KB, MB and GB.
        QTest::newRow("100 GiB") << qint64(107374182400LL) << QStringLiteral("100.0 GB");
    }
    void readableSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(wispline::readableSize(bytes), text);
    }

    void prepareUploadRequestKeepsOfferOrder()
    {
        PrepareUploadRequest r;
        r.sender.alias = QStringLiteral("me");
        // The ids are deliberately unsorted: a container that sorts its keys would return a, m, z
        // and fail the comparison.
        for (const char *id : {"z", "a", "m"}) {
            FileInfo f;
            f.id = QString::fromLatin1(id);
            f.fileName = f.id + QStringLiteral(".bin");
            r.files.append(f);
        }
        const Json j = r.toJson();
        QStringList ids;
        for (auto it = j["files"].begin(); it != j["files"].end(); ++it)
            ids << QString::fromStdString(it.key());
        QCOMPARE(ids, (QStringList{QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("m")}));
        QVERIFY(j["pinRequired"] == Json(false));
        // The sender is the first key of the object, ahead of the files.
        QVERIFY(j.begin().key() == "sender");
    }

    void prepareUploadResponse()
    {
        const PrepareUploadResponse empty = PrepareUploadResponse::fromJson(parse("{}"));
        QVERIFY(!empty.rejected);
        QVERIFY(empty.files.isEmpty());
        QCOMPARE(empty.sessionId, QString());
        QVERIFY(!empty.pinRequired);
        QVERIFY(!empty.rejectReason);

        PrepareUploadResponse accepted;
        accepted.files = {{QStringLiteral("b"), QStringLiteral("/up/b")}, {QStringLiteral("a"), QStringLiteral("/up/a")}};
        accepted.sessionId = QStringLiteral("s");
        QCOMPARE(json_fields::dump(accepted.toJson()),
                 QByteArray(R"({"files":{"b":"/up/b","a":"/up/a"},"rejected":false,"sessionId":"s","pinRequired":false})"));
        QCOMPARE(PrepareUploadResponse::fromJson(accepted.toJson()), accepted);
        // A receiver that checks digests says which; a long text there is not a digest's name.
        accepted.digest = QStringLiteral("xxh3-128");
        QCOMPARE(json_fields::dump(accepted.toJson()),
                 QByteArray(R"({"files":{"b":"/up/b","a":"/up/a"},"rejected":false,"sessionId":"s","pinRequired":false,"digest":"xxh3-128"})"));
        QCOMPARE(PrepareUploadResponse::fromJson(accepted.toJson()), accepted);
        QVERIFY(!PrepareUploadResponse::fromJson(parse(("{\"digest\":\"" + std::string(33, 'x') + "\"}").c_str())).digest);
        // What the receiver holds of a file from an interrupted upload: only in an answer that has it.
        accepted.held = {{QStringLiteral("a"), {1000, QByteArray(16, '\x01')}}};
        QVERIFY(json_fields::dump(accepted.toJson())
                    .endsWith(R"("digest":"xxh3-128","resume":{"a":{"offset":1000,"digest":"01010101010101010101010101010101"}}})"));
        QCOMPARE(PrepareUploadResponse::fromJson(accepted.toJson()), accepted);
        for (const char *bad : {R"({"resume":{"a":{"offset":0,"digest":"01010101010101010101010101010101"}}})",
                                R"({"resume":{"a":{"offset":-5,"digest":"01010101010101010101010101010101"}}})",
                                R"({"resume":{"a":{"offset":1.5,"digest":"01010101010101010101010101010101"}}})",
                                R"({"resume":{"a":{"offset":10,"digest":"0101"}}})",
                                R"({"resume":{"a":{"offset":10,"digest":"zz010101010101010101010101010101"}}})",
                                R"({"resume":{"a":{"offset":10}}})", R"({"resume":{"a":7}})", R"({"resume":[]})"})
            QVERIFY_THROWS_EXCEPTION(FormatError, PrepareUploadResponse::fromJson(parse(bad)));
        // The files held whole already (a folder continued): only in an answer that has them.
        accepted.whole = {QStringLiteral("b")};
        QVERIFY(json_fields::dump(accepted.toJson()).endsWith(R"("whole":["b"]})"));
        QCOMPARE(PrepareUploadResponse::fromJson(accepted.toJson()), accepted);
        for (const char *bad : {R"({"whole":{"b":1}})", R"({"whole":[7]})", R"({"whole":"b"})"})
            QVERIFY_THROWS_EXCEPTION(FormatError, PrepareUploadResponse::fromJson(parse(bad)));

        const auto declined = PrepareUploadResponse::refused(QStringLiteral("User declined"));
        QCOMPARE(json_fields::dump(declined.toJson()),
                 QByteArray(R"({"files":{},"rejected":true,"sessionId":"","pinRequired":false,"rejectReason":"User declined"})"));

        QVERIFY_THROWS_EXCEPTION(FormatError, PrepareUploadResponse::fromJson(parse(R"({"files":{"a":1}})")));
        QVERIFY_THROWS_EXCEPTION(FormatError, PrepareUploadResponse::fromJson(parse(R"({"rejected":"yes"})")));
        QVERIFY_THROWS_EXCEPTION(FormatError, PrepareUploadResponse::fromJson(parse(R"({"files":[]})")));
    }

    void malformedJsonIsAFormatError()
    {
        QVERIFY_THROWS_EXCEPTION(FormatError, json_fields::parse(QByteArray("{\"a\":")));
        QVERIFY_THROWS_EXCEPTION(FormatError, json_fields::parse(QByteArray("{\"a\":\"\xff\"}")));
        // Nesting: a record's depth is fine, a body of brackets is refused before it is built.
        const QByteArray nested = QByteArray(64, '[') + QByteArray(64, ']');
        QVERIFY(json_fields::parse(nested).is_array());
        // Brackets inside a text are not nesting, so 100 of them pass a limit of 64. The escaped
        // quote checks that the text is not taken to end there, which would make the next bracket
        // count.
        const QByteArray inText = "{\"s\":\"" + QByteArray(100, '[') + "\\\"[\"}";
        QVERIFY(json_fields::parse(inText).is_object());
        QVERIFY_THROWS_EXCEPTION(FormatError, json_fields::parse(QByteArray(65, '[') + QByteArray(65, ']')));
        // Braces count towards the depth just as square brackets do.
        QVERIFY_THROWS_EXCEPTION(FormatError, json_fields::parse(QByteArray(8'000'000, '{')));
        // The parse is the UTF-8 check of an offer: overlong forms and surrogates are refused too.
        QVERIFY_THROWS_EXCEPTION(FormatError, json_fields::parse(QByteArray("{\"a\":\"\xc0\xaf\"}")));
        // ED A0 80 would be U+D800, a surrogate, which UTF-8 may not encode.
        QVERIFY_THROWS_EXCEPTION(FormatError, json_fields::parse(QByteArray("{\"a\":\"\xed\xa0\x80\"}")));
        // The bytes here are plain ASCII, so only the decoding of the escape can notice the lone
        // surrogate.
        QVERIFY_THROWS_EXCEPTION(FormatError, json_fields::parse(QByteArray("{\"a\":\"\\ud800\"}")));
        // One text holds one document; anything but white space after it is an error.
        QVERIFY_THROWS_EXCEPTION(FormatError, json_fields::parse(QByteArray("{} {}")));
    }

    // The budgeted parse builds the same document as the library's own parser.
    void parseBuildsTheSameDocument_data()
    {
        QTest::addColumn<QByteArray>("text");
        // 18446744073709551615 is 2^64 - 1, which fits only an unsigned 64-bit integer, so the
        // parser must keep signed, unsigned and floating numbers apart.
        QTest::newRow("scalars") << QByteArray(R"([null,true,false,-5,18446744073709551615,1.5e300,"s",""])");
        QTest::newRow("top-level scalar") << QByteArray("42");
        QTest::newRow("top-level text") << QByteArray(R"("x")");
        QTest::newRow("empty containers") << QByteArray(R"({"a":{},"b":[],"c":[[],{}]})");
        QTest::newRow("member order kept") << QByteArray(R"({"z":1,"a":2,"m":{"y":[1,{"b":2,"a":3}],"x":4}})");
        // The result is {"a":{"c":3},"b":4,"d":5}: "a" stays first although its last value came
        // after "b".
        QTest::newRow("repeated name keeps its place, last value wins")
            << QByteArray(R"({"a":1,"b":2,"a":{"c":3},"b":4,"d":5})");
        QTest::newRow("repeated name in a nested object") << QByteArray(R"([{"k":1},{"k":2,"k":3}])");
        QTest::newRow("escapes and UTF-8") << QByteArray("{\"\\u00e9\":\"\\ud83d\\ude00 书\\n\"}");
        // A leading UTF-8 byte order mark is skipped, as the library does.
        QTest::newRow("BOM and spaces") << QByteArray("\xef\xbb\xbf { \"a\" : [ 1 , 2 ] } ");
    }
    void parseBuildsTheSameDocument()
    {
        QFETCH(QByteArray, text);
        const Json ours = json_fields::parse(text);
        const Json library = Json::parse(text.constBegin(), text.constEnd());
        // Comparing the dumped texts also catches a difference in member order.
        QCOMPARE(json_fields::dump(ours), json_fields::dump(library));
    }

    // The budget counts values while the text is read. Going over it raises JsonBudgetExceeded, a
    // type of its own that callers can tell apart.
    void parseBudget()
    {
        // An array holds one value, then each element one more.
        const auto arrayOf = [](qsizetype values) {
            QByteArray text = "[";
            // The loop starts at 1 because the array itself is the first value: arrayOf(3) gives
            // "[0,0]", one array and two elements.
            for (qsizetype i = 1; i < values; ++i)
                text += i == 1 ? "0" : ",0";
            return text + "]";
        };
        // The full budget is still accepted, and the array then holds one element fewer than the
        // budget.
        QCOMPARE(json_fields::parse(arrayOf(json_fields::maxValues)).size(), std::size_t(json_fields::maxValues - 1));
        QVERIFY_THROWS_EXCEPTION(JsonBudgetExceeded, json_fields::parse(arrayOf(json_fields::maxValues + 1)));
        // Members count as values, however their names repeat.
        QByteArray members = "{";
        // maxValues members plus the object around them are one value too many. All share the name
        // "k" and would collapse into one member, so counting only the finished document would
        // miss them.
        for (qsizetype i = 0; i < json_fields::maxValues; ++i)
            members += i == 0 ? "\"k\":{}" : ",\"k\":{}";
        QVERIFY_THROWS_EXCEPTION(JsonBudgetExceeded, json_fields::parse(members + "}"));
    }
};

QTEST_GUILESS_MAIN(TestModels)
#include "test_models.moc"
