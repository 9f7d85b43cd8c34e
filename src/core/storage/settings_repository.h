#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

namespace wispline {

class KvCollection;

// The user's theme choice.
enum class ThemeMode { light, dark, system };

// The language of the operating system's current locale; the real one asks the system, a test
// passes its own.
class SystemLanguageReader {
public:
    virtual ~SystemLanguageReader() = default;
    // The language subtag in canonical form: "zh", "en", "ja".
    virtual QString languageSubtag() const = 0;

    static const SystemLanguageReader &system();
};

// The user's preferences and trusted devices: a typed view over the open "settings" collection.
// It holds nothing but the collection, so it is cheap to copy and every copy (and every other
// repository over the same collection) sees every write at once. Writes return at once; the store
// writes to disk behind them.
class SettingsRepository {
public:
    static QString collectionName(); // "settings"
    static QString defaultDeviceAlias();

    explicit SettingsRepository(KvCollection &settings);

    QString deviceAlias() const;
    bool autoAccept() const;
    bool classifyByType() const;
    bool closeToTray() const;
    bool minimizeToTray() const;
    QString themeModeStr() const; // "light", "dark" or "system"
    QString localeStr() const;    // "zh_CN", "en_US" or "system"
    QString pinCode() const;
    bool pinProtection() const;
    // Keep what arrived of an interrupted upload so that the same sender can resume it (on by
    // default); off, a broken upload leaves nothing, as before.
    bool keepInterruptedTransfers() const;
    // Certificate fingerprints, in the order they were added. A stored value that is not a list
    // reads as empty; list elements that are not texts read as their text form.
    QStringList trustedDevices() const;

    void writeDeviceAlias(const QString &alias);
    void writeAutoAccept(bool on);
    void writeClassifyByType(bool on);
    void writeCloseToTray(bool on);
    void writeMinimizeToTray(bool on);
    void writeThemeModeStr(const QString &mode);
    void writeLocaleStr(const QString &locale);
    void writeKeepInterruptedTransfers(bool on);
    // PIN protection on with its PIN, or off (the PIN is then removed).
    void writePinProtection(bool on, const QString &pin);

    // Exact, case-sensitive comparison with the stored fingerprints.
    bool isTrustedDevice(const QString &fingerprint) const;
    // Appends the fingerprint unless it is already trusted (then nothing is written).
    void addTrustedDevice(const QString &fingerprint);

    KvCollection &collection() const { return *m_settings; }

    // When the store had to drop damaged frames on opening, logs that settings may have been lost
    // and names each protective setting that now reads as its default, so that protection never
    // turns off without a trace. Nothing otherwise.
    void warnIfDamageLostSettings() const;

private:
    QString text(const QString &key, const QString &fallback) const;
    bool flag(const QString &key, bool fallback) const;

    KvCollection *m_settings;
};

// "light" and "dark" name themselves; any other text follows the system.
ThemeMode themeModeFromString(const QString &text);
QString themeModeToString(ThemeMode mode);
// The interface locale, always zh_CN or en_US: the stored choice when it is exactly one of
// those, otherwise Chinese for a system language "zh" (any region) and English for every other.
QLocale resolveLocale(const QString &localeStr, const QString &systemLanguage);

// The state holder of the settings. Its state is a SettingsRepository; every change made through
// it replaces the state and emits changed() with the setting that changed, so each observer
// re-reads what it uses (the pages, the tray, the save service, this device's identity). A write
// made directly on a repository object changes the data without notifying anyone.
class SettingsRepoNotifier final : public QObject {
    Q_OBJECT
public:
    // The settings as observers tell them apart (the PIN and its protection change together).
    enum class Key {
        deviceAlias,
        autoAccept,
        classifyByType,
        closeToTray,
        minimizeToTray,
        themeMode,
        locale,
        pinProtection,
        trustedDevices,
        keepInterruptedTransfers
    };
    Q_ENUM(Key)

    // `settings` must be the open "settings" collection, which outlives this object. Created once
    // at start-up, so it is where a repair of the collection is reported.
    explicit SettingsRepoNotifier(KvCollection &settings, QObject *parent = nullptr);

    const SettingsRepository &state() const { return m_state; }

    void setDeviceAlias(const QString &alias);
    void setAutoAccept(bool on);
    void setClassifyByType(bool on);
    void setCloseToTray(bool on);
    void setMinimizeToTray(bool on);
    void setThemeModeStr(const QString &mode);
    void setLocaleStr(const QString &locale);
    void setKeepInterruptedTransfers(bool on);
    void setPinProtection(bool on, const QString &pin);
    void addTrustedDevice(const QString &fingerprint);

Q_SIGNALS:
    // After every change made through this holder; the state already holds the new value.
    void changed(wispline::SettingsRepoNotifier::Key key);

private:
    void refresh(Key key);

    KvCollection &m_settings;
    SettingsRepository m_state;
};

// The theme choice, derived from the settings and rebuilt whenever they are replaced.
class ThemeModeNotifier final : public QObject {
    Q_OBJECT
public:
    explicit ThemeModeNotifier(SettingsRepoNotifier &settings, QObject *parent = nullptr);

    ThemeMode state() const { return m_state; }
    // Stores the choice through the settings holder, which rebuilds this one.
    void set(ThemeMode mode);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    SettingsRepoNotifier &m_settings;
    ThemeMode m_state;
};

// The interface locale (zh_CN or en_US), recomputed whenever the settings state is replaced; the
// system language is read at those moments only.
class LocaleNotifier final : public QObject {
    Q_OBJECT
public:
    explicit LocaleNotifier(SettingsRepoNotifier &settings,
                            const SystemLanguageReader &systemLanguage = SystemLanguageReader::system(),
                            QObject *parent = nullptr);

    QLocale state() const { return m_state; }

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    SettingsRepoNotifier &m_settings;
    const SystemLanguageReader &m_systemLanguage;
    QLocale m_state;
};

} // namespace wispline
