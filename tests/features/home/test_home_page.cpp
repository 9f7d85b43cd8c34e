// The home page as a user meets it: what it shows for the stores' contents, where each control
// leads, a recent device starting a send, and the one update check after the first frame.
#include <QPushButton>

#include "app/navigation_args.h"
#include "app/routes.h"
#include "app/shell_fixture.h"
#include "core/storage/storage_providers.h"
#include "core/update/app_update_service.h"
#include "core/utils/clock.h"
#include "features/home/action_tile.h"
#include "features/file_picker/file_picker_page.h"
#include "features/home/home_page.h"
#include "platform/desktop/url_launcher.h"
#include "shared/widgets/clickable_card.h"
#include "shared/widgets/icon_button.h"

using namespace wispline;
using namespace Qt::StringLiterals;
using namespace std::chrono;
using Json = nlohmann::ordered_json;

class TestHomePage final : public QObject, protected test::ShellFixture {
    Q_OBJECT
    ManualClock m_clock;
    // What the fake update service answers; null: no update service configured.
    std::optional<Json> m_updateAnswer;
    // Raised before the answer or the error is produced, so a failed request counts too.
    int m_updateCalls = 0;

    HomePage *home() { return qobject_cast<HomePage *>(router().currentPage()); }
    // A control by object name, or a card by its role (cards keep the object name "Card" for their look).
    template <class T>
    T *find(const QString &name)
    {
        // The object name wins over the role, and findChild() also returns hidden widgets, which
        // the role search below skips. The result is null when neither matches.
        if (T *w = m_window->findChild<T *>(name))
            return w;
        const QList<T *> cards = withRole<T>(name);
        return cards.isEmpty() ? nullptr : cards.first();
    }
    template <class T>
    QList<T *> withRole(const QString &role)
    {
        QList<T *> out;
        // isHidden() is about the widget's own hidden state, not that of a parent, so a card
        // counts even while its window is off screen. The order of findChildren() is kept, and
        // tests compare it with the expected order of the cards.
        for (T *w : m_window->findChildren<T *>())
            if (w->property("homeRole").toString() == role && !w->isHidden())
                out.append(w);
        return out;
    }
    // One entry for each recent device card, so comparing the list checks text, number and order
    // at once. Each such card must contain the time label.
    QStringList shownTimes()
    {
        QStringList out;
        for (ClickableCard *c : withRole<ClickableCard>(u"HomeRecentDevice"_s))
            out << c->findChild<QLabel *>(u"HomeRecentDeviceTime"_s)->text();
        return out;
    }
    QStringList shownAliases()
    {
        QStringList out;
        for (ClickableCard *c : withRole<ClickableCard>(u"HomeRecentDevice"_s))
            out << c->findChild<QLabel *>(u"HomeRecentDeviceAlias"_s)->text();
        return out;
    }
    // The records share one fingerprint, so devices within a test differ by address and alias.
    DeviceRecord record(const QString &ip, const QString &alias, TimePoint seen, DeviceType type = DeviceType::desktop)
    {
        DeviceRecord r;
        r.ip = ip;
        r.port = 53317;
        r.protocolVersion = u"2.0"_s;
        r.deviceType = type;
        r.alias = alias;
        r.modelName = u"Model"_s;
        r.fingerprint = QString(64, u'A');
        r.lastSeen = seen;
        return r;
    }
    void addRecord(const DeviceRecord &r)
    {
        // Needs the registry, so it can be used once setUpShell() has run.
        DeviceHistoryRepository history = m_registry->deviceHistoryRepository().state();
        history.addRecord(r);
    }

private Q_SLOTS:
    void init()
    {
        m_updateAnswer.reset();
        m_updateCalls = 0;
        // 55 * 365 = 20075 days after the epoch, a start that does not depend on the machine's
        // clock.
        m_clock.set(TimePoint{} + hours(24 * 365 * 55));
        m_adjustFactories = [this](ProviderFactories &f) {
            f.clock = &m_clock;
            // Looks at m_updateAnswer when it is called, not when init() installs it, so a test
            // sets the answer before makeShell(). Left empty, postJson stays unset and nothing is
            // counted.
            f.appUpdateService = [this] {
                AppUpdateService::Dependencies deps;
                // The running build is 7, so an answer with versionCode 8 is a newer one.
                deps.buildNumber = [] { return u"7"_s; };
                if (m_updateAnswer)
                    deps.postJson = [this](QString, Json, ApiClient::Headers) -> QCoro::Task<Json> {
                        ++m_updateCalls;
                        // A JSON null plays the unreachable server. The task keeps the exception
                        // and rethrows it where it is awaited.
                        if (m_updateAnswer->is_null())
                            throw ApiException(u"网络连接失败: refused"_s, std::nullopt);
                        co_return Json(*m_updateAnswer); // a copy: the promise moves from what it is given
                    };
                return std::make_unique<AppUpdateService>(AppUpdateService::Settings{}, deps);
            };
        };
        setUpShell();
    }
    void cleanup()
    {
        UrlLauncher::setOpener({});
        tearDownShell();
    }

