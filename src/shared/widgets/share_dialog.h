#pragma once

#include <QString>

#include "core/network/browser/browser_shares.h"

class QWidget;

namespace wispline {

class RoundedDialog;
class TransferService;

// The QR code and address of an open browser share, with the line about the browser's
// certificate warning and this device's fingerprint; for a share of files, the browsers that
// opened its page. "Stop sharing" ends the share; a receiving share can also just be hidden
// (its page keeps it open), and hides by itself when a browser's offer arrives. Opened with
// open(); deletes itself when closed.
RoundedDialog *openShareDialog(QWidget *parent, TransferService &service, const QString &token, ShareKind kind);

} // namespace wispline
