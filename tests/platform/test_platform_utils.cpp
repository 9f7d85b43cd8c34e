// The desktop utilities: the default download folder, the exact calls that reveal and open a
// file (through the seam, so no file manager opens), and the two services that are idle here.
#include <QDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include "core/permission/permission_service.h"
#include "platform/desktop/notification_service.h"
#include "platform/desktop/platform_utils_desktop.h"

using namespace wispline;

namespace {

// Sets an environment variable, or unsets it for a null value, for one scope.
class ScopedEnv {
public:
    // Keeps the pointer `name` and not a copy, so it must stay valid until the destructor runs;
    // string literals do. Whether the variable was set is noted before anything is changed.
    ScopedEnv(const char *name, const QString &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so the old
        // value alone could not tell the destructor which to restore; m_had does.
        m_old = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv()
    {
        // A variable that was not set before is removed again rather than left behind with an
        // empty value, since the code under test treats unset and empty differently.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Records every desktop call and answers as told.
struct RecordedCalls {
    QList<QPair<QString, QString>> processes;
    QStringList shellOpens;
    QList<QStringList> showItems;
    QList<QUrl> openedUrls;
    // Both answers are read through `this` at the time of the call, so a test can change them
    // after the calls are installed, as revealFallsBackToTheFolder does.
    bool showItemsAnswer = true;
    bool openUrlAnswer = true;

    // The lambdas capture `this`, so the object must stay in place and alive for as long as its
    // calls are installed. Take the calls from the final object, not from one that is copied or
    // moved afterwards.
    DesktopCalls calls()
    {
        DesktopCalls c;
        c.runProcess = [this](QString program, QString arguments) -> QCoro::Task<std::optional<int>> {
            processes.append({program, arguments});
            // Exit status 0 stands for success; failingCallsYieldFalse covers status 1 and a
            // process that gives no status.
            co_return 0;
        };
        c.shellOpen = [this](QString path) {
            shellOpens.append(path);
            return true;
        };
        c.showItems = [this](QStringList uris) -> QCoro::Task<bool> {
            showItems.append(uris);
            co_return showItemsAnswer;
        };
        c.openUrl = [this](QUrl url) {
            openedUrls.append(url);
            return openUrlAnswer;
        };
        return c;
    }
};

} // namespace

class TestPlatformUtils final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test function and after each data row. The calls are installed through a
    // static function and point into a local RecordedCalls, so without this reset they would
    // dangle into the next test.
    void cleanup() { PlatformUtilsDesktop::setDesktopCalls({}); }

    void defaultDownloadDir_data();
    void defaultDownloadDir();
    void explorerArgument_data();
    void explorerArgument();
    void revealAndOpen_data();
    void revealAndOpen();
    void revealFallsBackToTheFolder();
    void failingCallsYieldFalse();
    void permissionIsAlwaysGranted();
    void notificationsStayUninitialised();
};

void TestPlatformUtils::defaultDownloadDir_data()
{
    QTest::addColumn<QString>("home");        // null: unset
    QTest::addColumn<QString>("userProfile"); // null: unset
    QTest::addColumn<QString>("expectedBase");
    QTest::newRow("HOME set") << QStringLiteral("/home/ana") << QStringLiteral("C:\\Users\\ana")
                              << QStringLiteral("/home/ana");
    // QStringLiteral("") is empty but not null, so ScopedEnv takes its qputenv branch here, while
    // the QString() in the next rows unsets the variable. USERPROFILE is filled in to show that it
    // does not step in for an empty HOME.
    QTest::newRow("HOME empty counts as set")
        << QStringLiteral("") << QStringLiteral("C:\\Users\\ana") << QStringLiteral("");
    QTest::newRow("HOME unset, USERPROFILE set")
        << QString() << QStringLiteral("C:\\Users\\ana") << QStringLiteral("C:\\Users\\ana");
    // With neither variable the path is relative to the working directory: "./Downloads/Wispline"
    // where the separator is a slash.
    QTest::newRow("neither") << QString() << QString() << QStringLiteral(".");
}

void TestPlatformUtils::defaultDownloadDir()
{
    QFETCH(QString, home);
    QFETCH(QString, userProfile);
    QFETCH(QString, expectedBase);
    // Both guards need names: an unnamed temporary would restore the variable at the end of its
    // own statement, before the folder is asked for.
    ScopedEnv h("HOME", home);
    ScopedEnv u("USERPROFILE", userProfile);
    // Joined as is, in this platform's separators ("\Downloads\Wispline" on Windows).
    const QString tail =
        QDir::separator() + QStringLiteral("Downloads") + QDir::separator() + QStringLiteral("Wispline");
    // The base is not checked or tidied, so an empty one leaves a path that begins with the
    // separator.
    QCOMPARE(PlatformUtilsDesktop::getDefaultDownloadDir(), expectedBase + tail);
}

void TestPlatformUtils::explorerArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("argument"); // null: refused
    QTest::newRow("plain") << QStringLiteral("C:\\Users\\ana\\Downloads\\Wispline\\a.txt")
                           << QStringLiteral("/select,\"C:\\Users\\ana\\Downloads\\Wispline\\a.txt\"");
    // Inside the quotes these characters go through unchanged; in particular %PATH% must not be
    // replaced by the variable's value.
    QTest::newRow("spaces, comma, ampersand, percent")
        << QStringLiteral("C:\\My Files\\a, b & c %PATH% ^x.txt")
        << QStringLiteral("/select,\"C:\\My Files\\a, b & c %PATH% ^x.txt\"");
    // Slashes are turned into backslashes before the path is quoted.
    QTest::newRow("forward slashes") << QStringLiteral("C:/Users/ana/a.txt")
                                     << QStringLiteral("/select,\"C:\\Users\\ana\\a.txt\"");
    // An empty path is not refused: it gives a pair of empty quotes. Refusal is a separate result,
    // an empty optional, which the table writes as a null argument.
    QTest::newRow("empty") << QString() << QStringLiteral("/select,\"\"");
    // Would close the quotes early and hand Explorer further arguments.
    QTest::newRow("double quote") << QStringLiteral("C:\\a\" /root,C:\\b") << QString();
}

void TestPlatformUtils::explorerArgument()
{
    QFETCH(QString, path);
    QFETCH(QString, argument);
    const std::optional<QString> made = PlatformUtilsDesktop::explorerSelectArgument(path);
    // isNull() and not isEmpty(), because null is the table's mark for a refusal. The text itself
    // is compared only if there is one.
    QCOMPARE(made.has_value(), !argument.isNull());
    if (made)
        QCOMPARE(*made, argument);
}

void TestPlatformUtils::revealAndOpen_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("/home/ana/Downloads/Wispline/a.txt");
    QTest::newRow("spaces") << QStringLiteral("/home/ana/My Files/a b.txt");
    QTest::newRow("commas") << QStringLiteral("/home/ana/a,b,c.txt");
    QTest::newRow("ampersand and shell characters") << QStringLiteral("/home/ana/a & b; $(rm -rf x) `y` 'z'.txt");
    // In a URL "#" begins the fragment and "%" begins an escape, so this path survives the round
    // trip only if both are encoded: "#1 100%.txt" travels as "%231%20100%25.txt".
    QTest::newRow("hash and percent") << QStringLiteral("/home/ana/#1 100%.txt");
    QTest::newRow("empty") << QString();
}

