// The update decision: which answers of the update service become an offer, how loosely typed
// values are read, and the versions postponed for this run.
#include <QTest>

#include "core/network/protocol/format_error.h"
#include "core/update/app_update_service.h"
#include "support/await_task.h"

using namespace wispline;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Runs AppUpdateService against canned answers instead of a network. serviceAnswering() builds a
// service whose postJson returns the Json the test owns and, on request, records each call here;
// check() waits for the asynchronous result. The tests then look at the offer, the request sent,
// the versions skipped and the reading of loosely typed values. The service holds only a pointer
// to the answer, so the Json must live as long as the service is used, and a test may change it
// between two checks.
struct Call {
    QString path;
    Json body;
    ApiClient::Headers headers;
};

// A service whose requests are answered with `answer` and recorded in `calls`.
std::unique_ptr<AppUpdateService> serviceAnswering(const Json *answer, QString buildNumber, QList<Call> *calls = nullptr)
{
    AppUpdateService::Dependencies deps;
    // The parameters are taken by value because this lambda is a coroutine: its frame then owns
    // them, whatever the caller does with its arguments.
    deps.postJson = [answer, calls](QString path, Json body, ApiClient::Headers headers) -> QCoro::Task<Json> {
        // calls is null for the tests that look only at the result, and nothing is recorded then.
        if (calls)
            calls->append({path, body, headers});
        co_return *answer;
    };
    deps.buildNumber = [buildNumber] { return buildNumber; };
    return std::make_unique<AppUpdateService>(AppUpdateService::Settings{u"https://u.example/base"_s, u"KEY"_s}, deps);
}

std::optional<AppUpdateResult> check(AppUpdateService &service)
{
    // value() unwraps what awaitTask returns; the optional left over is the decision, empty when
    // nothing is offered. A FormatError thrown during the check leaves through here, which
    // malformedAnswersFail() relies on.
    return test::awaitTask(service.checkForUpdate()).value();
}

} // namespace

