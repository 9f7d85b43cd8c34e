// Windows: HKCU\...\Themes\Personalize\AppsUseLightTheme (0 = dark), watched with
// RegNotifyChangeKeyValue. Each notification fires once, so the watch is re-armed after every change.
#include "shared/theme/system_color_scheme.h"

#include <QObject>
#include <QWinEventNotifier>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace wispline {

namespace {

const wchar_t personalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
const wchar_t lightThemeValue[] = L"AppsUseLightTheme";

// Waits on a registry key through an event handle and reports the light theme value to the scheme,
// which owns this object as its parent.
class RegistryColorSchemeWatcher final : public QObject {
public:
    explicit RegistryColorSchemeWatcher(SystemColorScheme &scheme)
        : QObject(&scheme)
        , m_scheme(scheme)
    {
        // If the key can't be opened nothing is watched or reported, and the scheme goes on with
        // its palette reading.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, personalizeKey, 0, KEY_QUERY_VALUE | KEY_NOTIFY, &m_key)
            != ERROR_SUCCESS) {
            m_key = nullptr;
            return;
        }
        // Manual reset: the handler resets it before re-arming, so no change is lost in between.
        m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!m_event)
            return;
        m_notifier = new QWinEventNotifier(m_event, this);
        connect(m_notifier, &QWinEventNotifier::activated, this, [this] {
            ResetEvent(m_event);
            arm();
            report();
        });
        // Arming comes before reading, here and in the handler. A change after the read then
        // signals the event, whereas in the opposite order a change between the two steps would be
        // missed.
        arm();
        report();
    }

    ~RegistryColorSchemeWatcher() override
    {
        // The notifier waits on the event handle, so it goes before the handle is closed. The key
        // is closed before the event because ending the pending notification signals that event.
        delete m_notifier;
        if (m_key)
            RegCloseKey(m_key); // also ends a pending notification
        if (m_event)
            CloseHandle(m_event);
    }

private:
    // Watches value changes in this key alone, without subkeys, and returns at once because the
    // last argument asks for asynchronous notification.
    void arm() { RegNotifyChangeKeyValue(m_key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_event, TRUE); }

    void report()
    {
        DWORD value = 0;
        DWORD type = 0;
        DWORD size = sizeof(value);
        const LSTATUS status =
            RegQueryValueExW(m_key, lightThemeValue, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
        // A missing value, another type or another size counts as no preference, which hands the
        // decision back to the palette.
        if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) {
            m_scheme.setPlatformPreference(ColorSchemePreference::none);
            return;
        }
        m_scheme.setPlatformPreference(value == 0 ? ColorSchemePreference::dark : ColorSchemePreference::light);
    }

    SystemColorScheme &m_scheme;
    HKEY m_key = nullptr;
    HANDLE m_event = nullptr;
    QWinEventNotifier *m_notifier = nullptr;
};

} // namespace

void startPlatformColorSchemeWatch(SystemColorScheme &scheme)
{
    new RegistryColorSchemeWatcher(scheme);
}

} // namespace wispline
