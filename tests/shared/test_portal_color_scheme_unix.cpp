// The desktop portal as the app meets it: answers as they arrive over D-Bus, and a fake portal on a
// private session bus that the real watcher reads and follows (free desktops only).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "shared/theme/portal_color_scheme_watcher_unix.h"
#include "shared/theme/system_color_scheme.h"

using namespace wispline;

namespace {

// Runs a private D-Bus daemon in a temporary directory, puts a fake settings portal on it and
// checks that SystemColorScheme follows it. The daemon must be listening and its address in the
// environment before the session bus is first used, because Qt keeps that connection from then on.
// The fake sits on a second connection; a test sets its value, and the scheme learns of it from a
// read at the start and from signals later. Everything arrives through the event loop, so the
// tests wait instead of comparing at once.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");

// The portal's Settings interface, answering ReadOne (or, as an old portal, only Read).
class FakePortal final : public QDBusVirtualObject {
public:
    // What reads answer, in the portal's numbering: 0 is no preference, 1 dark, 2 light.
    quint32 value = 0;
    // When set, ReadOne falls through to the unknown-method error, and a reader has to fall back
    // to Read.
    bool onlyRead = false;

    QString introspect(const QString &) const override { return {}; }

    // Returning true says the message was dealt with, even if by an error reply; false leaves it
    // to QtDBus.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != settingsInterface)
            return false;
        const QVariant number = QVariant::fromValue(value);
        if (message.member() == QLatin1String("ReadOne") && !onlyRead) {
            // One variant around the number.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(number))));
            return true;
        }
        if (message.member() == QLatin1String("Read")) {
            // Read wraps the number twice, as the portal's older method does, so a reader has to
            // unwrap both layers.
            const QVariant inner = QVariant::fromValue(QDBusVariant(number));
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
            return true;
        }
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method")));
        return true;
    }

    // Stores the value as well as sending it, so a later read agrees with the last signal,
    // whatever namespace was named.
    void announce(const QDBusConnection &connection, quint32 newValue, const QString &nameSpace = appearance)
    {
        value = newValue;
        QDBusMessage signal =
            QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
        // The argument order is fixed by the portal interface: namespace, key, value in a variant.
        signal << nameSpace << colorScheme << QVariant::fromValue(QDBusVariant(QVariant::fromValue(newValue)));
        connection.send(signal);
    }
};

// The palette always says light, so a dark result can only have come from the portal.
SystemColorScheme::Dependencies lightPalette()
{
    return {.paletteIsDark = [] { return std::optional(false); }};
}

} // namespace

class TestPortalColorScheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString socket = m_dir.filePath(QStringLiteral("bus"));
        m_busAddress = QStringLiteral("unix:path=") + socket;
        m_bus.setProgram(QStringLiteral("dbus-daemon"));
        // Without --nofork the daemon would detach from this QProcess, and terminate() would not
        // reach it.
        m_bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--address=") + m_busAddress});
        m_bus.start();
        // A skip here, in initTestCase, skips every test of the class.
        if (!m_bus.waitForStarted())
            QSKIP("dbus-daemon is not available");
        // A started process is not yet a listening one; the socket file shows that clients can
        // connect.
        QTRY_VERIFY(QFile::exists(socket));
        // Read by the session bus connection on its first use, below.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_busAddress, QStringLiteral("fake-portal")));
        QVERIFY(m_portalBus->isConnected());
        QVERIFY(m_portalBus->registerService(portalService));
        QVERIFY(m_portalBus->registerVirtualObject(portalPath, &m_portal));
    }

    void cleanupTestCase()
    {
        // The handle goes first and the named connection is closed next, while the daemon still
        // runs.
        m_portalBus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    // One or two layers of variant are unwrapped and a third is refused. The text "1" is not
    // converted to a number, and an invalid variant gives no value.
    void answers()
    {
        const QVariant once = QVariant::fromValue(QDBusVariant(QVariant::fromValue(quint32(1))));
        const QVariant twice = QVariant::fromValue(QDBusVariant(once));
        const QVariant thrice = QVariant::fromValue(QDBusVariant(twice));
        QCOMPARE(PortalColorSchemeWatcher::valueOf(once), std::optional<quint32>(1));
        QCOMPARE(PortalColorSchemeWatcher::valueOf(twice), std::optional<quint32>(1));
        QCOMPARE(PortalColorSchemeWatcher::valueOf(thrice), std::nullopt);
        QCOMPARE(PortalColorSchemeWatcher::valueOf(QVariant::fromValue(QDBusVariant(QStringLiteral("1")))),
                 std::nullopt);
        QCOMPARE(PortalColorSchemeWatcher::valueOf(QVariant()), std::nullopt);
    }

    // Read at start, then followed through SettingChanged; "no preference" hands back to the palette,
    // and other settings are ignored.
    void followsThePortal_data()
    {
        QTest::addColumn<bool>("onlyRead");
        QTest::newRow("ReadOne") << false;
        QTest::newRow("old portal, Read only") << true;
    }

    void followsThePortal()
    {
        QFETCH(bool, onlyRead);
        m_portal.onlyRead = onlyRead;
        // Set before the scheme is built, so its first read already finds dark.
        m_portal.value = 1;
        SystemColorScheme scheme(lightPalette());
        QTRY_VERIFY(scheme.isDark());

        m_portal.announce(*m_portalBus, 2);
        QTRY_VERIFY(!scheme.isDark());
        m_portal.announce(*m_portalBus, 1);
        QTRY_VERIFY(scheme.isDark());
        // Signals arrive in order: once the last one shows, the others have been seen, and only
        // the last one changed anything.
        QSignalSpy changed(&scheme, &SystemColorScheme::changed);
        // Were this foreign setting heeded, the scheme would go light, dark and light again, and
        // the spy would count three changes, not one.
        m_portal.announce(*m_portalBus, 2, QStringLiteral("org.example.other"));
        m_portal.announce(*m_portalBus, 1);
        // No preference, so the palette decides, and it says light.
        m_portal.announce(*m_portalBus, 0);
        QTRY_VERIFY(!scheme.isDark());
        QCOMPARE(changed.count(), 1);
    }

private:
    QTemporaryDir m_dir;
    QString m_busAddress;
    QProcess m_bus;
    FakePortal m_portal;
    // Declared after the portal object, so it is destroyed before the object it serves.
    std::unique_ptr<QDBusConnection> m_portalBus;
};

QTEST_MAIN(TestPortalColorScheme)
#include "test_portal_color_scheme_unix.moc"
