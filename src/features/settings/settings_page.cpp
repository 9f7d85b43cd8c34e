#include "features/settings/settings_page.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "app/router.h"
#include "app/routes.h"
#include "core/network/device_identity.h"
#include "core/providers/provider_registry.h"
#include "core/storage/settings_repository.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/bottom_sheet.h"
#include "shared/widgets/card.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/toggle_switch.h"
#include "shared/widgets/transient_message.h"

#ifndef WISPLINE_BUILD_NUMBER
// Stands in when the build defines no number. It has to be a string literal, because versionText()
// puts it into QStringLiteral.
#define WISPLINE_BUILD_NUMBER "1"
#endif

namespace wispline {

namespace {

using Trailing = SettingsRow::Trailing;

// The language names are not translated: they read the same in each language of the app, both in
// the row and in the sheet.
const QString chineseName = QStringLiteral("中文");
const QString englishName = QStringLiteral("English");

QLabel *sectionHeader(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setProperty("textStyle", QStringLiteral("bodySmall"));
    label->setProperty("sectionHeader", true);
    return label;
}

// A card whose rows are stacked without gaps.
QWidget *rowCard(QWidget *parent)
{
    auto *card = new Card(parent);
    // addRow() reaches the layout through card->layout(), so a card must have one before rows are
    // added.
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(0);
    return card;
}

} // namespace

SettingsPage::SettingsPage(PageContext context, QWidget *parent) : Page(context, parent, Chrome::titleBar)
{
    auto *outer = pageLayout();

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The rows take focus, not the scroll area; a row reached by Tab is scrolled into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, scroll, [scroll](QWidget *, QWidget *now) {
        if (now && scroll->widget() && scroll->widget()->isAncestorOf(now))
            scroll->ensureWidgetVisible(now, 16, 16);
    });
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget#SettingsBody { background: transparent; }"));
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("SettingsBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 8, 24, 32);
    column->setSpacing(8);

    auto group = [&](const QString &key) {
        QLabel *header = sectionHeader(body);
        m_headers.append({key, header});
        column->addSpacing(8);
        column->addWidget(header);
        QWidget *card = rowCard(body);
        column->addWidget(card);
        return card;
    };

    QWidget *device = group(QStringLiteral("deviceSection"));
    connect(addRow(device, QStringLiteral("deviceAlias"), AppIcon::phone, Trailing::arrow), &SettingsRow::activated,
            this, [this] { editAlias(); });
    addRow(device, QStringLiteral("deviceAddress"), AppIcon::computer, Trailing::none);
    connect(addRow(device, QStringLiteral("deviceFingerprint"), AppIcon::shield, Trailing::arrow),
            &SettingsRow::activated, this, [this] { showFingerprint(); });

    QWidget *transfer = group(QStringLiteral("transferSection"));
    connect(addRow(transfer, QStringLiteral("fileSaveMode"), AppIcon::folder, Trailing::arrow),
            &SettingsRow::activated, this, [this] { chooseSaveMode(); });
    connect(addRow(transfer, QStringLiteral("autoReceive"), AppIcon::download, Trailing::toggle)->toggle(),
            &ToggleSwitch::clicked, this, [this](bool on) { registry().settingsRepository().setAutoAccept(on); });
    connect(addRow(transfer, QStringLiteral("pinProtection"), AppIcon::lock, Trailing::badge),
            &SettingsRow::activated, this, [this] { editPin(); });
    connect(addRow(transfer, QStringLiteral("keepInterrupted"), AppIcon::refresh, Trailing::toggle)->toggle(),
            &ToggleSwitch::clicked, this,
            [this](bool on) { registry().settingsRepository().setKeepInterruptedTransfers(on); });

    QWidget *trayCard = group(QStringLiteral("traySection"));
    connect(addRow(trayCard, QStringLiteral("closeToTray"), AppIcon::close, Trailing::toggle)->toggle(),
            &ToggleSwitch::clicked, this, [this](bool on) { registry().settingsRepository().setCloseToTray(on); });
    connect(addRow(trayCard, QStringLiteral("minimizeToTray"), AppIcon::minimize, Trailing::toggle)->toggle(),
            &ToggleSwitch::clicked, this, [this](bool on) { registry().settingsRepository().setMinimizeToTray(on); });

    QWidget *appearance = group(QStringLiteral("appearanceSection"));
    connect(addRow(appearance, QStringLiteral("theme"), AppIcon::palette, Trailing::arrow), &SettingsRow::activated,
            this, [this] { chooseTheme(); });
    connect(addRow(appearance, QStringLiteral("language"), AppIcon::globe, Trailing::arrow),
            &SettingsRow::activated, this, [this] { chooseLanguage(); });

    QWidget *about = group(QStringLiteral("aboutSection"));
    connect(addRow(about, QStringLiteral("privacyPolicy"), AppIcon::shield, Trailing::arrow),
            &SettingsRow::activated, this, [this] { router().push(routes::privacyPolicy); });
    addRow(about, QStringLiteral("version"), AppIcon::info, Trailing::none);

    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    connect(&registry().settingsRepository(), &SettingsRepoNotifier::changed, this, &SettingsPage::refresh);
    retranslate();
}

// The key serves two ends: row() finds the row by it, and the object name is built from it, as in
// "row:theme". The caller connects the signals on the returned row.
SettingsRow *SettingsPage::addRow(QWidget *card, const QString &key, std::optional<AppIcon> icon, Trailing trailing)
{
    auto *row = new SettingsRow(icon, trailing, card);
    row->setObjectName(QStringLiteral("row:") + key);
    card->layout()->addWidget(row);
    m_rows.append({key, row});
    return row;
}

// Gives nullptr for an unknown key. refresh() uses the result without a test, so each key named
// there needs a matching addRow() in the constructor.
SettingsRow *SettingsPage::row(const QString &key) const
{
    for (const auto &[name, row] : m_rows)
        if (name == key)
            return row;
    return nullptr;
}

// A version of 1.2.3 with build number 1 reads "1.2.3 (1)".
QString SettingsPage::versionText()
{
    return QStringLiteral(WISPLINE_VERSION) + QStringLiteral(" (") + QStringLiteral(WISPLINE_BUILD_NUMBER)
           + QLatin1Char(')');
}

void SettingsPage::retranslate()
{
    const AppLocalizations &t = l10n();
    setTitleTexts(t.settings(), t.back());
    setAccessibleName(t.settings());
    for (const auto &[key, header] : std::as_const(m_headers))
        header->setText(t.tr(key));
    refresh();
}

void SettingsPage::refresh()
{
    const AppLocalizations &t = l10n();
    const SettingsRepository &s = registry().settingsRepository().state();
    row(QStringLiteral("deviceAlias"))->setTexts(t.deviceAlias(), s.deviceAlias());
    // What other computers see of this one: where to add it by hand, and what to compare.
    const std::optional<DeviceInfo> &self = registry().deviceIdentity().localDevice();
    row(QStringLiteral("deviceAddress"))
        ->setTexts(t.thisDeviceAddress(),
                   self && !self->address.isEmpty() ? self->address + u':' + QString::number(self->port) : t.notKnownYet());
    row(QStringLiteral("deviceFingerprint"))->setTexts(t.thisDeviceFingerprint(), t.showFingerprint());
    row(QStringLiteral("fileSaveMode"))
        ->setTexts(t.fileSaveMode(), s.classifyByType() ? t.classifyByType() : t.unifiedToDownload());
    row(QStringLiteral("autoReceive"))->setTexts(t.autoReceive(), t.autoReceiveSubtitle());
    row(QStringLiteral("autoReceive"))->toggle()->setChecked(s.autoAccept());
    SettingsRow *pin = row(QStringLiteral("pinProtection"));
    pin->setTexts(t.pinProtection(), s.pinProtection() ? t.tr(QStringLiteral("yourPin"), {{QStringLiteral("pin"), s.pinCode()}})
                                                       : t.pinProtectionSubtitle());
    pin->setBadgeText(s.pinProtection() ? t.pinStateOn() : t.pinStateOff());
    row(QStringLiteral("keepInterrupted"))->setTexts(t.keepInterrupted(), t.keepInterruptedSubtitle());
    row(QStringLiteral("keepInterrupted"))->toggle()->setChecked(s.keepInterruptedTransfers());
    row(QStringLiteral("closeToTray"))->setTexts(t.closeToTray(), t.closeToTraySubtitle());
    row(QStringLiteral("closeToTray"))->toggle()->setChecked(s.closeToTray());
    row(QStringLiteral("minimizeToTray"))->setTexts(t.minimizeToTray(), t.minimizeToTraySubtitle());
    row(QStringLiteral("minimizeToTray"))->toggle()->setChecked(s.minimizeToTray());
    const QString mode = s.themeModeStr();
    row(QStringLiteral("theme"))
        ->setTexts(t.theme(), mode == QStringLiteral("light")  ? t.light()
                              : mode == QStringLiteral("dark") ? t.dark()
                                                               : t.followSystem());
    const QString locale = s.localeStr();
    row(QStringLiteral("language"))
        ->setTexts(t.language(), locale == QStringLiteral("zh_CN")   ? chineseName
                                 : locale == QStringLiteral("en_US") ? englishName
                                                                     : t.followSystem());
    row(QStringLiteral("privacyPolicy"))->setTexts(t.privacyPolicy(), t.privacyPolicyTitle());
    row(QStringLiteral("version"))->setTexts(t.version(), versionText());
}

QCoro::Task<> SettingsPage::editAlias()
{
    const AppLocalizations &t = l10n();
    QPointer<SettingsPage> self(this);
    QPointer<RoundedDialog> dialog = new RoundedDialog(window());
    dialog->setTitle(t.editAlias());
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("aliasField"));
    field->setText(registry().settingsRepository().state().deviceAlias());
    field->setPlaceholderText(t.inputAlias());
    field->setAccessibleName(t.deviceAlias());
    dialog->contentLayout()->addWidget(field);
    dialog->addButton(t.cancel(), QDialogButtonBox::RejectRole);
    QPushButton *save = dialog->addButton(t.save(), QDialogButtonBox::AcceptRole, true);
    dialog->open();
    field->setFocus();
    const std::optional<int> result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return;
    const bool saved = result == QDialog::Accepted && dialog->clickedButton() == save;
    const QString alias = field->text();
    dialog->deleteLater();
    // Not trimmed: an alias of spaces is the user's choice; only an empty one changes nothing.
    if (!self || !saved || alias.isEmpty())
        co_return;
    // This device's identity follows the alias, and discovery and the transfer service follow it.
    registry().settingsRepository().setDeviceAlias(alias);
}