    // The rows sit on both sides of each unit change: 59 s is still "Just now" and 60 s is the
    // first minute; 86340 s is cut down to 23 h and 86400 s is the first day. The future row has
    // an age of -10800 s, which must not show as a negative time.
    void relativeTime_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("expected");
        // QTest checks each streamed value against the type of its column, so these must be qint64
        // and not int.
        const qint64 m = 60, h = 3600, d = 86400;
        QTest::newRow("59 s") << u"en_US"_s << qint64(59) << u"Just now"_s;
        QTest::newRow("60 s") << u"en_US"_s << qint64(60) << u"1 min ago"_s;
        QTest::newRow("59 min 59 s") << u"en_US"_s << 59 * m + 59 << u"59 min ago"_s;
        QTest::newRow("1 h") << u"en_US"_s << h << u"1 h ago"_s;
        QTest::newRow("23 h 59 min") << u"en_US"_s << 23 * h + 59 * m << u"23 h ago"_s;
        QTest::newRow("24 h") << u"en_US"_s << d << u"1 d ago"_s;
        QTest::newRow("6 d 23 h") << u"en_US"_s << 6 * d + 23 * h << u"6 d ago"_s;
        QTest::newRow("future") << u"en_US"_s << qint64(-3 * h) << u"Just now"_s;
        QTest::newRow("zh 60 s") << u"zh_CN"_s << qint64(60) << u"1分钟前"_s;
        QTest::newRow("zh 1 h") << u"zh_CN"_s << h << u"1小时前"_s;
        QTest::newRow("zh 24 h") << u"zh_CN"_s << d << u"1天前"_s;
    }

    void relativeTime()
    {
        QFETCH(QString, language);
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, expected);
        settings().setLocaleStr(language);
        addRecord(record(u"10.0.0.5"_s, u"Laptop"_s, m_clock.now() - seconds(secondsAgo)));
        makeShell();
        QTRY_COMPARE(shownTimes(), QStringList{expected});
    }

    void sevenDaysShowsTheLocalDate()
    {
        // Built from local time, so the expected date is the same in every time zone.
        const QDateTime local(QDate(2024, 3, 5), QTime(12, 0));
        const TimePoint seen = TimePoint{} + milliseconds(local.toMSecsSinceEpoch());
        // Exactly 168 hours later, the first age at which a date replaces "6 d ago".
        m_clock.set(seen + hours(24 * 7));
        addRecord(record(u"10.0.0.5"_s, u"Laptop"_s, seen));
        makeShell();
        QTRY_COMPARE(shownTimes(), QStringList{u"2024-03-05"_s});
    }

    void emptyStates()
    {
        makeShell();
        QTRY_COMPARE(find<QLabel>(u"HomeReceivedFilesSubtitle"_s)->text(), u"No received files yet"_s);
        QCOMPARE(find<QLabel>(u"HomeNoRecentDevicesHint"_s)->text(), u"Click Scan to look for nearby devices"_s);
        QVERIFY(withRole<ClickableCard>(u"HomeRecentDevice"_s).isEmpty());
        // The hint card reacts to nothing.
        QWidget *hint = find<QWidget>(u"HomeNoRecentDevices"_s);
        QCOMPARE(hint->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(hint, Qt::LeftButton);
        QCOMPARE(router().paths(), QStringList{routes::home});
    }

    void receivedFilesCount()
    {
        // The window comes up before the file is recorded, so the new count can only come from the
        // page reacting to the store.
        makeShell();
        ReceivedFilesRepository files = m_registry->receivedFilesRepository().state();
        ReceivedFileRecord file;
        file.fileName = u"a.txt"_s;
        file.savedPath = m_dir->filePath(u"a.txt"_s);
        files.addRecord(file);
        // The page follows the store without being left.
        QTRY_COMPARE(find<QLabel>(u"HomeReceivedFilesSubtitle"_s)->text(), u"1 recent file"_s);
        // The count must survive the switch: the subtitle is built again in the new language with
        // the same 1.
        settings().setLocaleStr(u"zh_CN"_s);
        QTRY_COMPARE(find<QLabel>(u"HomeReceivedFilesSubtitle"_s)->text(), u"最近接收 1 个文件"_s);
    }

    void controlsLeadToTheirRoutes_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("receive tile") << u"HomeReceive"_s << routes::receive << false;
        QTest::newRow("send tile") << u"HomeSend"_s << routes::devices << false;
        QTest::newRow("send tile, Enter") << u"HomeSend"_s << routes::devices << true;
        QTest::newRow("received files") << u"HomeReceivedFiles"_s << routes::receivedFiles << false;
        QTest::newRow("received files, Enter") << u"HomeReceivedFiles"_s << routes::receivedFiles << true;
        QTest::newRow("scan") << u"HomeScan"_s << routes::devices << false;
        QTest::newRow("settings") << u"HomeSettings"_s << routes::settings << false;
    }

    void controlsLeadToTheirRoutes()
    {
        QFETCH(QString, control);
        QFETCH(QString, route);
        QFETCH(bool, byKeyboard);
        makeShell();
        // Asking for a plain QWidget lets one table cover push buttons and cards, found by object
        // name or by role.
        QWidget *w = find<QWidget>(control);
        QVERIFY(w);
        if (byKeyboard) {
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Return);
        } else {
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        }
        // Comparing the whole stack shows that the route was pushed once on top of home and did
        // not replace it.
        QTRY_COMPARE(router().paths(), (QStringList{routes::home, route}));
    }

    // Keyboard focus starts on the first main action, not on the gear in the corner, both when
    // the app opens and when the user comes back; Tab goes on to Send, Shift+Tab reaches the gear.
    void keyboardStartsOnReceive()
    {
        makeShell();
        QWidget *receive = find<QWidget>(u"HomeReceive"_s);
        QTRY_COMPARE(m_window->focusWidget(), receive);
        QTest::keyClick(m_window->focusWidget(), Qt::Key_Tab);
        QCOMPARE(m_window->focusWidget(), find<QWidget>(u"HomeSend"_s));
        QTest::keyClick(m_window->focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(m_window->focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(m_window->focusWidget(), find<QWidget>(u"HomeSettings"_s));
        QTest::keyClick(m_window->focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(router().paths(), (QStringList{routes::home, routes::settings}));
        router().pop();
        QTRY_COMPARE(router().paths(), QStringList{routes::home});
        QTRY_COMPARE(m_window->focusWidget(), receive);
        QTest::keyClick(receive, Qt::Key_Return);
        QTRY_COMPARE(router().paths(), (QStringList{routes::home, routes::receive}));
    }

    void scanLabelEndsWithTheAngle()
    {
        makeShell();
        QTRY_COMPARE(find<QPushButton>(u"HomeScan"_s)->text(), u"Scan \u203A"_s);
    }

    void tappingARecentDeviceMovesItUpAndOpensThePicker()
    {
        // 30 hours hold one full day, hence "1 d ago" below. The device seen last comes first,
        // which puts the phone at index 1.
        addRecord(record(u"10.0.0.7"_s, u"Old phone"_s, m_clock.now() - hours(30), DeviceType::mobile));
        addRecord(record(u"10.0.0.8"_s, u"Desk"_s, m_clock.now() - minutes(5)));
        makeShell();
        QTRY_COMPARE(shownAliases(), (QStringList{u"Desk"_s, u"Old phone"_s}));
        QCOMPARE(shownTimes(), (QStringList{u"5 min ago"_s, u"1 d ago"_s}));

        ClickableCard *oldPhone = withRole<ClickableCard>(u"HomeRecentDevice"_s).at(1);
        QTest::mouseClick(oldPhone, Qt::LeftButton, {}, oldPhone->rect().center());
        QTRY_COMPARE(router().paths(), (QStringList{routes::home, routes::filePicker}));
        auto *picker = qobject_cast<FilePickerPage *>(router().currentPage());
        QVERIFY(picker);
        // The picker and its target are read before pop() takes the page off the router's stack.
        const std::optional<DeviceInfo> &device = picker->target();
        QVERIFY(device);
        QCOMPARE(device->address, u"10.0.0.7"_s);
        QCOMPARE(device->alias, u"Old phone"_s);
        QCOMPARE(device->deviceType, DeviceType::mobile);
        QCOMPARE(device->fingerprint, QString(64, u'A'));

        router().pop();
        settle();
        // Choosing the phone renewed its last-seen time, so its age falls from 30 hours to "Just
        // now" and it moves ahead of Desk.
        QTRY_COMPARE(shownAliases(), (QStringList{u"Old phone"_s, u"Desk"_s}));
        QCOMPARE(shownTimes().first(), u"Just now"_s);
    }

    void offeredUpdateOpensTheDialogOnceAndLaterSkipsIt()
    {
        m_updateAnswer = Json{{"versionCode", 8}, {"versionName", "1.1"}, {"url", "https://dl.example/w.exe"}};
        makeShell();
        QTRY_VERIFY(openDialog());
        QCOMPARE(m_updateCalls, 1);
        QVERIFY(openDialog()->findChild<QLabel *>(u"RoundedDialogMessage"_s)->text().contains(u"1.1"_s));
        QTest::mouseClick(openDialog()->findChild<QPushButton *>(u"UpdateLater"_s), Qt::LeftButton);
        QTRY_VERIFY(!openDialog());
        // Postponed for this run.
        QVERIFY(!test::awaitTask(m_registry->appUpdateService().checkForUpdate()).value());
        // The page state lives on through other pages: no second check of its own.
        const int calls = m_updateCalls;
        router().push(routes::settings);
        settle();
        router().pop();
        settle();
        // The count was read after the direct check above, so it does not matter whether that
        // check sent a request; only requests made while moving between pages would show here.
        QCOMPARE(m_updateCalls, calls);
    }

    void unreachableUpdateServiceShowsNothing()
    {
        // An optional that holds JSON null is not empty: the service is still configured, so the
        // request is made and then fails.
        m_updateAnswer = Json(nullptr);
        makeShell();
        // Waiting for the request comes first, because right after makeShell() the checks for a
        // missing dialog and message would pass without proving anything.
        QTRY_COMPARE(m_updateCalls, 1);
        QTRY_VERIFY(home()->updateCheckStarted());
        QVERIFY(!openDialog());
        QVERIFY(!m_window->findChild<QLabel *>(u"TransientMessage"_s));
    }
};

QTEST_MAIN(TestHomePage)
#include "test_home_page.moc"