void TestPlatformUtils::revealAndOpen()
{
    QFETCH(QString, path);
    RecordedCalls recorded;
    PlatformUtilsDesktop::setDesktopCalls(recorded.calls());

    // waitFor spins an event loop until the task ends, so every recorded call has been made by the
    // time the checks below run.
    QVERIFY(QCoro::waitFor(PlatformUtilsDesktop::revealInFileManager(path)));
    QVERIFY(QCoro::waitFor(PlatformUtilsDesktop::openInDefaultApp(path)));

#ifdef Q_OS_WIN
    // Comparing whole lists also rules out a second or stray call. Dereferencing the optional
    // relies on no row having a double quote in its path, as such a path would be refused.
    QCOMPARE(recorded.processes,
             (QList<QPair<QString, QString>>{
                 {QStringLiteral("explorer.exe"), *PlatformUtilsDesktop::explorerSelectArgument(path)}}));
    QCOMPARE(recorded.shellOpens, QStringList{path});
#else
    // One file:// URI naming exactly this file (the file manager decodes it back), and the
    // document opened from the same kind of URL: no shell ever sees the path.
    QCOMPARE(recorded.showItems.size(), 1);
    QCOMPARE(recorded.showItems.at(0).size(), 1);
    // Strict parsing does not repair a badly encoded URI. The default tolerant mode would quietly
    // correct a bare "%" and hide the mistake.
    const QUrl shown(recorded.showItems.at(0).at(0), QUrl::StrictMode);
    QCOMPARE(shown.toLocalFile(), path);
    // An empty path gives an empty QUrl, which has no scheme.
    if (!path.isEmpty())
        QCOMPARE(shown.scheme(), QStringLiteral("file"));
    // Just one URL is expected, from openInDefaultApp: as showItems answered true, revealing had
    // no reason to open the folder.
    QCOMPARE(recorded.openedUrls, QList<QUrl>{QUrl::fromLocalFile(path)});
    QVERIFY(recorded.processes.isEmpty());
#endif
}