// Needs no coroutine: nothing depends on how the dialog is closed, so its finished signal simply
// disposes of it.
void SettingsPage::showFingerprint()
{
    const AppLocalizations &t = l10n();
    const std::optional<DeviceInfo> &self = registry().deviceIdentity().localDevice();
    auto *dialog = new RoundedDialog(window());
    dialog->setObjectName(QStringLiteral("FingerprintDialog"));
    dialog->setTitle(t.thisDeviceFingerprint());
    dialog->setMessage(t.fingerprintDialogMessage());
    auto *value = new QLabel(dialog);
    value->setObjectName(QStringLiteral("FingerprintValue"));
    // Four groups of sixteen, easy to compare by eye; selectable for copying.
    const QString fingerprint = self ? self->fingerprint : QString();
    QStringList groups;
    // mid() returns what is left when fewer than 16 characters remain: 64 characters give four
    // lines of 16, while 40 would give 16, 16 and 8.
    for (qsizetype i = 0; i < fingerprint.size(); i += 16)
        groups.append(fingerprint.mid(i, 16));
    value->setText(fingerprint.isEmpty() ? t.notKnownYet() : groups.join(u'\n'));
    // The accessible name is the unbroken fingerprint, without the line breaks that are there for
    // the eye.
    value->setAccessibleName(fingerprint.isEmpty() ? t.notKnownYet() : fingerprint);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    dialog->contentLayout()->addWidget(value);
    dialog->addButton(t.close(), QDialogButtonBox::AcceptRole, true);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

namespace {

// A sheet of choices with a check mark at the stored one; done(i) with the index of the choice.
// Built outside the coroutine that waits for it, so no lambda is made inside a coroutine frame.
struct Choice {
    QString key; // the stored value
    QString title;
    QString subtitle;
};

// Builds the sheet but does not open it; the caller awaits openAndWait(). The option whose key
// equals current gets the check mark, and none does if no key matches. An empty heading leaves out
// the label.
BottomSheet *choiceSheet(QWidget *position, const QString &heading, const QList<Choice> &options,
                         const QString &current)
{
    auto *sheet = new BottomSheet(position);
    if (!heading.isEmpty()) {
        auto *label = new QLabel(heading, sheet);
        label->setProperty("textStyle", QStringLiteral("titleMedium"));
        label->setStyleSheet(QStringLiteral("font-weight: 700; padding: 8px 16px;"));
        sheet->contentLayout()->addWidget(label);
    }
    for (int i = 0; i < options.size(); ++i) {
        auto *option = new SettingsRow(std::nullopt, SettingsRow::Trailing::check, sheet);
        option->setObjectName(QStringLiteral("option:") + options[i].key);
        option->setTexts(options[i].title, options[i].subtitle);
        option->setChecked(current == options[i].key);
        sheet->contentLayout()->addWidget(option);
        // The index is captured by value, so each option reports its own place in the list. In the
        // theme sheet the second option calls done(1), and chooseTheme() then reads options[1],
        // which is "light".
        QObject::connect(option, &SettingsRow::activated, sheet, [sheet, i] { sheet->done(i); });
    }
    return sheet;
}

} // namespace

QCoro::Task<> SettingsPage::chooseSaveMode()
{
    const AppLocalizations &t = l10n();
    const bool classify = registry().settingsRepository().state().classifyByType();
    const QList<Choice> options{
        {QStringLiteral("classifyByType"), t.classifyByType(), t.classifyByTypeSubtitle()},
        {QStringLiteral("unifiedToDownload"), t.unifiedToDownload(), t.unifiedToDownloadSubtitle()}};
    BottomSheet *sheet = choiceSheet(this, QString(), options, options[classify ? 0 : 1].key);
    QPointer<SettingsPage> self(this);
    const int choice = co_await sheet->openAndWait();
    if (!self || choice < 0 || choice >= options.size())
        co_return;
    const bool on = choice == 0;
    registry().settingsRepository().setClassifyByType(on);
}

QCoro::Task<> SettingsPage::chooseTheme()
{
    const AppLocalizations &t = l10n();
    // The list lives in the coroutine's frame and so is still there after the wait, when the
    // chosen index is turned back into a key. The keys must stay the texts that refresh() compares
    // with.
    const QList<Choice> options{{QStringLiteral("system"), t.followSystem(), {}},
                                {QStringLiteral("light"), t.light(), {}},
                                {QStringLiteral("dark"), t.dark(), {}}};
    BottomSheet *sheet =
        choiceSheet(this, QString(), options, registry().settingsRepository().state().themeModeStr());
    QPointer<SettingsPage> self(this);
    const int choice = co_await sheet->openAndWait();
    if (!self || choice < 0 || choice >= options.size())
        co_return;
    // Unlike the other choices, this one is not written to the repository here: the key is
    // converted and set on the theme mode, while the check mark above is read from the repository.
    registry().themeMode().set(themeModeFromString(options[choice].key));
}

QCoro::Task<> SettingsPage::chooseLanguage()
{
    const AppLocalizations &t = l10n();
    // The keys are what gets stored, so they have to match the locale texts that refresh() looks
    // for.
    const QList<Choice> options{{QStringLiteral("system"), t.followSystem(), {}},
                                {QStringLiteral("zh_CN"), chineseName, {}},
                                {QStringLiteral("en_US"), englishName, {}}};
    BottomSheet *sheet =
        choiceSheet(this, t.language(), options, registry().settingsRepository().state().localeStr());
    QPointer<SettingsPage> self(this);
    const int choice = co_await sheet->openAndWait();
    if (!self || choice < 0 || choice >= options.size())
        co_return;
    registry().settingsRepository().setLocaleStr(options[choice].key);
}

// Ends in one of three ways, decided by the button: protection is turned off, a pin is stored, or
// all stays as it was.
QCoro::Task<> SettingsPage::editPin()
{
    const AppLocalizations &t = l10n();
    const SettingsRepository &s = registry().settingsRepository().state();
    // Copied before the wait, as it decides which buttons exist and how the accepting one is
    // labelled.
    const bool on = s.pinProtection();
    QPointer<SettingsPage> self(this);
    QPointer<RoundedDialog> dialog = new RoundedDialog(window());
    dialog->setTitle(t.pinProtection());
    dialog->setMessage(t.pinDialogMessage());
    auto *field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("pinField"));
    // The field itself stops input at the upper limit; the lower limit can only be tested once the
    // dialog is closed.
    field->setMaxLength(pinMaxLength);
    field->setAlignment(Qt::AlignCenter);
    field->setAccessibleName(t.pinCodeHint());
    field->setPlaceholderText(t.pinCodeHint());
    QFont big = field->font();
    big.setPointSize(22);
    big.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    field->setFont(big);
    field->setText(s.pinCode());
    dialog->contentLayout()->addWidget(field);
    dialog->addButton(t.cancel(), QDialogButtonBox::RejectRole);
    // Offered only while protection is on, so the pointer is null otherwise and has to be tested
    // before it is compared.
    QPushButton *turnOff = on ? dialog->addButton(t.pinTurnOff(), QDialogButtonBox::DestructiveRole) : nullptr;
    QPushButton *turnOn = dialog->addButton(on ? t.save() : t.pinTurnOn(), QDialogButtonBox::AcceptRole, true);
    dialog->open();
    field->setFocus();
    // The result code is left unused, since the clicked button tells the outcomes apart.
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || !self)
        co_return;
    QPushButton *clicked = dialog->clickedButton();
    const QString pin = field->text();
    // Deletion waits for the event loop, and the button pointers below are only compared, not
    // followed.
    dialog->deleteLater();
    // Without the first test, a dialog closed with no button clicked could match a null turnOff
    // and switch protection off.
    if (turnOff && clicked == turnOff) {
        registry().settingsRepository().setPinProtection(false, QString());
        co_return;
    }
    if (clicked != turnOn)
        co_return;
    // Only the length is tested, not the kind of characters. A pin outside the limits is not
    // stored: the dialog is already closed, a message appears and the former setting stays.
    if (pin.size() < pinMinLength || pin.size() > pinMaxLength) {
        TransientMessage::show(window(), t.pinLengthInvalid(), messageMsec);
        co_return;
    }
    registry().settingsRepository().setPinProtection(true, pin);
}

} // namespace wispline