class TestAppUpdateService final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decision_data()
    {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("offeredCode"); // 0: nothing offered
        QTest::addColumn<bool>("forced");
        QTest::newRow("7 vs 8") << u"7"_s << QByteArray(R"({"versionCode":8})") << 8 << false;
        QTest::newRow("7 vs 7") << u"7"_s << QByteArray(R"({"versionCode":7})") << 0 << false;
        QTest::newRow("7 vs 6") << u"7"_s << QByteArray(R"({"versionCode":6})") << 0 << false;
        // The force flag only marks an offer and cannot create one: 0 is not above build 7, so the
        // answer is dropped.
        QTest::newRow("code 0, forced") << u"7"_s << QByteArray(R"({"versionCode":0,"isForce":true})") << 0 << false;
        QTest::newRow("no code") << u"7"_s << QByteArray(R"({"isForce":true,"versionName":"9"})") << 0 << false;
        // Without a numeric build there is nothing to compare with, so even 99 is not offered.
        QTest::newRow("build not a number") << u"abc"_s << QByteArray(R"({"versionCode":99})") << 0 << false;
        QTest::newRow("text 12") << u"7"_s << QByteArray(R"({"versionCode":"12"})") << 12 << false;
        QTest::newRow("number 12.9") << u"7"_s << QByteArray(R"({"versionCode":12.9})") << 12 << false;
        // The fraction is cut before the comparison: 12.9 becomes 12, which is not above build 12.
        // Comparing the raw number would offer the running version again.
        QTest::newRow("12.9 vs build 12") << u"12"_s << QByteArray(R"({"versionCode":12.9})") << 0 << false;
        QTest::newRow("isForce 1") << u"7"_s << QByteArray(R"({"versionCode":8,"isForce":1})") << 8 << true;
        QTest::newRow("isForce 1.0") << u"7"_s << QByteArray(R"({"versionCode":8,"isForce":1.0})") << 8 << true;
        QTest::newRow("isForce true") << u"7"_s << QByteArray(R"({"versionCode":8,"isForce":true})") << 8 << true;
        // Unlike versionCode, isForce is not read from text: the number 1 or true forces the
        // update, while "1" and "true" leave it optional.
        QTest::newRow("isForce \"1\"") << u"7"_s << QByteArray(R"({"versionCode":8,"isForce":"1"})") << 8 << false;
        QTest::newRow("isForce \"true\"") << u"7"_s << QByteArray(R"({"versionCode":8,"isForce":"true"})") << 8 << false;
        QTest::newRow("wrapped in data") << u"7"_s << QByteArray(R"({"code":0,"data":{"versionCode":9}})") << 9 << false;
        // An appPackage at the top level marks the outer object as the answer, so 8 wins over the
        // 9 inside data. In the row above, which lacks it, data is unwrapped.
        QTest::newRow("top-level appPackage beats data")
            << u"7"_s << QByteArray(R"({"appPackage":"p","versionCode":8,"data":{"versionCode":9}})") << 8 << false;
        QTest::newRow("data not an object")
            << u"7"_s << QByteArray(R"({"versionCode":8,"data":[{"versionCode":9}]})") << 8 << false;
    }

    void decision()
    {
        QFETCH(QString, build);
        QFETCH(QByteArray, answer);
        QFETCH(int, offeredCode);
        QFETCH(bool, forced);
        const Json json = Json::parse(answer.toStdString());
        auto service = serviceAnswering(&json, build);
        const std::optional<AppUpdateResult> result = check(*service);
        // Tests both directions: a row with code 0 fails if anything is offered, and a row with a
        // positive code fails if nothing is.
        QCOMPARE(result.has_value(), offeredCode > 0);
        if (result) {
            QCOMPARE(result->info.versionCode, offeredCode);
            QCOMPARE(result->isForce, forced);
        }
    }

    void requestCarriesBuildPackageChannelAndKey()
    {
        // An empty object holds no versionCode, so the check ends without an offer, yet the
        // request has been sent and recorded.
        const Json answer = Json::object();
        QList<Call> calls;
        auto service = serviceAnswering(&answer, u"7"_s, &calls);
        QVERIFY(!check(*service));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].path, u"/app/upgrade/get"_s);
        // ordered_json writes keys in the order they were inserted, so this comparison also fixes
        // the key order. The build text "7" must go out as the number 7.
        QCOMPARE(QString::fromStdString(calls[0].body.dump()),
                 uR"({"appPackage":"com.file.transfer.wispline","versionCode":7,"channel":"windows"})"_s);
        QCOMPARE(calls[0].headers, (ApiClient::Headers{{"passKey", "KEY"}}));
    }

    void skippedVersionsLastForTheService()
    {
        Json answer = {{"versionCode", 12}, {"versionName", "1.2"}};
        auto service = serviceAnswering(&answer, u"7"_s);
        const auto first = check(*service);
        QVERIFY(first);
        // From here on the service stays silent about code 12, although the answer is the same as
        // before.
        service->markVersionSkipped(first->info);
        QVERIFY(!check(*service));
        // versionName is still "1.2", so the offer of 13 shows that the skip is tied to the code
        // and not to the name.
        answer["versionCode"] = 13;
        QVERIFY(check(*service));
        // A new run (a new service) offers 12 again.
        answer["versionCode"] = 12;
        auto restarted = serviceAnswering(&answer, u"7"_s);
        QVERIFY(check(*restarted));
    }

    void versionKey()
    {
        // With code 0 the name identifies the version; any real code, such as 12 below, takes
        // precedence over it.
        QCOMPARE(AppUpdateService::_versionKey({u"2.0"_s, 0, false, {}}), u"2.0"_s);
        QCOMPARE(AppUpdateService::_versionKey({u"2.0"_s, 12, false, {}}), u"12"_s);
    }

    void asInt_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("integer") << QByteArray("12") << 12;
        // Rounding down would give -13 here.
        QTest::newRow("negative float truncates toward zero") << QByteArray("-12.9") << -12;
        QTest::newRow("text") << QByteArray(R"(" 12 ")") << 12;
        QTest::newRow("signed text") << QByteArray(R"("-3")") << -3;
        // Text may carry a hexadecimal prefix: 1 * 16 + 15 = 31.
        QTest::newRow("hex text") << QByteArray(R"("0x1F")") << 31;
        // Text must be a whole integer, so "12.5" yields 0, although the JSON number 12.9 yields
        // 12.
        QTest::newRow("text with decimals") << QByteArray(R"("12.5")") << 0;
        QTest::newRow("words") << QByteArray(R"("twelve")") << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
        QTest::newRow("boolean") << QByteArray("true") << 0;
        QTest::newRow("array") << QByteArray("[1]") << 0;
        // The value is clamped to the largest int, since C++ leaves the conversion of an
        // out-of-range double undefined.
        QTest::newRow("huge") << QByteArray("1e300") << std::numeric_limits<int>::max();
    }

    void asInt()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        QCOMPARE(AppUpdateService::_asInt(Json::parse(value.toStdString())), expected);
    }

    void malformedAnswersFail_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("appPackage number") << QByteArray(R"({"appPackage":1,"versionCode":8})");
        QTest::newRow("versionName number") << QByteArray(R"({"versionName":2,"versionCode":8})");
        QTest::newRow("url object") << QByteArray(R"({"url":{},"versionCode":8})");
    }

    void malformedAnswersFail()
    {
        QFETCH(QByteArray, answer);
        // Each row is valid JSON, so parsing succeeds here and the exception can only come from
        // the check. Code 8 is above build 7, so the wrongly typed field alone stands between the
        // answer and an offer.
        const Json json = Json::parse(answer.toStdString());
        auto service = serviceAnswering(&json, u"7"_s);
        QVERIFY_THROWS_EXCEPTION(FormatError, check(*service));
    }

    void unconfiguredServiceSkipsTheCheck()
    {
        // Default settings leave the service unconfigured; the check then returns an empty result
        // instead of throwing, so it may be called without asking isConfigured() first.
        AppUpdateService service(AppUpdateService::Settings{});
        QVERIFY(!service.isConfigured());
        QVERIFY(!check(service));
    }
};

QTEST_MAIN(TestAppUpdateService)
#include "test_app_update_service.moc"