void TestPlatformUtils::revealFallsBackToTheFolder()
{
#ifdef Q_OS_WIN
    QSKIP("Explorer has no fallback");
#endif
    RecordedCalls recorded;
    recorded.showItemsAnswer = false; // no file manager on the bus
    PlatformUtilsDesktop::setDesktopCalls(recorded.calls());
    const QString path = QStringLiteral("/home/ana/My Files/a & b.txt");
    QVERIFY(QCoro::waitFor(PlatformUtilsDesktop::revealInFileManager(path)));
    // The fallback opens the parent folder and not the file, which would start the file's own
    // application instead of showing where it is.
    QCOMPARE(recorded.openedUrls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/ana/My Files"))});

    // The installed calls see this change, so now both the file manager and the folder fallback
    // say no, and the result has to be false.
    recorded.openUrlAnswer = false;
    QVERIFY(!QCoro::waitFor(PlatformUtilsDesktop::revealInFileManager(path)));
}

void TestPlatformUtils::failingCallsYieldFalse()
{
    // A desktop call that throws must come back as false, never as an exception.
    DesktopCalls throwing;
    // The co_return after the throw is never reached, but it is what makes the lambda a coroutine:
    // the exception is then stored in the task and comes out when the task is awaited, not at the
    // call.
    throwing.runProcess = [](QString, QString) -> QCoro::Task<std::optional<int>> {
        throw std::runtime_error("cannot start");
        co_return 0;
    };
    // This one is an ordinary function, so it throws straight from the call. Together with the
    // coroutines, both ways for an exception to arrive are covered.
    throwing.shellOpen = [](QString) -> bool { throw std::runtime_error("no shell"); };
    throwing.showItems = [](QStringList) -> QCoro::Task<bool> {
        throw std::runtime_error("no bus");
        co_return true;
    };
    throwing.openUrl = [](QUrl) -> bool { throw std::runtime_error("no desktop"); };
    PlatformUtilsDesktop::setDesktopCalls(throwing);
    // Off Windows, this goes through two failures: showItems throws, and a fallback to openUrl
    // would throw as well.
    QVERIFY(!QCoro::waitFor(PlatformUtilsDesktop::revealInFileManager(QStringLiteral("/tmp/a.txt"))));
    QVERIFY(!QCoro::waitFor(PlatformUtilsDesktop::openInDefaultApp(QStringLiteral("/tmp/a.txt"))));

#ifdef Q_OS_WIN
    // Explorer's exit status decides; one that cannot start is a failure.
    DesktopCalls status;
    status.runProcess = [](QString, QString) -> QCoro::Task<std::optional<int>> { co_return 1; };
    PlatformUtilsDesktop::setDesktopCalls(status);
    QVERIFY(!QCoro::waitFor(PlatformUtilsDesktop::revealInFileManager(QStringLiteral("C:\\a.txt"))));
    status.runProcess = [](QString, QString) -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
    PlatformUtilsDesktop::setDesktopCalls(status);
    QVERIFY(!QCoro::waitFor(PlatformUtilsDesktop::revealInFileManager(QStringLiteral("C:\\a.txt"))));
#endif
}

void TestPlatformUtils::permissionIsAlwaysGranted()
{
    PermissionService permissions;
    // Asked twice to show that the first request leaves nothing behind that changes the second
    // answer.
    QVERIFY(QCoro::waitFor(permissions.requestStoragePermission()));
    QVERIFY(QCoro::waitFor(permissions.requestStoragePermission()));
}

void TestPlatformUtils::notificationsStayUninitialised()
{
    NotificationService &service = NotificationService::instance();
    QCOMPARE(&NotificationService::instance(), &service);
    bool selected = false;
    // The call completes normally although it sets nothing up, so callers can await it on the
    // desktop without a special case.
    QCoro::waitFor(service.initialize([&selected] { selected = true; }));
    QVERIFY(!service.isInitialized());
    QVERIFY(!selected);
}

QTEST_MAIN(TestPlatformUtils)
#include "test_platform_utils.moc"
