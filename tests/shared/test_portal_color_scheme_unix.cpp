// The desktop portal's answers as they arrive over D-Bus (free desktops only).
#include <QDBusVariant>
#include <QTest>

#include "shared/theme/portal_color_scheme_watcher_unix.h"

using namespace wispline;

class TestPortalColorScheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ReadOne answers v(u), the older Read v(v(u)); anything else carries no value.
    void portalAnswers()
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
};

QTEST_MAIN(TestPortalColorScheme)
#include "test_portal_color_scheme_unix.moc"
