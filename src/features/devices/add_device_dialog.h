#pragma once

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "core/network/protocol/models.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/rounded_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace wispline {

class DiscoveryService;


// Asks for an IPv4 address and an optional port, probes it the way the subnet scan does and adds
// the peer that answers to the discovery table, or says in words why it did not. Used where
// multicast does not get through (guest Wi-Fi, Wi-Fi to wired, VLANs, VPNs). The dialog stays
// open until a peer is added or the person gives up.
class AddDeviceDialog final : public QObject {
    Q_OBJECT
public:
    // Opens at once over `parent`'s window; deletes itself when the dialog closes.
    AddDeviceDialog(QWidget *parent, DiscoveryService &discovery, const AppLocalizations &texts);

    RoundedDialog *dialog() const { return m_dialog; }
    QLineEdit *addressField() const { return m_address; }
    QLineEdit *portField() const { return m_port; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *addButton() const { return m_add; }

    Q_SIGNAL void added(const DeviceInfo &device);

private:
    QCoro::Task<> submit();
    // Shows `text` under the fields, whole.
    void say(const QString &text);

    QPointer<DiscoveryService> m_discovery;
    AppLocalizations m_texts; // a copy: the shell replaces its own on a language change
    QPointer<RoundedDialog> m_dialog;
    QLineEdit *m_address;
    QLineEdit *m_port;
    QLabel *m_status;
    QPushButton *m_add;
    bool m_busy = false;
};

} // namespace wispline
