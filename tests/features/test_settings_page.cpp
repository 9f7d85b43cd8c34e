// The settings page as a user drives it: what the rows show on a fresh store and after each
// change, the alias dialog (empty changes nothing, spaces are kept, the new name reaches discovery
// and the transfer service), the switches and their effect on the tray, the three sheets, and the
// PIN protection dialog.
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/routes.h"
#include "app/shell_fixture.h"
#include "core/network/device_identity.h"
#include "core/network/discovery_service.h"
#include "core/storage/file_save_service.h"
#include "features/settings/settings_page.h"
#include "features/settings/settings_row.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/toggle_switch.h"

using namespace wispline;

class TestSettingsPage final : public QObject, protected test::ShellFixture {
    Q_OBJECT
private:
    SettingsPage *m_page = nullptr;

    // Looked up at each use instead of being kept, which matters after a language change, when the
    // page rebuilds its rows.
    SettingsRow *row(const char *key) const { return m_page->row(QString::fromLatin1(key)); }
    const SettingsRepository &stored() { return settings().state(); }

    RoundedDialog *waitForDialog()
    {
        RoundedDialog *found = nullptr;
        // The result of the wait is not used: after a timeout found is still null, and that is
        // what the caller gets. Hidden dialogs are skipped, so one that has closed but is not yet
        // destroyed is not taken for the new one.
        [[maybe_unused]] bool ok = QTest::qWaitFor([&] {
            for (RoundedDialog *d : m_window->findChildren<RoundedDialog *>())
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        });
        return found;
    }
    QPushButton *button(QWidget *in, const QString &text)
    {
        // Matches the whole visible text, so the callers' English labels work only while the page
        // is in English. Null when nothing matches.
        for (QPushButton *b : in->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    SettingsRow *option(const char *name)
    {
        SettingsRow *found = nullptr;
        [[maybe_unused]] bool ok = QTest::qWaitFor([&] {
            // A sheet's rows are named by the value they stand for: option("dark") looks for
            // "option:dark". The search starts at the window, not at the page.
            found = m_window->findChild<SettingsRow *>(QStringLiteral("option:") + QString::fromLatin1(name));
            return found && found->isVisible();
        });
        return found;
    }

private Q_SLOTS:
    void init()
    {
        setUpShell();
        makeShell();
        router().push(routes::settings);
        settle();
        m_page = qobject_cast<SettingsPage *>(router().currentPage());
        // A failure in init() makes QTest skip the test function, so none runs with a null m_page.
        QVERIFY(m_page);
    }
    void cleanup() { tearDownShell(); }

    void freshStoreShowsTheDefaults()
    {
        QCOMPARE(row("deviceAlias")->subtitle(), SettingsRepository::defaultDeviceAlias());
        QCOMPARE(row("fileSaveMode")->subtitle(), QStringLiteral("Save by Type"));
        QVERIFY(!row("autoReceive")->toggle()->isChecked());
        QVERIFY(row("keepInterrupted")->toggle()->isChecked());
        QCOMPARE(row("keepInterrupted")->toggle()->accessibleName(), QStringLiteral("Keep interrupted transfers to resume"));
        QVERIFY(row("closeToTray")->toggle()->isChecked());
        QVERIFY(row("minimizeToTray")->toggle()->isChecked());
        QCOMPARE(row("pinProtection")->subtitle(), QStringLiteral("Require PIN code to receive files"));
        // The fixture chose English and light; "system" reads as "System".
        QCOMPARE(row("language")->subtitle(), QStringLiteral("English"));
        settings().setThemeModeStr(QStringLiteral("system"));
        QCOMPARE(row("theme")->subtitle(), QStringLiteral("System"));
        QCOMPARE(row("version")->subtitle(), SettingsPage::versionText());
        QVERIFY(SettingsPage::versionText().contains(QStringLiteral(" (")));
    }

    void aliasDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a new name") << QStringLiteral("Desk PC") << QStringLiteral("Desk PC");
        QTest::newRow("empty changes nothing") << QString() << SettingsRepository::defaultDeviceAlias();
        // Nothing is trimmed: two spaces are a name like another, and only a field of length zero
        // leaves the alias as it was.
        QTest::newRow("two spaces are kept") << QStringLiteral("  ") << QStringLiteral("  ");
    }

    void aliasDialog()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QTest::mouseClick(row("deviceAlias"), Qt::LeftButton);
        RoundedDialog *dialog = waitForDialog();
        QVERIFY(dialog);
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("aliasField"));
        QCOMPARE(field->text(), SettingsRepository::defaultDeviceAlias());
        // The field opens with the current alias in it, so without this the typed text would be
        // added to the old name.
        field->clear();
        QTest::keyClicks(field, typed);
        QTest::mouseClick(button(dialog, QStringLiteral("Save")), Qt::LeftButton);
        QTRY_COMPARE(row("deviceAlias")->subtitle(), expected);
        QCOMPARE(stored().deviceAlias(), expected);
        // With nothing typed the alias did not change, so no new device record is waited for.
        if (typed.isEmpty())
            return;
        // This device's new record is what discovery announces and the server answers with.
        QTRY_VERIFY(m_registry->transferService().deviceInfo().has_value());
        QCOMPARE(m_registry->transferService().deviceInfo()->alias, expected);
        // Only the transfer service is waited for above. Discovery is checked at once, so it must
        // have the record by the time the transfer service does.
        QVERIFY(m_registry->discoveryService().localDevice().has_value());
        QCOMPARE(m_registry->discoveryService().localDevice()->alias, expected);
    }

    void switchesStoreAndTellTheTray()
    {
        QTest::mouseClick(row("autoReceive")->toggle(), Qt::LeftButton);
        QVERIFY(stored().autoAccept());
        QVERIFY(row("autoReceive")->toggle()->isChecked());
        row("keepInterrupted")->toggle()->setFocus();
        QTest::keyClick(row("keepInterrupted")->toggle(), Qt::Key_Space);
        QVERIFY(!stored().keepInterruptedTransfers());
        QTest::mouseClick(row("closeToTray")->toggle(), Qt::LeftButton);
        QVERIFY(!stored().closeToTray());
        QVERIFY(!m_service->closeToTray());
        // Keyboard: Space on the focused switch.
        row("minimizeToTray")->toggle()->setFocus();
        QTest::keyClick(row("minimizeToTray")->toggle(), Qt::Key_Space);
        QVERIFY(!stored().minimizeToTray());
        QVERIFY(!m_service->minimizeToTray());
    }

    void sheetsChooseWithCheckMarks()
    {
        QTest::mouseClick(row("fileSaveMode"), Qt::LeftButton);
        SettingsRow *unified = option("unifiedToDownload");
        QVERIFY(unified);
        // Exactly one of the two options is ticked, and before the choice it is the default shown
        // as "Save by Type".
        QVERIFY(option("classifyByType")->isChecked());
        QVERIFY(!unified->isChecked());
        QTest::mouseClick(unified, Qt::LeftButton);
        QTRY_COMPARE(row("fileSaveMode")->subtitle(), QStringLiteral("Save to Download Folder"));
        QVERIFY(!stored().classifyByType());
        // The service that places the files must follow the setting, not just the row's text.
        QVERIFY(!m_registry->fileSaveService().classifyByType());
        // The sheet closes after the choice.
        QTRY_VERIFY(!m_window->findChild<SettingsRow *>(QStringLiteral("option:unifiedToDownload")));

        // Enter on a row opens its sheet just as the click did above.
        QTest::keyClick(row("theme"), Qt::Key_Return);
        SettingsRow *dark = option("dark");
        QVERIFY(dark);
        QVERIFY(option("light")->isChecked());
        QTest::keyClick(dark, Qt::Key_Return);
        QTRY_COMPARE(stored().themeModeStr(), QStringLiteral("dark"));
        // The setting is stored as the string "dark", while the registry gives out the matching
        // enum value, so both forms are checked.
        QCOMPARE(m_registry->themeMode().state(), ThemeMode::dark);

        QTest::mouseClick(row("language"), Qt::LeftButton);
        SettingsRow *chinese = option("zh_CN");
        QVERIFY(chinese);
        QTest::mouseClick(chinese, Qt::LeftButton);
        QTRY_COMPARE(stored().localeStr(), QStringLiteral("zh_CN"));
        // The page rebuilds in the new language where it stands.
        QTRY_COMPARE(row("theme")->title(), QStringLiteral("主题"));
        QCOMPARE(row("language")->subtitle(), QStringLiteral("中文"));
        // m_page was not fetched again and still answers, so the language changed without a new
        // navigation.
        QCOMPARE(router().currentPath(), routes::settings);
    }

    // Each sheet of choices lies whole inside the window with every row at its full height, in
    // both languages, in an 800x600 window and a large one.
    void sheetsFitTheWindow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("sheet");
        for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("zh_CN")})
            for (const QSize window : {QSize(800, 600), QSize(1920, 1080)})
                for (const char *sheet : {"theme", "language", "fileSaveMode"})
                    QTest::addRow("%s %dx%d %s", qPrintable(language), window.width(), window.height(), sheet)
                        << language << window << QString::fromLatin1(sheet);
    }
    void sheetsFitTheWindow()
    {
        QFETCH(QString, language);
        QFETCH(QSize, window);
        QFETCH(QString, sheet);
        settings().setLocaleStr(language);
        m_window->resize(window);
        QTRY_COMPARE(m_page->size().height(), m_window->centralWidget()->height());
        QTest::mouseClick(m_page->row(sheet), Qt::LeftButton);
        QFrame *panel = nullptr;
        QTRY_VERIFY((panel = m_window->findChild<QFrame *>(QStringLiteral("BottomSheetPanel"))) && panel->isVisible());
        const auto wholeSheetShows = [&] {
            const QRect inWindow(panel->mapTo(m_window.get(), QPoint(0, 0)), panel->size());
            if (!m_window->rect().contains(inWindow))
                return false;
            for (QWidget *child : panel->findChildren<QWidget *>()) {
                if (!child->isVisible())
                    continue;
                const int needed = child->hasHeightForWidth() ? child->heightForWidth(child->width())
                                                                : child->sizeHint().height();
                if (child->height() < needed)
                    return false;
                const QRect where(child->mapTo(panel, QPoint(0, 0)), child->size());
                if (!panel->rect().contains(where))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(wholeSheetShows());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!m_window->findChild<QFrame *>(QStringLiteral("BottomSheetPanel")));
    }

    void pinProtection()
    {
        QVERIFY(!stored().pinProtection());
        // Too short: nothing stored.
        QTest::mouseClick(row("pinProtection"), Qt::LeftButton);
        RoundedDialog *dialog = waitForDialog();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("pinField")), QStringLiteral("12"));
        QTest::mouseClick(button(dialog, QStringLiteral("Turn On")), Qt::LeftButton);
        // A QPointer turns null once the dialog is destroyed. Waiting for that keeps the next
        // waitForDialog() from returning this dialog instead of the second one.
        QPointer<RoundedDialog> first = dialog;
        QTRY_VERIFY(!first);
        QVERIFY(!stored().pinProtection());

        QTest::mouseClick(row("pinProtection"), Qt::LeftButton);
        dialog = waitForDialog();
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("pinField"));
        // Seven digits are typed and the seventh is refused, leaving 482199. Two backspaces make
        // it 4821 and Enter submits, so a PIN of four digits is long enough where two were not.
        QTest::keyClicks(field, QStringLiteral("4821999"));
        QCOMPARE(field->text(), QStringLiteral("482199")); // six at most
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(stored().pinProtection());
        QCOMPARE(stored().pinCode(), QStringLiteral("4821"));
        QTRY_COMPARE(row("pinProtection")->accessibleName(), QStringLiteral("PIN Protection, On"));

        QTest::mouseClick(row("pinProtection"), Qt::LeftButton);
        dialog = waitForDialog();
        QTest::mouseClick(button(dialog, QStringLiteral("Turn Off")), Qt::LeftButton);
        QTRY_VERIFY(!stored().pinProtection());
        // Turning protection off also clears the code, so the old PIN does not stay in the store.
        QCOMPARE(stored().pinCode(), QString());
    }

    // What another computer needs to add this one by hand or to check it: the address, and the
    // fingerprint on demand, in a dialog that Enter closes.
    void showsThisDevicesAddressAndFingerprint()
    {
        QCOMPARE(row("deviceAddress")->subtitle(), QStringLiteral("Not known yet"));
        // Four runs of 16 different letters, 64 characters in all, so a line broken at the wrong
        // place would mix two letters.
        const QString fingerprint = QString(16, u'A') + QString(16, u'B') + QString(16, u'C') + QString(16, u'D');
        // waitFor() runs the event loop until the coroutine ends, so the address and port are
        // known before the page is opened again.
        const DeviceInfo self = QCoro::waitFor(m_registry->deviceIdentity().initialize(QStringLiteral("Desk"), fingerprint));
        // The page is left and opened anew so that it shows the identity set just now; m_page is
        // then replaced, as it pointed to the popped page.
        router().pop();
        router().push(routes::settings);
        settle();
        m_page = qobject_cast<SettingsPage *>(router().currentPage());
        QCOMPARE(row("deviceAddress")->subtitle(), self.address + u':' + QString::number(self.port));

        row("deviceFingerprint")->setFocus();
        QTest::keyClick(row("deviceFingerprint"), Qt::Key_Return);
        RoundedDialog *dialog = waitForDialog();
        QVERIFY(dialog);
        auto *value = dialog->findChild<QLabel *>(QStringLiteral("FingerprintValue"));
        // Shown as four lines of 16 characters, while the accessible name checked next stays in
        // one piece.
        QCOMPARE(value->text(), fingerprint.mid(0, 16) + u'\n' + fingerprint.mid(16, 16) + u'\n' + fingerprint.mid(32, 16)
                                    + u'\n' + fingerprint.mid(48));
        QCOMPARE(value->accessibleName(), fingerprint);
        // The key goes to whatever has the focus in the dialog, so Enter must close it without
        // tabbing to a button first.
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!dialog->isVisible());
    }

    void privacyRowOpensThePolicy()
    {
        QTest::keyClick(row("privacyPolicy"), Qt::Key_Space);
        // The path is compared without a wait, so the router has to move within the key press.
        QCOMPARE(router().currentPath(), routes::privacyPolicy);
    }
};

QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
