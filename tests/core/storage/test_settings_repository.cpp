// Preferences and trusted devices over the "settings" collection, and the state holders that
// derive the theme and the interface language from them.
#include <functional>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSysInfo>
#include <QTest>

#include "core/storage/kv/kv_collection.h"
#include "core/storage/settings_repository.h"
#include "support/test_env.h"

using namespace wispline;
using namespace Qt::StringLiterals;

namespace {

// Drives SettingsRepository and the settings, theme and locale holders over a real collection
// file, in a fresh scratch directory for each test. A repository is a view of the collection, so
// tests make a second one, or reopen the file, to show that a value lives in the store and not in
// the object. The table of settings uses setting() to turn a name into read and write functions.
// Changes made through SettingsRepoNotifier reach the theme and locale holders, which recompute
// their state. This class supplies the system language, so locale results do not depend on the
// machine.
class FakeLanguage final : public SystemLanguageReader {
public:
    QString language = u"en"_s;
    QString languageSubtag() const override { return language; }
};

using Read = std::function<KvValue(const SettingsRepository &)>;
using Write = std::function<void(SettingsRepository &, const KvValue &)>;

// Lets one test body handle settings of different types, by passing their values as KvValue in
// both directions.
struct Setting {
    Read read;
    Write write; // empty: the program never writes it
};

Setting setting(const QString &name)
{
    using R = const SettingsRepository &;
    using W = SettingsRepository &;
    using V = const KvValue &;
    static const QHash<QString, Setting> all{
        {u"deviceAlias"_s, {[](R r) { return KvValue(r.deviceAlias()); }, [](W r, V v) { r.writeDeviceAlias(v.toString()); }}},
        {u"autoAccept"_s, {[](R r) { return KvValue(r.autoAccept()); }, [](W r, V v) { r.writeAutoAccept(v.toBool()); }}},
        {u"classifyByType"_s, {[](R r) { return KvValue(r.classifyByType()); }, [](W r, V v) { r.writeClassifyByType(v.toBool()); }}},
        {u"closeToTray"_s, {[](R r) { return KvValue(r.closeToTray()); }, [](W r, V v) { r.writeCloseToTray(v.toBool()); }}},
        {u"minimizeToTray"_s, {[](R r) { return KvValue(r.minimizeToTray()); }, [](W r, V v) { r.writeMinimizeToTray(v.toBool()); }}},
        {u"themeModeStr"_s, {[](R r) { return KvValue(r.themeModeStr()); }, [](W r, V v) { r.writeThemeModeStr(v.toString()); }}},
        {u"localeStr"_s, {[](R r) { return KvValue(r.localeStr()); }, [](W r, V v) { r.writeLocaleStr(v.toString()); }}},
        {u"keepInterruptedTransfers"_s, {[](R r) { return KvValue(r.keepInterruptedTransfers()); }, [](W r, V v) { r.writeKeepInterruptedTransfers(v.toBool()); }}},
        {u"pinCode"_s, {[](R r) { return KvValue(r.pinCode()); }, {}}},
        {u"pinProtection"_s, {[](R r) { return KvValue(r.pinProtection()); }, {}}},
        {u"trustedDevices"_s, {[](R r) { return KvValue(r.trustedDevices()); }, {}}},
    };
    return all.value(name);
}

} // namespace

