#include "shared/widgets/share_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/network/transfer_service.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qr_code_widget.h"
#include "shared/widgets/rounded_dialog.h"
#include "shared/widgets/transient_message.h"

namespace wispline {

using namespace Qt::StringLiterals;

namespace {
// The object name identifies the label, while textStyle is a dynamic property that a style sheet
// can select on. Wrapping keeps long translations inside the dialog's width.
QLabel *makeLabel(const QString &objectName, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setProperty("textStyle", style);
    label->setWordWrap(true);
    return label;
}

// Rewrites the whole line from the current list, so it serves both the first fill and each later
// change. Visitors A and B put "A, B" into the translated sentence; an empty list shows the
// no-visitors text instead.
void showVisitors(QLabel *label, const AppLocalizations &t, const QList<ShareVisitor> &visitors)
{
    QStringList addresses;
    for (const ShareVisitor &v : visitors)
        addresses.append(v.address);
    label->setText(addresses.isEmpty() ? t.shareNoVisitors()
                                       : t.tr(u"shareVisitors"_s, {{u"list"_s, addresses.join(u", "_s)}}));
    // The accessible name has to be set again with each new text, or a screen reader would keep
    // announcing the earlier list.
    label->setAccessibleName(label->text());
}
} // namespace

RoundedDialog *openShareDialog(QWidget *parent, TransferService &service, const QString &token, ShareKind kind)
{
    auto *dialog = new RoundedDialog(parent);
    dialog->setObjectName(u"ShareDialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const AppLocalizations *found = AppLocalizations::of(parent);
    static const AppLocalizations fallback{QLocale(QLocale::English)};
    const AppLocalizations &t = found ? *found : fallback;
    dialog->setTitle(kind == ShareKind::receive ? t.receiveFromBrowser() : t.shareByLink());
    dialog->setMessage(t.shareScanHint());

    const QString url = service.shareUrl(token);
    auto *code = new QrCodeWidget(dialog);
    code->setText(url.toUtf8());
    code->setAccessibleName(t.shareQrCode());
    code->setAccessibleDescription(url);
    dialog->contentLayout()->addWidget(code, 0, Qt::AlignHCenter);

    // A field, not a label: the whole address stays one line that can be selected and copied,
    // however narrow the dialog.
    auto *address = new QLineEdit(url, dialog);
    address->setObjectName(u"ShareAddress"_s);
    address->setReadOnly(true);
    address->setCursorPosition(0);
    address->setAccessibleName(t.shareAddress());
    // The field shows only part of a long address; Copy takes all of it.
    auto *copy = new QPushButton(t.copyShareAddress(), dialog);
    copy->setObjectName(u"ShareCopyAddress"_s);
    copy->setProperty("outlined", true);
    copy->setFocusPolicy(Qt::StrongFocus);
    copy->setAccessibleName(t.copyShareAddressName());
    QObject::connect(copy, &QPushButton::clicked, dialog, [dialog, url, said = t.shareAddressCopied()] {
        QGuiApplication::clipboard()->setText(url);
        TransientMessage::show(dialog, said);
    });
    auto *addressRow = new QHBoxLayout;
    addressRow->setSpacing(8);
    addressRow->addWidget(address, 1);
    addressRow->addWidget(copy);
    dialog->contentLayout()->addLayout(addressRow);

    auto *certificate = makeLabel(u"ShareCertificate"_s, u"bodySmall"_s, dialog);
    certificate->setText(t.shareCertificateNote());
    dialog->contentLayout()->addWidget(certificate);
    auto *fingerprint = makeLabel(u"ShareFingerprint"_s, u"bodySmall"_s, dialog);
    const std::optional<DeviceInfo> &self = service.deviceInfo();
    const QString fingerprintText = self ? self->fingerprint : QString();
    // In groups of four, so that two people can read it out to each other.
    QString grouped;
    for (qsizetype i = 0; i < fingerprintText.size(); i += 4)
        grouped += (i ? u" "_s : QString()) + fingerprintText.mid(i, 4);
    fingerprint->setText(grouped);
    fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fingerprint->setStyleSheet(u"font-family: monospace;"_s);
    fingerprint->setAccessibleName(t.shareCertificateNote());
    fingerprint->setAccessibleDescription(fingerprintText);
    dialog->contentLayout()->addWidget(fingerprint);

    BrowserShares &shares = service.browserShares();
    if (kind == ShareKind::send) {
        auto *visitors = makeLabel(u"ShareVisitors"_s, u"bodyMedium"_s, dialog);
        showVisitors(visitors, t, shares.visitors(token));
        QObject::connect(&shares, &BrowserShares::visitorsChanged, visitors,
                         [visitors, &shares, token](const QString &changed) {
                             if (changed != token)
                                 return;
                             const AppLocalizations *t = AppLocalizations::of(visitors);
                             static const AppLocalizations fallback{QLocale(QLocale::English)};
                             showVisitors(visitors, t ? *t : fallback, shares.visitors(token));
                         });
        dialog->contentLayout()->addWidget(visitors);
    } else {
        dialog->addButton(t.hideShare(), QDialogButtonBox::AcceptRole);
        // A browser's offer is answered on the receive page below: out of its way.
        QObject::connect(&service, &TransferService::receiveRequestStream, dialog,
                         [dialog](const ReceiveRequest &offer) {
                             if (offer.fromBrowser)
                                 dialog->done(QDialog::Accepted);
                         });
    }
    QPushButton *stop = dialog->addButton(t.stopSharing(), QDialogButtonBox::DestructiveRole, kind == ShareKind::send);
    stop->setObjectName(u"StopSharing"_s);
    QObject::connect(stop, &QPushButton::clicked, dialog, [&shares, token] { shares.end(token); });
    // Ended elsewhere (the app stops): nothing left to show.
    QObject::connect(&shares, &BrowserShares::ended, dialog, [dialog, token](const QString &ended) {
        if (ended == token)
            dialog->done(QDialog::Rejected);
    });
    // Tall content with wrapped lines: the dialog takes the height they need at its width.
    if (QLayout *layout = dialog->layout())
        layout->setSizeConstraint(QLayout::SetFixedSize);
    return dialog;
}

} // namespace wispline
