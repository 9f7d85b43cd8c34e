/*
 * Runs a small dialog that takes an address and a port and has the discovery service probe them.
 * The button and the Enter key lead to submit(), a coroutine that parses the input, waits for the
 * lookup, and then either emits added() and closes the dialog or shows the reason through say().
 * The object and its dialog are both children of the given widget, and the dialog's finished
 * signal schedules both for deletion. Since the dialog can be closed during a lookup, submit()
 * tests both of them before it goes on.
 */
#include "features/devices/add_device_dialog.h"

#include <QDialog>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/network/discovery_service.h"
#include "core/utils/display_text.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/rounded_dialog.h"

namespace wispline {

namespace {
// An IPv4 address with a port is at most 21 characters; a little room for stray spaces.
constexpr int maxAddressInput = 32;
// The highest port, 65535, has five digits.
constexpr int maxPortInput = 5;
} // namespace

// The fields are created as children of m_dialog, so that member has to be declared, and thereby
// initialised, before them.
AddDeviceDialog::AddDeviceDialog(QWidget *parent, DiscoveryService &discovery, const AppLocalizations &texts)
    : QObject(parent)
    , m_discovery(&discovery)
    , m_texts(texts)
    , m_dialog(new RoundedDialog(parent))
    , m_address(new QLineEdit(m_dialog))
    , m_port(new QLineEdit(m_dialog))
    , m_status(new QLabel(m_dialog))
{
    m_dialog->setObjectName(QStringLiteral("AddDeviceDialog"));
    m_dialog->setTitle(texts.addByAddressTitle());
    m_dialog->setMessage(texts.addByAddressMessage());
    m_address->setObjectName(QStringLiteral("AddDeviceAddress"));
    m_address->setPlaceholderText(texts.ipAddress());
    m_address->setAccessibleName(texts.ipAddress());
    m_address->setMaxLength(maxAddressInput);
    m_address->setInputMethodHints(Qt::ImhPreferNumbers);
    m_port->setObjectName(QStringLiteral("AddDevicePort"));
    m_port->setPlaceholderText(texts.portOptional());
    m_port->setAccessibleName(texts.portOptional());
    m_port->setMaxLength(maxPortInput);
    // The validator refuses the last digit of 70000, but an empty field or a 0 can stay as
    // unfinished input. A click on the button does not ask the validator, so PeerAddress::parse()
    // has the last word.
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    m_status->setObjectName(QStringLiteral("AddDeviceStatus"));
    m_status->setWordWrap(true);
    m_status->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_status->setProperty("secondary", true);
    m_status->setAccessibleName(texts.addByAddressTitle());
    m_status->hide();
    m_dialog->contentLayout()->addWidget(m_address);
    m_dialog->contentLayout()->addWidget(m_port);
    m_dialog->contentLayout()->addWidget(m_status);

    m_dialog->addButton(texts.cancel(), QDialogButtonBox::RejectRole);
    m_add = m_dialog->addButton(texts.addDevice(), QDialogButtonBox::AcceptRole, true);
    m_add->setObjectName(QStringLiteral("AddDeviceConfirm"));
    // Adding keeps the dialog open until the peer answered.
    disconnect(m_add, &QPushButton::clicked, m_dialog, nullptr);
    connect(m_add, &QPushButton::clicked, this, [this] { submit(); });
    connect(m_address, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(m_port, &QLineEdit::returnPressed, this, [this] { submit(); });
    // Runs for an accepted and a cancelled dialog alike. Deletion is deferred because this handler
    // runs inside the dialog's own signal, and submit() may be further up the stack.
    connect(m_dialog, &QDialog::finished, this, [this] {
        m_dialog->deleteLater();
        deleteLater();
    });
    // open() returns at once, so the caller still has time to connect to added() before any input
    // arrives.
    m_dialog->open();
    m_address->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> AddDeviceDialog::submit()
{
    // Enter in a field still reaches this point while the button is disabled, so m_busy is what
    // keeps a second lookup from starting.
    if (m_busy || !m_discovery)
        co_return;
    const std::optional<PeerAddress> target = PeerAddress::parse(m_address->text(), m_port->text());
    if (!target) {
        say(m_texts.addByAddressInvalid());
        co_return;
    }
    // Built before the wait and kept in the coroutine, so the final message names the address that
    // was probed even if the fields have been edited since.
    const AppLocalizations::Params where{{QStringLiteral("address"), target->address},
                                         {QStringLiteral("port"), QString::number(target->port)}};
    say(m_texts.tr(QStringLiteral("addByAddressChecking"), where));
    m_busy = true;
    m_add->setEnabled(false);
    QPointer<AddDeviceDialog> self(this);
    const PeerLookup lookup = co_await m_discovery->addByAddress(*target);
    // The order matters: m_dialog is a member and may be read only once self has shown that this
    // object still exists.
    if (!self || !m_dialog)
        co_return;
    m_busy = false;
    m_add->setEnabled(true);
    if (lookup.device) {
        // The signal goes out before done(), which triggers the deferred deletion of the dialog
        // and this object.
        Q_EMIT added(*lookup.device);
        m_dialog->done(QDialog::Accepted);
        co_return;
    }
    QString key;
    switch (lookup.failure) {
    case PeerLookupFailure::refused:
        key = QStringLiteral("addByAddressRefused");
        break;
    case PeerLookupFailure::notThisApp:
        key = QStringLiteral("addByAddressNotThisApp");
        break;
    case PeerLookupFailure::fingerprintMismatch:
        key = QStringLiteral("addByAddressMismatch");
        break;
    // A lookup that brings neither a device nor a reason is reported like a peer that did not
    // answer.
    case PeerLookupFailure::none:
    case PeerLookupFailure::noAnswer:
        key = QStringLiteral("addByAddressNoAnswer");
        break;
    }
    say(m_texts.tr(key, where));
}

// The label stays hidden until the first message, so an untouched dialog has no empty line.
void AddDeviceDialog::say(const QString &text)
{
    m_status->setText(text);
    m_status->show();
}

} // namespace wispline