class TestSettingsRepository final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir so that the collection closes before its directory is deleted.
    std::unique_ptr<KvCollection> m_settings;

    // Imitates a restart of the program: whatever was only in memory is lost and the file is read
    // anew.
    void reopen()
    {
        // The old collection must be closed first. Assigning the new one directly would call
        // open() while the old one still holds the lock, and that open would be refused.
        m_settings.reset();
        m_settings = KvCollection::open(m_dir->path(), SettingsRepository::collectionName());
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(test::scratchRoot() + u"/settings-XXXXXX"_s);
        QVERIFY(m_dir->isValid());
        reopen();
    }
    void cleanup()
    {
        m_settings.reset();
        m_dir.reset();
    }

    // Each setting: its stored key (which names data already on disk, so it never changes), its
    // default on a fresh store, and a written value that every view and the next start see.
    void settings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<KvValue>("defaultValue");
        QTest::addColumn<KvValue>("written");
        QTest::newRow("alias") << u"deviceAlias"_s << u"device_alias"_s << KvValue(SettingsRepository::defaultDeviceAlias())
                               << KvValue(u"Desk"_s);
        QTest::newRow("auto accept") << u"autoAccept"_s << u"auto_accept"_s << KvValue(false) << KvValue(true);
        QTest::newRow("classify") << u"classifyByType"_s << u"classify_by_type"_s << KvValue(true) << KvValue(false);
        QTest::newRow("close to tray") << u"closeToTray"_s << u"close_to_tray"_s << KvValue(true) << KvValue(false);
        QTest::newRow("minimize to tray") << u"minimizeToTray"_s << u"minimize_to_tray"_s << KvValue(true)
                                          << KvValue(false);
        QTest::newRow("theme") << u"themeModeStr"_s << u"theme_mode"_s << KvValue(u"system"_s) << KvValue(u"dark"_s);
        QTest::newRow("locale") << u"localeStr"_s << u"locale"_s << KvValue(u"system"_s) << KvValue(u"zh_CN"_s);
        QTest::newRow("keep interrupted") << u"keepInterruptedTransfers"_s << u"keep_interrupted_transfers"_s
                                          << KvValue(true) << KvValue(false);
        QTest::newRow("pin") << u"pinCode"_s << u"pin_code"_s << KvValue(u""_s) << KvValue(u"1234"_s);
        QTest::newRow("pin protection") << u"pinProtection"_s << u"pin_protection"_s << KvValue(false) << KvValue(true);
        QTest::newRow("trusted") << u"trustedDevices"_s << u"trusted_devices"_s << KvValue(QStringList())
                                 << KvValue(QStringList{u"AB"_s});
    }
    void settings()
    {
        QFETCH(QString, name);
        QFETCH(QString, storedKey);
        QFETCH(KvValue, defaultValue);
        QFETCH(KvValue, written);
        const Setting s = setting(name);
        SettingsRepository repo(*m_settings);
        QCOMPARE(s.read(repo), defaultValue);

        if (s.write) {
            s.write(repo, written);
        } else {
            m_settings->put(storedKey, written); // no writer: a value already in the store is read
        }
        QCOMPARE(m_settings->get(storedKey), written);
        QCOMPARE(s.read(SettingsRepository(*m_settings)), written); // another view sees it at once
        reopen();
        QCOMPARE(s.read(SettingsRepository(*m_settings)), written); // and so does the next start
    }

    // A fresh install goes by the computer's name, so that two machines never look the same.
    void theDefaultAliasIsTheComputersName()
    {
        // The host name can be empty, and then the alias falls back to a fixed name.
        const QString host = QSysInfo::machineHostName();
        QCOMPARE(SettingsRepository(*m_settings).deviceAlias(), host.isEmpty() ? u"Wispline"_s : host);
    }

    // Values of another type are never written by the program; if found they read as defaults.
    void wrongTypeReadsAsDefault()
    {
        // These values are chosen so that a lenient conversion would show: 1 taken as true, or the
        // text "false" taken as false, would each give the opposite of the default expected below.
        m_settings->put(u"auto_accept"_s, KvValue(1));
        m_settings->put(u"device_alias"_s, KvValue(true));
        m_settings->put(u"close_to_tray"_s, KvValue(u"false"_s));
        const SettingsRepository repo(*m_settings);
        // One ignoreMessage call covers one message, and each of the three reads below logs its
        // own, so it is called three times before them.
        for (int i = 0; i < 3; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"类型不正确"_s));
        QCOMPARE(repo.autoAccept(), false);
        QCOMPARE(repo.deviceAlias(), SettingsRepository::defaultDeviceAlias());
        QCOMPARE(repo.closeToTray(), true);
    }

    void trustedDevices_data()
    {
        QTest::addColumn<KvValue>("stored"); // null: nothing stored
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QList<bool>>("writes"); // whether each add wrote
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("insertion order") << KvValue() << QStringList{u"C"_s, u"A"_s, u"B"_s}
                                         << QList<bool>{true, true, true} << QStringList{u"C"_s, u"A"_s, u"B"_s};
        // The second A and B are already trusted, so those adds must leave the file untouched.
        QTest::newRow("no duplicates") << KvValue() << QStringList{u"A"_s, u"B"_s, u"A"_s, u"B"_s}
                                       << QList<bool>{true, true, false, false} << QStringList{u"A"_s, u"B"_s};
        QTest::newRow("case matters") << KvValue() << QStringList{u"AB"_s, u"ab"_s} << QList<bool>{true, true}
                                      << QStringList{u"AB"_s, u"ab"_s};
        // A value that is not a list counts as no devices: the old text A is not carried over, and
        // only B remains.
        QTest::newRow("single text replaced by a list") << KvValue(u"A"_s) << QStringList{u"B"_s}
                                                        << QList<bool>{true} << QStringList{u"B"_s};
        QTest::newRow("map replaced by a list") << KvValue(KvMap{{KvValue(u"k"_s), KvValue(1)}})
                                                << QStringList{u"B"_s} << QList<bool>{true} << QStringList{u"B"_s};
        // The stored A, A, B is reduced to A, B while C is added, in a single write that keeps the
        // order of first appearance.
        QTest::newRow("stored duplicates dropped on the next add")
            << KvValue(QStringList{u"A"_s, u"A"_s, u"B"_s}) << QStringList{u"C"_s} << QList<bool>{true}
            << QStringList{u"A"_s, u"B"_s, u"C"_s};
        // The number 7 and the value true read as the texts "7" and "true". A is already present,
        // so nothing is written and the stored list keeps its mixed elements.
        QTest::newRow("non-text elements as text") << KvValue(KvList{KvValue(7), KvValue(u"A"_s), KvValue(true)})
                                                   << QStringList{u"A"_s} << QList<bool>{false}
                                                   << QStringList{u"7"_s, u"A"_s, u"true"_s};
    }
    void trustedDevices()
    {
        QFETCH(KvValue, stored);
        QFETCH(QStringList, added);
        QFETCH(QList<bool>, writes);
        QFETCH(QStringList, expected);
        if (!stored.isNull())
            m_settings->put(u"trusted_devices"_s, stored);
        SettingsRepository repo(*m_settings);
        // Covers the rows with nothing stored, with a single text and with a map.
        if (!stored.isList())
            QCOMPARE(repo.trustedDevices(), QStringList()); // not a list: read as empty

        for (qsizetype i = 0; i < added.size(); ++i) {
            // The file size serves as the sign of a write: a put appends a frame to the file, so
            // an unchanged size means that the add stored nothing.
            const qint64 before = QFileInfo(m_settings->path()).size();
            repo.addTrustedDevice(added[i]);
            QVERIFY(repo.isTrustedDevice(added[i]));
            QCOMPARE(QFileInfo(m_settings->path()).size() != before, writes[i]);
        }
        QCOMPARE(repo.trustedDevices(), expected);
        // Only a write turns the value into a list of texts. The row with mixed elements writes
        // nothing, so its stored type is left out of this check.
        if (writes.contains(true))
            QCOMPARE(m_settings->get(u"trusted_devices"_s).type(), KvValue::Type::StringList);
    }

    void trustIsCaseSensitive()
    {
        SettingsRepository repo(*m_settings);
        // As long as a SHA-256 fingerprint in hex. The lower-case form differs only in case, and
        // must not count as the same device.
        const QString fp = QString(64, u'A');
        repo.addTrustedDevice(fp);
        QVERIFY(repo.isTrustedDevice(fp));
        QVERIFY(!repo.isTrustedDevice(fp.toLower()));
        QVERIFY(!repo.isTrustedDevice(QString()));
    }

    void themeMapping_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("light") << u"light"_s << ThemeMode::light;
        QTest::newRow("dark") << u"dark"_s << ThemeMode::dark;
        QTest::newRow("system") << u"system"_s << ThemeMode::system;
        // The match is exact, so a different case is treated like any unknown text and follows the
        // system.
        QTest::newRow("capitalised") << u"Dark"_s << ThemeMode::system;
        QTest::newRow("unknown") << u"blue"_s << ThemeMode::system;
        QTest::newRow("empty") << u""_s << ThemeMode::system;
    }
    void themeMapping()
    {
        QFETCH(QString, stored);
        QFETCH(ThemeMode, mode);
        SettingsRepoNotifier settings(*m_settings);
        settings.setThemeModeStr(stored);
        // The holder is made after the write, so this checks the state it takes on construction
        // and not its reaction to a change.
        QCOMPARE(ThemeModeNotifier(settings).state(), mode);
    }

    void localeMapping_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("systemLanguage");
        QTest::addColumn<QString>("locale");
        QTest::newRow("chosen Chinese") << u"zh_CN"_s << u"ja"_s << u"zh_CN"_s;
        QTest::newRow("chosen English") << u"en_US"_s << u"zh"_s << u"en_US"_s;
        QTest::newRow("system Chinese") << u"system"_s << u"zh"_s << u"zh_CN"_s;
        // Only "zh" leads to Chinese; any other system language here, even an empty one, gives
        // English.
        QTest::newRow("system Japanese") << u"system"_s << u"ja"_s << u"en_US"_s;
        QTest::newRow("system English") << u"system"_s << u"en"_s << u"en_US"_s;
        QTest::newRow("unknown system") << u"system"_s << u""_s << u"en_US"_s;
        // In this row and the next two the system language points the other way: if "zh" were
        // accepted as a choice the result would be zh_CN, but it is ignored and "ja" leads to
        // en_US.
        QTest::newRow("zh is not a choice") << u"zh"_s << u"ja"_s << u"en_US"_s;
        QTest::newRow("en is not a choice") << u"en"_s << u"zh"_s << u"zh_CN"_s;
        QTest::newRow("zh_TW is not a choice") << u"zh_TW"_s << u"en"_s << u"en_US"_s;
    }
    void localeMapping()
    {
        QFETCH(QString, stored);
        QFETCH(QString, systemLanguage);
        QFETCH(QString, locale);
        SettingsRepoNotifier settings(*m_settings);
        settings.setLocaleStr(stored);
        // Set up before the holder, which reads the language when it is made.
        FakeLanguage language;
        language.language = systemLanguage;
        QCOMPARE(LocaleNotifier(settings, language).state().name(), locale);
    }

    // Chinese of any region is language "zh" as the system reports it.
    void systemLanguageOfChineseRegions_data()
    {
        QTest::addColumn<QString>("systemLocale");
        QTest::addColumn<QString>("locale");
        QTest::newRow("zh_TW") << u"zh_TW"_s << u"zh_CN"_s;
        QTest::newRow("zh_HK") << u"zh_HK"_s << u"zh_CN"_s;
        QTest::newRow("zh_SG") << u"zh_SG"_s << u"zh_CN"_s;
        QTest::newRow("ja_JP") << u"ja_JP"_s << u"en_US"_s;
        QTest::newRow("de_DE") << u"de_DE"_s << u"en_US"_s;
    }
    void systemLanguageOfChineseRegions()
    {
        QFETCH(QString, systemLocale);
        QFETCH(QString, locale);
        // The region is lost in this step: zh_HK has the language Chinese, whose code is "zh", and
        // so resolves to zh_CN, while de_DE gives "de" and resolves to en_US.
        const QString language = QLocale::languageToCode(QLocale(systemLocale).language());
        QCOMPARE(resolveLocale(u"system"_s, language).name(), locale);
    }

    // A repair of the store that dropped damaged frames is reported when the settings holder is
    // made at start-up, and a PIN protection that fell back to off is named.
    void damageReportsLostProtection_data()
    {
        QTest::addColumn<int>("damagedFrame"); // in the order written below
        QTest::addColumn<bool>("pinProtection");
        // Frame 0 holds the device alias. Losing it must not disturb the PIN protection, which
        // stays on.
        QTest::newRow("the first frame") << 0 << true;
        // Frame 1 holds the protection itself, so the setting goes back to its default, off, even
        // though the PIN code survives.
        QTest::newRow("the PIN protection frame") << 1 << false;
    }
    void damageReportsLostProtection()
    {
        QFETCH(int, damagedFrame);
        QFETCH(bool, pinProtection);
        // Frames are appended, so the file size just before a put is the offset at which its frame
        // begins.
        QList<qint64> starts;
        const auto put = [&](const QString &key, const KvValue &value) {
            starts << QFileInfo(m_settings->path()).size();
            QVERIFY(m_settings->put(key, value));
        };
        put(u"device_alias"_s, u"Desk"_s);
        put(u"pin_protection"_s, true);
        put(u"pin_code"_s, u"1234"_s);
        put(u"trusted_devices"_s, QStringList{u"AB"_s});
        const QString path = m_settings->path();
        // Closes the collection before its file is edited, so that the next open has to read the
        // changed bytes.
        m_settings.reset();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // This is the first byte of the key. In frame 1 it is the "p" of pin_protection, 0x70,
            // and flipping the lowest bit makes it 0x71, a "q". The length field stays intact.
            const qint64 keyByte = starts[damagedFrame] + 6; // after the length, kind and key size
            bytes[keyByte] = char(bytes[keyByte] ^ 0x01);
            // readAll() left the position at the end of the file, where a write would append a
            // second copy instead of replacing the bytes.
            QVERIFY(file.seek(0));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        // Both messages come from the repair inside open(), so they are announced before reopen().
        // The second is matched by a pattern because the number of skipped bytes varies with the
        // frame.
        QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"skipped \\d+ damaged bytes"_s));
        reopen();

        // This one is logged when the settings holder is constructed, not when the file is opened.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"部分设置可能已丢失"_s));
        // If the protection frame survived, a warning that mentions the PIN would be a false alarm
        // and fails the test. If it was lost, that warning is required.
        if (pinProtection)
            QTest::failOnWarning(QRegularExpression(u"PIN"_s));
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"PIN 保护设置（pin_protection）已丢失，回退为默认值：关闭"_s));
        const SettingsRepoNotifier settings(*m_settings);
        QCOMPARE(settings.state().pinProtection(), pinProtection);
        // The frames behind the damaged one must survive the repair, whichever frame was hit.
        QCOMPARE(settings.state().pinCode(), u"1234"_s);
        QCOMPARE(settings.state().trustedDevices(), QStringList{u"AB"_s});

        // The repaired file opens clean, and nothing is reported again.
        reopen();
        // From here on any warning fails the test, so constructing the second holder must be
        // silent.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        const SettingsRepoNotifier again(*m_settings);
        QCOMPARE(again.state().pinProtection(), pinProtection);
    }

    // Changes through the holders replace the settings state and rebuild the derived holders.
    void holdersRebuild()
    {
        SettingsRepoNotifier settings(*m_settings);
        FakeLanguage language;
        language.language = u"ja"_s;
        ThemeModeNotifier theme(settings);
        LocaleNotifier locale(settings, language);
        // The spies are attached after all holders exist, so the counts start from zero and leave
        // out construction.
        QSignalSpy settingsChanged(&settings, &SettingsRepoNotifier::changed);
        QSignalSpy themeChanged(&theme, &ThemeModeNotifier::changed);
        QSignalSpy localeChanged(&locale, &LocaleNotifier::changed);

        // The theme holder passes the choice on to the settings holder, which stores it. One call
        // therefore gives exactly one change on each of the two.
        theme.set(ThemeMode::dark);
        QCOMPARE(settingsChanged.count(), 1);
        QCOMPARE(themeChanged.count(), 1);
        QCOMPARE(theme.state(), ThemeMode::dark);
        QCOMPARE(settings.state().themeModeStr(), u"dark"_s);
        QCOMPARE(SettingsRepository(*m_settings).themeModeStr(), u"dark"_s);
        QCOMPARE(localeChanged.count(), 0); // same locale: nothing to rebuild

        // The system language is read again at the next replacement of the settings state.
        language.language = u"zh"_s;
        // Changing the fake language notifies nobody. The alias has nothing to do with the locale,
        // but replacing the settings state makes the locale holder ask again: "zh" now gives zh_CN
        // instead of en_US, while the theme stays as it was and sends no signal.
        settings.setDeviceAlias(u"Laptop"_s);
        QCOMPARE(settingsChanged.count(), 2);
        QCOMPARE(locale.state().name(), u"zh_CN"_s);
        QCOMPARE(localeChanged.count(), 1);
        QCOMPARE(themeChanged.count(), 1);

        settings.setLocaleStr(u"en_US"_s);
        QCOMPARE(locale.state().name(), u"en_US"_s);
        settings.addTrustedDevice(u"FP"_s);
        QVERIFY(settings.state().isTrustedDevice(u"FP"_s));
        // Theme, alias, locale and trusted device: four changes, one signal each.
        QCOMPARE(settingsChanged.count(), 4);

        // Each setter writes its own key.
        settings.setAutoAccept(true);
        // Together with the three setters around it, this moves a value away from its default, so
        // a setter that stored nothing would show below.
        settings.setClassifyByType(false);
        settings.setCloseToTray(false);
        settings.setMinimizeToTray(false);
        // Reads the collection itself and not the state kept by the holder.
        const SettingsRepository fresh(*m_settings);
        QVERIFY(fresh.autoAccept());
        QVERIFY(!fresh.classifyByType());
        QVERIFY(!fresh.closeToTray());
        QVERIFY(!fresh.minimizeToTray());
        QCOMPARE(fresh.deviceAlias(), u"Laptop"_s);
        // The four changes counted earlier plus one for each of the four setters above.
        QCOMPARE(settingsChanged.count(), 8);
    }
};

// Runs the tests with a core application, so no display is needed.
QTEST_GUILESS_MAIN(TestSettingsRepository)
#include "test_settings_repository.moc"
