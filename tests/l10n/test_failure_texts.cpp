// Failures put into words at the edge: every kind in both languages, a detail after its kind
// (made safe to show), the receiver's fixed refusal texts and the sender's fixed reasons read as
// kinds, and unknown words from a peer shown as its own.
#include <QTest>

#include "core/utils/failure.h"
#include "l10n/failure_texts.h"

using namespace wispline;
using namespace Qt::StringLiterals;

namespace {
// Made on first use, never at program start: every test of the area shares this program.
const AppLocalizations &english()
{
    static const AppLocalizations texts{QLocale(QLocale::English, QLocale::UnitedStates)};
    return texts;
}
const AppLocalizations &chinese()
{
    static const AppLocalizations texts{QLocale(QLocale::Chinese, QLocale::China)};
    return texts;
}
} // namespace

Q_DECLARE_METATYPE(wispline::Failure)

class TestFailureTexts final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKindHasWordsInBothLanguages()
    {
        for (int k = int(FailureKind::none); k <= int(FailureKind::other); ++k) {
            const QString key = failureTextKey(FailureKind(k));
            QVERIFY2(english().has(key) && chinese().has(key), qPrintable(key));
            QVERIFY2(english().tr(key) != chinese().tr(key), qPrintable(key));
        }
    }

    void wordsOfAFailure_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("inEnglish");
        QTest::addColumn<QString>("inChinese");
        // What a receiver built to the protocol answers, read as kinds.
        QTest::newRow("declined") << failureFromPeerText(u"User declined"_s) << u"The receiver declined"_s
                                  << u"对方拒绝了接收"_s;
        QTest::newRow("no room") << failureFromPeerText(u"Not enough free space"_s)
                                 << u"Not enough free space on the receiver"_s << u"接收方可用空间不足"_s;
        QTest::newRow("rate limited") << failureFromPeerText(u"Rate limit exceeded"_s)
                                      << u"The receiver is busy, try again later"_s << u"接收方正忙，请稍后再试"_s;
        QTest::newRow("busy, given up")
            << failureFromPeerText(u"The receiver is busy (Rate limit exceeded); try again later"_s)
            << u"The receiver is busy, try again later"_s << u"接收方正忙，请稍后再试"_s;
        QTest::newRow("locked out") << failureFromPeerText(u"Too many wrong PINs"_s) << u"Too many wrong PINs"_s
                                    << u"PIN 码错误次数过多"_s;
        QTest::newRow("damaged") << failureFromPeerText(u"The file arrived damaged"_s) << u"A file arrived damaged"_s
                                 << u"文件在传输中损坏"_s;
        QTest::newRow("disk full") << failureFromReason(u"Disk full: not enough space to save the files"_s)
                                   << u"Not enough free space on the receiver"_s << u"接收方可用空间不足"_s;
        // Words this version does not know are the peer's, shown on one line.
        QTest::newRow("unknown peer words") << failureFromPeerText(u"Disk on fire\n"_s)
                                            << u"The other device says: Disk on fire\\n"_s
                                            << u"对方设备回复: Disk on fire\\n"_s;
        // The offer's fixed reasons: none given, and not delivered with the system's text.
        QTest::newRow("refused, no reason") << failureOfOfferRefusal(std::nullopt)
                                            << u"The receiver refused the transfer"_s << u"对方拒绝了传输请求"_s;
        QTest::newRow("refused, fixed reason") << failureOfOfferRefusal(u"对方拒绝了传输请求"_s)
                                               << u"The receiver refused the transfer"_s << u"对方拒绝了传输请求"_s;
        QTest::newRow("not delivered") << failureOfOfferRefusal(u"连接失败: Connection refused"_s)
                                       << u"Cannot reach the other device: Connection refused"_s
                                       << u"无法连接对方设备: Connection refused"_s;
        QTest::newRow("declined offer") << failureOfOfferRefusal(u"User declined"_s) << u"The receiver declined"_s
                                        << u"对方拒绝了接收"_s;
        // Kinds set where the failure happens.
        QTest::newRow("upload cut") << Failure{FailureKind::connectionLost, u"the receiver stopped responding"_s}
                                    << u"The connection to the other device was lost: the receiver stopped responding"_s
                                    << u"与对方设备的连接已中断: the receiver stopped responding"_s;
        QTest::newRow("port taken") << Failure{FailureKind::cannotListen, u"Address in use"_s}
                                    << u"the receive port cannot be opened: Address in use"_s
                                    << u"无法打开接收端口: Address in use"_s;
        QTest::newRow("PIN wanted") << Failure{FailureKind::pinRequired, {}} << u"The receiver asks for a PIN"_s
                                    << u"接收方需要 PIN 码"_s;
        QTest::newRow("sender cancelled") << Failure{FailureKind::senderCancelled, {}} << u"The sender cancelled"_s
                                          << u"发送方已取消传输"_s;
        QTest::newRow("not delivered files")
            << Failure{FailureKind::notDelivered, u"a.txt (gone)"_s} << u"Not delivered: a.txt (gone)"_s
            << u"未送达: a.txt (gone)"_s;
        // A reason this side wrote that has no kind is all there is; nothing at all is a failure.
        QTest::newRow("own reason") << failureFromReason(u"Disk full"_s) << u"Disk full"_s << u"Disk full"_s;
        QTest::newRow("known own reason") << failureFromReason(u"Transfer cancelled"_s) << u"Transfer cancelled"_s
                                          << u"传输已取消"_s;
        QTest::newRow("none") << Failure{} << u"Transfer failed"_s << u"传输失败"_s;
    }
    void wordsOfAFailure()
    {
        QFETCH(Failure, failure);
        QFETCH(QString, inEnglish);
        QFETCH(QString, inChinese);
        QCOMPARE(failureText(english(), failure), inEnglish);
        QCOMPARE(failureText(chinese(), failure), inChinese);
    }

    // The reason and the way out are two sentences, each ended once, whatever the detail ends in.
    void receivingOffIsTwoSentences_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::newRow("plain") << QStringLiteral("port 53317 in use");
        QTest::newRow("ending in a full stop") << QStringLiteral("port 53317 in use.");
    }
    void receivingOffIsTwoSentences()
    {
        QFETCH(QString, detail);
        const Failure failure{FailureKind::other, detail};
        const QString english_ = receivingOffText(english(), failure);
        QVERIFY2(!english_.contains(QStringLiteral("..")), qPrintable(english_));
        QVERIFY2(english_.contains(QStringLiteral("in use. ")), qPrintable(english_));
        const QString chinese_ = receivingOffText(chinese(), failure);
        QVERIFY2(!chinese_.contains(QStringLiteral(".\u3002")) && !chinese_.contains(QStringLiteral("\u3002\u3002")),
                 qPrintable(chinese_));
    }
};

QTEST_GUILESS_MAIN(TestFailureTexts)
#include "test_failure_texts.moc"
