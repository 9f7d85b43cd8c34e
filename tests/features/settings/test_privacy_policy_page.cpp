// The privacy policy page opens the policy once per visit through the URL launcher; its hint says
// what happened: opened, no address set up (nothing is opened), or the address to visit by hand.
#include "app/routes.h"
#include "app/shell_fixture.h"
#include "core/config/deployment_config.h"
#include "core/utils/waker.h"
#include "l10n/privacy_policy_url.h"
#include "platform/desktop/url_launcher.h"
#include "shared/widgets/transient_message.h"

using namespace wispline;
using namespace Qt::StringLiterals;

class TestPrivacyPolicyPage final : public QObject, protected test::ShellFixture {
    Q_OBJECT
    QList<QUrl> m_opened;
    bool m_answer = true;
    std::unique_ptr<Waker> m_launcherWaits; // set: the launcher answers only when woken

    QString hint() const { return m_window->findChild<QLabel *>(u"PrivacyPolicyHint"_s)->text(); }
    static void setPolicyAddress(const QString &url)
    {
        DeploymentConfig config;
        config.privacyPolicyUrl = url;
        DeploymentConfig::setProcess(config);
    }

    // Empty both when there is no message widget and when it exists but is not visible.
    QString message() const
    {
        auto *m = m_window->findChild<TransientMessage *>();
        return m && m->isVisible() ? m->text() : QString();
    }

private Q_SLOTS:
    void initTestCase() { setPolicyAddress(u"https://policy.example/privacypolicy.html"_s); }

    void init()
    {
        m_opened.clear();
        m_answer = true;
        m_launcherWaits.reset();
        UrlLauncher::setOpener([this](QUrl url) -> QCoro::Task<bool> {
            m_opened << url;
            if (m_launcherWaits)
                co_await m_launcherWaits->wait();
            co_return m_answer;
        });
        setUpShell();
        makeShell();
    }
    void cleanup()
    {
        UrlLauncher::setOpener({});
        tearDownShell();
        setPolicyAddress(u"https://policy.example/privacypolicy.html"_s);
    }

    void opensOncePerVisit()
    {
        router().push(routes::privacyPolicy);
        settle();
        QTRY_COMPARE(m_window->findChild<QLabel *>(u"PrivacyPolicyHint"_s)->text(),
                 u"The privacy policy has been opened in your browser. You can return to the app."_s);
        const QUrl policy(u"https://policy.example/privacypolicy.html"_s);
        QTRY_COMPARE(m_opened, QList<QUrl>{policy});
        // Staying, or a new language, opens nothing more.
        settings().setLocaleStr(u"zh_CN"_s);
        QTRY_COMPARE(m_window->findChild<QLabel *>(u"PrivacyPolicyHint"_s)->text(),
                     u"隐私政策已在系统浏览器中打开，可返回应用继续使用。"_s);
        QVERIFY(message().isEmpty());
        router().pop();
        settle();
        router().push(routes::privacyPolicy);
        // The same address twice: a second visit launches again, while the language change added
        // nothing.
        QTRY_COMPARE(m_opened, (QList<QUrl>{policy, policy}));
    }

    void failedLaunchNamesTheAddress()
    {
        m_answer = false;
        router().push(routes::privacyPolicy);
        QTRY_VERIFY(!message().isEmpty());
        const QString failed = u"Failed to open the browser. Please visit https://policy.example/privacypolicy.html"_s;
        QCOMPARE(message(), failed);
        // The hint no longer says the policy was opened; it keeps the address after the message goes.
        QVERIFY(m_window->findChild<QLabel *>(u"PrivacyPolicyHint"_s)->isVisible());
        QCOMPARE(hint(), failed);
        settings().setLocaleStr(u"zh_CN"_s);
        QTRY_COMPARE(hint(), u"无法打开浏览器，请手动访问 https://policy.example/privacypolicy.html"_s);
    }

    void withoutAnAddressNothingClaimsToOpen()
    {
        setPolicyAddress({});
        router().push(routes::privacyPolicy);
        settle();
        QTRY_COMPARE(hint(), u"No privacy policy address is set up for this copy of Wispline."_s);
        settings().setLocaleStr(u"zh_CN"_s);
        QTRY_COMPARE(hint(), u"此羽渡副本未设置隐私政策地址。"_s);
        QVERIFY(m_opened.isEmpty());
        QVERIFY(message().isEmpty());
    }

    // The http row shows that the scheme decides, not the host.
    void httpsOnlyReachesTheBrowser_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("https") << QUrl(u"https://policy.example/privacypolicy.html"_s) << true;
        QTest::newRow("file") << QUrl(u"file:///etc/passwd"_s) << false;
        QTest::newRow("custom handler") << QUrl(u"ms-settings:privacy"_s) << false;
        QTest::newRow("http") << QUrl(u"http://policy.example/"_s) << false;
    }

    void httpsOnlyReachesTheBrowser()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, handedOver);
        const auto opened = test::awaitTask(UrlLauncher::openInBrowser(url));
        QCOMPARE(opened.value(), handedOver);
        // A refused URL must not even reach the opener; a false result alone could also come from
        // a failed launch.
        QCOMPARE(m_opened.size(), handedOver ? 1 : 0);
    }

    void leavingBeforeTheAnswerShowsNothing()
    {
        // An answer that comes after the page was popped is not shown.
        m_launcherWaits = std::make_unique<Waker>();
        // Only a failed launch produces a message, so with true this test would pass even if late
        // answers were shown.
        m_answer = false;
        UrlLauncher::setOpener([this](QUrl url) -> QCoro::Task<bool> {
            m_opened << url;
            co_await m_launcherWaits->wait();
            co_return m_answer;
        });
        router().push(routes::privacyPolicy);
        settle();
        router().pop();
        settle();
        m_launcherWaits->notify();
        // Lets the held launch resume before the message is checked.
        QTRY_VERIFY(!m_launcherWaits->isWaiting());
        QVERIFY(message().isEmpty());
    }
};

QTEST_MAIN(TestPrivacyPolicyPage)
#include "test_privacy_policy_page.moc"
