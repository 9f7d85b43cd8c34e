/*
 * Asks the desktop portal for its colour scheme over D-Bus and passes each usable answer to the
 * SystemColorScheme that owns the watcher. The constructor subscribes to changes and then sends
 * one read, whose reply arrives later through the event loop. Replies and change signals both go
 * through valueOf() and colorSchemeFromPortal() before they reach setPlatformPreference().
 */
#include "shared/theme/portal_color_scheme_watcher_unix.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "shared/theme/system_color_scheme.h"

namespace wispline {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
// Read answers a variant inside a variant; anything deeper is not a portal answer.
constexpr int maxVariantNesting = 2;

} // namespace

PortalColorSchemeWatcher::PortalColorSchemeWatcher(SystemColorScheme &scheme)
    : QObject(&scheme)
    , m_scheme(scheme)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribing comes before the read, so a change made while the read is under way is still
    // reported.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

std::optional<quint32> PortalColorSchemeWatcher::valueOf(const QVariant &answer)
{
    QVariant value = answer;
    // ReadOne's variant(1) needs one pass and Read's variant(variant(1)) two. A third layer would
    // still be a QDBusVariant after the loop and so gives std::nullopt.
    for (int depth = 0; depth < maxVariantNesting && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    if (value.metaType() == QMetaType::fromType<quint32>())
        return value.value<quint32>();
    return std::nullopt;
}

void PortalColorSchemeWatcher::read(const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
    call << appearanceNamespace << colorSchemeKey;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // The watcher is a child of this object and this object is also the connection's context, so
    // no reply is handled after destruction.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        // The retry happens at most once, because a failing Read no longer matches ReadOne. Other
        // errors leave the preference as it was.
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // Portals before version 2 know only Read.
            if (method == QLatin1String("ReadOne") && finished->error().type() == QDBusError::UnknownMethod)
                read(QStringLiteral("Read"));
            return;
        }
        if (reply.arguments().isEmpty())
            return;
        if (const auto value = valueOf(reply.arguments().constFirst()))
            m_scheme.setPlatformPreference(colorSchemeFromPortal(*value));
    });
}

void PortalColorSchemeWatcher::onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    // The signal covers the portal's other settings too, so both the namespace and the key must
    // match.
    if (nameSpace != appearanceNamespace || key != colorSchemeKey)
        return;
    if (const auto number = valueOf(QVariant::fromValue(value)))
        m_scheme.setPlatformPreference(colorSchemeFromPortal(*number));
}

} // namespace wispline
