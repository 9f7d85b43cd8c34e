#pragma once

#include <qcoro/qcorotask.h>

#include "app/page.h"
#include "features/settings/settings_row.h"

class QLabel;

namespace wispline {


// Every preference in five groups, changed in place: alias, save mode, automatic receiving, PIN
// protection, tray behaviour, theme and language; the privacy policy and the version. The page
// follows the settings holder, so each row shows the stored value after every change. It only
// writes settings: the tray, the save service and this device's identity follow them themselves.
class SettingsPage final : public Page {
    Q_OBJECT
public:
    static constexpr int pinMinLength = 4;
    static constexpr int pinMaxLength = 6;
    static constexpr int messageMsec = 2000;

    SettingsPage(PageContext context, QWidget *parent);

    void retranslate() override;

    // The rows, for tests: deviceAlias, deviceAddress, deviceFingerprint, fileSaveMode, autoReceive,
    // pinProtection, keepInterrupted, closeToTray, minimizeToTray, theme, language, privacyPolicy, version.
    SettingsRow *row(const QString &key) const;

    // Open the alias dialog, the three sheets and the PIN dialog (what a tap on the row does).
    QCoro::Task<> editAlias();
    QCoro::Task<> chooseSaveMode();
    QCoro::Task<> chooseTheme();
    QCoro::Task<> chooseLanguage();
    QCoro::Task<> editPin();
    // This device's fingerprint, in a dialog, for comparing with what a peer shows.
    void showFingerprint();

    // The installed version and build number, "1.2.0 (5)".
    static QString versionText();

private:
    void refresh();
    SettingsRow *addRow(QWidget *card, const QString &key, std::optional<AppIcon> icon, SettingsRow::Trailing trailing);

    QList<std::pair<QString, QLabel *>> m_headers;
    QList<std::pair<QString, SettingsRow *>> m_rows;
};

} // namespace wispline
