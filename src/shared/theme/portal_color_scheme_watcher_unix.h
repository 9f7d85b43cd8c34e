#pragma once

#include <optional>

#include <QDBusVariant>
#include <QObject>

namespace wispline {

class SystemColorScheme;

// Reads the desktop portal's "color-scheme" once and then follows its SettingChanged signal. Every
// call is asynchronous; without a session bus or a portal the scheme is simply never told anything.
class PortalColorSchemeWatcher final : public QObject {
    Q_OBJECT
public:
    explicit PortalColorSchemeWatcher(SystemColorScheme &scheme);

    // The number inside a portal answer: ReadOne wraps it in one variant, the older Read in two.
    static std::optional<quint32> valueOf(const QVariant &answer);

private:
    Q_SLOT void onSettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);
    void read(const QString &method);

    SystemColorScheme &m_scheme;
};

} // namespace wispline
