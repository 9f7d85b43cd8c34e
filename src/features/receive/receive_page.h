#pragma once

#include <optional>

#include <QList>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "app/page.h"
#include "core/network/transfer/offer_entries.h"
#include "core/network/protocol/transfer_task.h"
#include "core/network/receive_request.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace wispline {

class DiscoveryService;
class OfferFileRow;
class SettingsRepository;
class TintedIcon;

// One incoming offer: who sends, which files and how large, whether a PIN guards it and whether
// it fits on the disk; the user accepts or refuses it. Opened without an offer, the page shows the
// pending one or waits for the next; an offer arriving while it is open, or handed over by the
// shell as it arrives, may be accepted by itself (from a trusted, verified sender, when the
// settings say so). Once the offer accepted here has ended, however it ended, the page waits for
// the next one. The page announces this device while it is open, so the sender can find it.
class ReceivePage final : public Page {
    Q_OBJECT
public:
    // An offer may list thousands of files; only this many rows (a folder is one) are built, the
    // rest counted.
    static constexpr int maxListedFiles = 200;

    // With `acceptAutomatically`, an offer handed over as it arrives is accepted by itself under
    // the same conditions as one arriving while the page is open (acceptsAutomatically).
    ReceivePage(PageContext context, std::optional<ReceiveRequest> request, QWidget *parent,
                bool acceptAutomatically = false);
    ~ReceivePage() override;

    void retranslate() override;

    // The receive button: registers the receiving task, answers yes, trusts the sender, and opens
    // the transfer page. Does nothing once the offer has been answered here, or without an offer.
    QCoro::Task<> accept();
    // The cancel button: answers no (when there is an offer) and leaves the page.
    QCoro::Task<> reject();
    // Shows an offer that arrived earlier, when the page is waiting for one (nothing shown, nothing
    // answered here) and the offer is still open; true when it took it. Never accepts by itself.
    bool takeOffer(const ReceiveRequest &offer);

    // Whether an offer that arrives while the page is open is accepted without a press: automatic
    // receiving on, no PIN, a sender that proved its fingerprint, and that fingerprint trusted.
    static bool acceptsAutomatically(const ReceiveRequest &offer, const SettingsRepository &settings);
    // The declared sizes added up, as "1.5 KB".
    static QString totalSize(const QList<FileInfo> &files);

    // What the page shows, for tests and screen readers alike.
    const std::optional<ReceiveRequest> &request() const { return m_request; }
    bool hasResponded() const { return m_responded; }
    QLabel *senderLabel() const { return m_sender; }
    QLabel *totalLabel() const { return m_total; }
    QLabel *moreLabel() const { return m_more; }
    QWidget *pinNotice() const { return m_pinNotice; }
    QWidget *spaceWarning() const { return m_spaceWarning; }
    // The waiting state or the list, whichever is shown.
    QWidget *fileArea() const;
    QList<OfferFileRow *> rows() const { return m_rows; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *receiveButton() const { return m_receive; }

private:
    void buildSenderCard(QVBoxLayout *column);
    void buildFileArea(QVBoxLayout *column);
    void buildNoticesAndAnswers(QVBoxLayout *column);
    // The offer to show (given, or the one waiting) and the offers, withdrawals and tasks to come.
    void followOffers(const std::optional<ReceiveRequest> &request);
    void arrive(const ReceiveRequest &offer);
    void withdrawn(const ReceiveRequest &offer);
    // A snapshot of any task: the one accepted here may have been ended by its sender.
    void taskUpdated(const TransferTaskSnapshot &task);
    // The offer is over without this page: back to waiting for the next, saying why.
    void backToWaiting(const QString &message);
    void showRequest();
    void refreshLook() override;
    // The page is the top of the navigation stack.
    bool isShown() const;

    std::optional<ReceiveRequest> m_request;
    bool m_responded = false;
    bool m_hasRoom = true;
    // The receiving task registered by accepting here, until it ends.
    std::optional<QString> m_acceptedTaskId;
    // Between registering that task and handing it to the transfer page.
    bool m_accepting = false;
    QPointer<DiscoveryService> m_discovery;
    // The scan was started by this page (not by a page below it), so this page ends it.
    bool m_ownsScan = false;

    TintedIcon *m_avatar;
    QLabel *m_sender;
    QLabel *m_wantsToSend;
    QLabel *m_heading;
    QStackedWidget *m_area;
    QProgressBar *m_spinner;
    QLabel *m_waitingText;
    QWidget *m_listPage;
    QVBoxLayout *m_listLayout;
    QLabel *m_more;
    QList<OfferFileRow *> m_rows;
    // What the rows were made for, and the offer's rows (listed up to maxListedFiles).
    QList<FileInfo> m_rowFiles;
    QStringList m_rowEmptyFolders;
    QList<OfferEntry> m_entries;
    QLabel *m_total;
    QWidget *m_pinNotice;
    QLabel *m_pinIcon;
    QLabel *m_pinText;
    QWidget *m_spaceWarning;
    QLabel *m_spaceIcon;
    QLabel *m_spaceText;
    QPushButton *m_cancel;
    QPushButton *m_receive;
    // Receiving from web browsers too: the share is open while this page is, or until stopped.
    QPushButton *m_fromBrowser;
    std::optional<QString> m_browserShare;
    void receiveFromBrowser();
};

} // namespace wispline
