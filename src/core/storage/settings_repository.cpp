#include "core/storage/settings_repository.h"

#include "core/network/device_name_reader.h"
#include "core/storage/kv/kv_collection.h"
#include "core/storage/kv/kv_log.h"
#include "core/utils/scrambled_constant.h"

namespace wispline {

namespace {

// Decoded on first use and kept for the life of the process.
struct SettingKeys {
    QString deviceAlias = scrambled::kDeviceAlias.decode();
    QString autoAccept = scrambled::kAutoAccept.decode();
    QString classifyByType = scrambled::kClassifyByType.decode();
    QString closeToTray = scrambled::kCloseToTray.decode();
    QString minimizeToTray = scrambled::kMinimizeToTray.decode();
    QString themeMode = scrambled::kThemeMode.decode();
    QString locale = scrambled::kLocale.decode();
    QString pinCode = scrambled::kPinCode.decode();
    QString pinProtection = scrambled::kPinProtection.decode();
    QString trustedDevices = scrambled::kTrustedDevices.decode();
    QString keepInterrupted = scrambled::kKeepInterrupted.decode();
};

// The function-local static delays decoding until a setting is first used and makes that first use
// thread-safe. Callers may keep the reference, as the object lasts until the process ends.
const SettingKeys &keys()
{
    static const SettingKeys k;
    return k;
}

class OsLanguageReader final : public SystemLanguageReader {
public:
    // Converts the language alone, so the region is lost: a system locale of zh_TW gives "zh",
    // just as zh_CN does.
    QString languageSubtag() const override { return QLocale::languageToCode(QLocale::system().language()); }
};

// The text form of one element of a stored fingerprint list.
QString elementText(const KvValue &v)
{
    // Keeps a non-text element visible in the trusted list instead of dropping it: the integer 12
    // reads as "12". Doubles use QString::number's default of six significant digits, so 0.1234567
    // reads as "0.123457".
    switch (v.type()) {
    case KvValue::Type::String:
        return v.toString();
    case KvValue::Type::Int:
        return QString::number(v.toInt());
    case KvValue::Type::Double:
        return QString::number(v.toDouble());
    case KvValue::Type::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case KvValue::Type::Null:
        return QStringLiteral("null");
    default:
        return v.debugString();
    }
}

// Serves as the default for both theme and locale, and as the text themeModeToString writes for
// ThemeMode::system.
const QString systemText = QStringLiteral("system");

} // namespace

const SystemLanguageReader &SystemLanguageReader::system()
{
    // LocaleNotifier takes this reader as its default argument and keeps a reference to it, so it
    // must not be a temporary.
    static const OsLanguageReader reader;
    return reader;
}

QString SettingsRepository::collectionName() { return QStringLiteral("settings"); }
// The computer's name tells machines apart where one fixed text would not; the app's name when
// the system cannot tell.
QString SettingsRepository::defaultDeviceAlias()
{
    // The lambda runs once per process, so a computer renamed while the program runs keeps its
    // earlier default alias until the next start.
    static const QString name = [] {
        const QString computer = SystemDeviceNameReader().computerName();
        return computer.isEmpty() ? QStringLiteral("Wispline") : computer;
    }();
    return name;
}

SettingsRepository::SettingsRepository(KvCollection &settings) : m_settings(&settings) {}

// A value of another type than the key's is never written by this program; it reads as the
// default (with a warning) rather than failing every reader of the settings.
QString SettingsRepository::text(const QString &key, const QString &fallback) const
{
    // The fallback is itself a text, so an absent key passes the type check below without a
    // warning; the warning is for a value that is there with the wrong type.
    const KvValue v = m_settings->get(key, fallback);
    if (!v.isString()) {
        qCWarning(lcKvStorage, "设置项 %s 的类型不正确，使用默认值", qUtf8Printable(key));
        return fallback;
    }
    return v.toString();
}

bool SettingsRepository::flag(const QString &key, bool fallback) const
{
    const KvValue v = m_settings->get(key, fallback);
    if (!v.isBool()) {
        qCWarning(lcKvStorage, "设置项 %s 的类型不正确，使用默认值", qUtf8Printable(key));
        return fallback;
    }
    return v.toBool();
}

QString SettingsRepository::deviceAlias() const { return text(keys().deviceAlias, defaultDeviceAlias()); }
bool SettingsRepository::autoAccept() const { return flag(keys().autoAccept, false); }
bool SettingsRepository::classifyByType() const { return flag(keys().classifyByType, true); }
bool SettingsRepository::closeToTray() const { return flag(keys().closeToTray, true); }
bool SettingsRepository::minimizeToTray() const { return flag(keys().minimizeToTray, true); }
QString SettingsRepository::themeModeStr() const { return text(keys().themeMode, systemText); }
QString SettingsRepository::localeStr() const { return text(keys().locale, systemText); }
QString SettingsRepository::pinCode() const { return text(keys().pinCode, QString()); }
bool SettingsRepository::pinProtection() const { return flag(keys().pinProtection, false); }
bool SettingsRepository::keepInterruptedTransfers() const { return flag(keys().keepInterrupted, true); }

QStringList SettingsRepository::trustedDevices() const
{
    const KvValue v = m_settings->get(keys().trustedDevices, QStringList());
    QStringList out;
    // Unlike text() and flag(), a value of the wrong type gives the default here without a log
    // line.
    if (!v.isList())
        return out;
    const KvList elements = v.toList();
    out.reserve(elements.size());
    // Duplicates and order are passed on as stored; addTrustedDevice is where duplicates are
    // removed.
    for (const KvValue &e : elements)
        out << elementText(e);
    return out;
}

void SettingsRepository::writeDeviceAlias(const QString &alias) { m_settings->put(keys().deviceAlias, alias); }
void SettingsRepository::writeAutoAccept(bool on) { m_settings->put(keys().autoAccept, on); }
void SettingsRepository::writeClassifyByType(bool on) { m_settings->put(keys().classifyByType, on); }
void SettingsRepository::writeCloseToTray(bool on) { m_settings->put(keys().closeToTray, on); }
void SettingsRepository::writeMinimizeToTray(bool on) { m_settings->put(keys().minimizeToTray, on); }
void SettingsRepository::writeThemeModeStr(const QString &mode) { m_settings->put(keys().themeMode, mode); }
void SettingsRepository::writeLocaleStr(const QString &locale) { m_settings->put(keys().locale, locale); }
void SettingsRepository::writeKeepInterruptedTransfers(bool on) { m_settings->put(keys().keepInterrupted, on); }

void SettingsRepository::writePinProtection(bool on, const QString &pin)
{
    // The PIN first: protection never reads as on without the PIN it guards with.
    if (on)
        m_settings->put(keys().pinCode, pin);
    m_settings->put(keys().pinProtection, on);
    // Switching off runs in the opposite order, flag before PIN. Between the two steps a reader
    // finds protection off with a PIN left over, not protection on with no PIN.
    if (!on)
        m_settings->remove(keys().pinCode);
}

// The key itself is looked up because pinProtection() returns false both for a stored false and
// for a lost setting.
void SettingsRepository::warnIfDamageLostSettings() const
{
    if (!m_settings->recoveredFromDamage())
        return;
    qCWarning(lcKvStorage, "设置文件已损坏并已修复，部分设置可能已丢失，请在设置页检查");
    // Only PIN protection weakens when it falls back: a lost PIN code with protection on refuses
    // every upload, and lost trust or auto-accept only ask more often.
    if (!m_settings->containsKey(keys().pinProtection))
        qCWarning(lcKvStorage, "PIN 保护设置（%s）已丢失，回退为默认值：关闭", qUtf8Printable(keys().pinProtection));
}

bool SettingsRepository::isTrustedDevice(const QString &fingerprint) const
{
    // Reads the list from the collection on every call, so a device added through another
    // repository object is recognised at once.
    return trustedDevices().contains(fingerprint);
}

void SettingsRepository::addTrustedDevice(const QString &fingerprint)
{
    QStringList devices = trustedDevices();
    // Returning here also leaves existing duplicates in place. With A, B, A stored, adding B
    // writes nothing, while adding C writes A, B, C.
    if (devices.contains(fingerprint))
        return;
    devices.removeDuplicates(); // keeps first occurrences, in order
    devices << fingerprint;
    // The whole list is replaced by texts, so an element stored as the number 12 becomes the text
    // "12" with this write.
    m_settings->put(keys().trustedDevices, devices);
}

// The comparison is case-sensitive: "Dark" gives ThemeMode::system, not dark.
ThemeMode themeModeFromString(const QString &text)
{
    if (text == u"light")
        return ThemeMode::light;
    if (text == u"dark")
        return ThemeMode::dark;
    return ThemeMode::system;
}

QString themeModeToString(ThemeMode mode)
{
    // The texts must match those in themeModeFromString, or a saved choice would read back as
    // system. Without a default label, a compiler can point out an enumerator that has no case.
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return systemText;
}

QLocale resolveLocale(const QString &localeStr, const QString &systemLanguage)
{
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    if (localeStr == u"zh_CN")
        return chinese;
    if (localeStr == u"en_US")
        return english;
    // Reached for "system" and for unknown texts alike. A stored "zh_TW" on an English system
    // gives English, because the stored text is matched whole and not by its language part.
    return systemLanguage == u"zh" ? chinese : english;
}

SettingsRepoNotifier::SettingsRepoNotifier(KvCollection &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_state(settings)
{
    m_state.warnIfDamageLostSettings();
}

// Each write lands in the collection first; replacing the state afterwards is what tells the
// observers, in the same step, so they never see data older than the last write.
void SettingsRepoNotifier::refresh(Key key)
{
    m_state = SettingsRepository(m_settings);
    Q_EMIT changed(key);
}

void SettingsRepoNotifier::setDeviceAlias(const QString &alias)
{
    m_state.writeDeviceAlias(alias);
    refresh(Key::deviceAlias);
}

void SettingsRepoNotifier::setPinProtection(bool on, const QString &pin)
{
    m_state.writePinProtection(on, pin);
    refresh(Key::pinProtection);
}

void SettingsRepoNotifier::setAutoAccept(bool on)
{
    m_state.writeAutoAccept(on);
    refresh(Key::autoAccept);
}

void SettingsRepoNotifier::setClassifyByType(bool on)
{
    m_state.writeClassifyByType(on);
    refresh(Key::classifyByType);
}

void SettingsRepoNotifier::setCloseToTray(bool on)
{
    m_state.writeCloseToTray(on);
    refresh(Key::closeToTray);
}

void SettingsRepoNotifier::setMinimizeToTray(bool on)
{
    m_state.writeMinimizeToTray(on);
    refresh(Key::minimizeToTray);
}

void SettingsRepoNotifier::setKeepInterruptedTransfers(bool on)
{
    m_state.writeKeepInterruptedTransfers(on);
    refresh(Key::keepInterruptedTransfers);
}

void SettingsRepoNotifier::setThemeModeStr(const QString &mode)
{
    m_state.writeThemeModeStr(mode);
    refresh(Key::themeMode);
}

void SettingsRepoNotifier::setLocaleStr(const QString &locale)
{
    m_state.writeLocaleStr(locale);
    refresh(Key::locale);
}

void SettingsRepoNotifier::addTrustedDevice(const QString &fingerprint)
{
    m_state.addTrustedDevice(fingerprint);
    refresh(Key::trustedDevices);
}

// The initial state is read here without emitting changed(), so an observer connecting later has
// to read state() once itself.
ThemeModeNotifier::ThemeModeNotifier(SettingsRepoNotifier &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_state(themeModeFromString(settings.state().themeModeStr()))
{
    connect(&settings, &SettingsRepoNotifier::changed, this, &ThemeModeNotifier::rebuild);
}

// Leaves m_state alone: the write makes the settings emit changed(), and rebuild() takes the value
// from there. With both objects in one thread, this has happened by the time set() returns.
void ThemeModeNotifier::set(ThemeMode mode) { m_settings.setThemeModeStr(themeModeToString(mode)); }

void ThemeModeNotifier::rebuild()
{
    const ThemeMode mode = themeModeFromString(m_settings.state().themeModeStr());
    // The settings signal covers every setting, so a new device alias also arrives here and must
    // not be passed on as a theme change.
    if (mode == m_state)
        return;
    m_state = mode;
    Q_EMIT changed();
}

// The reader is kept by reference and asked again on each rebuild, so one passed in must outlive
// this object.
LocaleNotifier::LocaleNotifier(SettingsRepoNotifier &settings, const SystemLanguageReader &systemLanguage,
                               QObject *parent)
    : QObject(parent), m_settings(settings), m_systemLanguage(systemLanguage),
      m_state(resolveLocale(settings.state().localeStr(), systemLanguage.languageSubtag()))
{
    connect(&settings, &SettingsRepoNotifier::changed, this, &LocaleNotifier::rebuild);
}

void LocaleNotifier::rebuild()
{
    const QLocale locale = resolveLocale(m_settings.state().localeStr(), m_systemLanguage.languageSubtag());
    // Compares resolved locales, not stored texts: going from "system" to "zh_CN" on a Chinese
    // system changes nothing and emits nothing.
    if (locale == m_state)
        return;
    m_state = locale;
    Q_EMIT changed();
}

} // namespace wispline
